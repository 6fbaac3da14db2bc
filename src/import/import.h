// Scene import: reads the input file through the FBX reader, triangulates every mesh, reports the
// materials without a CGFX implementation and converts every mesh of the scene.
#pragma once

#include <string>
#include <vector>

#include "fbx/records.h"
#include "fbx/scene.h"
#include "mesh/mesh.h"

namespace fbxbake {

// Loads `path` into `scene`, triangulates every mesh, sends "CGFXのみ対応" for each material (in
// reading order) that no CGFX implementation is linked to, then appends one ConvertedMesh per
// mesh of the scene, in reading order, to `meshes`. All material diagnostics come before the first
// diagnostic of the mesh pass. Returns false, with the reader's status and message in `error` and
// nothing converted, when the file cannot be read as a version-7 FBX scene or does not fit in
// `memoryLimit` (LoadFbxScene).
bool LoadScene(const std::string& path, Scene& scene, std::vector<ConvertedMesh>& meshes,
               Diagnostics& diagnostics, FbxError& error, uint64_t memoryLimit = kNoMemoryLimit);

// The same steps on a scene already loaded (for tests and benchmarks that build scenes in memory).
void PrepareAndConvertScene(Scene& scene, std::vector<ConvertedMesh>& meshes,
                            Diagnostics& diagnostics);

}  // namespace fbxbake
