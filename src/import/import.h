// Scene import: reads the input file through the FBX reader, reports the materials without a CGFX
// implementation and converts the meshes of the scene.
#pragma once

#include <string>
#include <vector>

#include "fbx/records/records.h"
#include "fbx/scene/scene.h"
#include "mesh/mesh.h"

namespace fbxbake {

// Sends "CGFXのみ対応" for each material of the scene (in reading order) that no CGFX
// implementation is linked to. A run sends these before any diagnostic of its meshes.
void SendMaterialDiagnostics(const Scene& scene, Diagnostics& diagnostics);

// Loads `path` into `scene`, sends the material diagnostics, then appends one ConvertedMesh per
// mesh of the scene, in reading order, to `meshes`. Returns false, with the reader's status and
// message in `error` and nothing converted, when the file cannot be read as an FBX scene or does
// not fit in `memoryLimit` (LoadFbxScene). A run does the same one mesh at a time, so as not to
// hold every converted mesh at once.
bool LoadScene(const std::string& path, Scene& scene, std::vector<ConvertedMesh>& meshes,
               Diagnostics& diagnostics, FbxError& error, uint64_t memoryLimit = kNoMemoryLimit);

// The same steps on a scene already loaded (for tests and benchmarks that build scenes in memory).
void PrepareAndConvertScene(const Scene& scene, std::vector<ConvertedMesh>& meshes,
                            Diagnostics& diagnostics);

}  // namespace fbxbake
