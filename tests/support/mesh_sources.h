// Meshes converted in memory as the mesh files take them, for the tests that write them.
#pragma once

#include <span>
#include <vector>

#include "convert/convert.h"
#include "writers/writers.h"

namespace fbxbake::detail::testing {

// One source per mesh, reading the meshes themselves: they must outlive the sources.
inline std::vector<MeshSource> MeshSourcesOf(std::span<const ConvertedMesh> meshes) {
  std::vector<MeshSource> sources;
  sources.reserve(meshes.size());
  for (const ConvertedMesh& mesh : meshes) {
    sources.push_back(MeshSourceOf(mesh.vertices, mesh.indices));
  }
  return sources;
}

}  // namespace fbxbake::detail::testing
