// One mesh file written alone, whole, from meshes at hand: the same text as the two written side by
// side (writers/writers.h: MeshFiles), for the tests that read one file apart from the other.
#pragma once

#include <span>
#include <string>

#include "diagnostics/diagnostics.h"
#include "writers/text_file.h"
#include "writers/writers.h"

namespace fbxbake::detail {

// Writes the static mesh file of `meshes`.
bool WriteStaticMeshFile(std::span<const MeshSource> meshes, const std::string& path,
                         Diagnostics& diagnostics, TextFile* uncommitted = nullptr);

// Writes the skinned mesh file of `meshes`.
bool WriteSkinnedMeshFile(std::span<const MeshSource> meshes, const std::string& path,
                          Diagnostics& diagnostics, TextFile* uncommitted = nullptr);

}  // namespace fbxbake::detail
