// A conversion kept in memory, for the tests that look at its meshes: the conversion's own path
// (LoadInput, ConvertScene) with a consumer that spells out every mesh.
#pragma once

#include <vector>

#include "convert/convert.h"
#include "mesh/mesh.h"

namespace fbxbake::detail::testing {

// ConvertScene with every mesh spelled out and appended to `meshes`, in reading order, and no
// frames; the scene keeps its geometry. With `facts`, the meshes' facts are added to it.
inline void ConvertToMemory(Scene& scene, std::vector<ConvertedMesh>& meshes,
                            Diagnostics& diagnostics, Worker* worker = nullptr,
                            const SceneLayout& layout = {}, Manifest* facts = nullptr) {
  meshes.reserve(meshes.size() + scene.meshes.size());
  if (facts != nullptr) BeginFacts(*facts, scene, layout, {});
  int32_t handed = 0;
  MeshConsumer consumer;
  consumer.mesh = [&](const WeldedMesh& welded) {
    if (facts != nullptr) AddMeshFacts(*facts, scene, handed, welded);
    ++handed;
    meshes.push_back(SpellOut(welded));
  };
  ConvertScene(scene, diagnostics, consumer, {worker, /*releaseGeometry=*/false, {}, {}, layout});
}

// LoadInput, then ConvertToMemory. False, with the refusal in `error` and nothing converted, when
// the input cannot be read.
inline bool LoadAndConvert(const ConvertInput& input, Scene& scene,
                           std::vector<ConvertedMesh>& meshes, Diagnostics& diagnostics,
                           FbxError& error, uint64_t memoryLimit = kNoMemoryLimit) {
  if (!LoadInput(input, scene, error, memoryLimit)) return false;
  ConvertToMemory(scene, meshes, diagnostics);
  return true;
}

}  // namespace fbxbake::detail::testing
