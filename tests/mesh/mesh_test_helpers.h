// Scenes built by the scene builder, loaded from either container and converted as a run would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fbx/scene/scene.h"
#include "mesh/detail/whole_mesh.h"
#include "mesh/mesh.h"
#include "support/containers.h"
#include "support/load_built_scene.h"
#include "support/scene_builder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {

// Scene mesh `meshIndex` welded and spelled out, as a conversion hands it on.
inline ConvertedMesh ConvertMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics,
                                 Worker* worker = nullptr) {
  return SpellOut(WeldMesh(scene, meshIndex, diagnostics, worker));
}

// A built scene with its meshes triangulated and converted, and the diagnostics sent.
struct ConvertedScene {
  Scene scene;
  std::vector<ConvertedMesh> meshes;
  Diagnostics diagnostics;
};

inline ConvertedScene LoadAndConvert(const SceneBuilder& b, bool ascii) {
  ConvertedScene converted;
  converted.scene = LoadBuiltScene(b, ascii);
  for (SceneMesh& mesh : converted.scene.meshes) TriangulateMesh(mesh.mesh);
  for (size_t m = 0; m < converted.scene.meshes.size(); ++m) {
    converted.meshes.push_back(
        ConvertMesh(converted.scene, static_cast<int32_t>(m), converted.diagnostics));
  }
  return converted;
}

inline bool SameBits(const Vertex& a, const Vertex& b) {
  return std::memcmp(&a, &b, sizeof(Vertex)) == 0;
}

inline std::vector<std::string> Texts(const Diagnostics& diagnostics) {
  return {diagnostics.sent.begin(), diagnostics.sent.end()};
}

inline std::vector<std::string> Texts(std::initializer_list<std::string_view> texts) {
  return {texts.begin(), texts.end()};
}

// Adds to the mesh record `mesh` a normal element placed in layer 1, after the one AddMesh placed
// in layer 0.
inline void AddSecondNormalLayer(FbxRecord& mesh, std::string mapping, std::string reference,
                                 std::vector<double> normals, std::vector<int64_t> index = {}) {
  std::vector<FbxRecord> content = {Rec("Version", {I32(101)}), Rec("Name", {Text("")}),
                                    Rec("MappingInformationType", {Text(std::move(mapping))}),
                                    Rec("ReferenceInformationType", {Text(std::move(reference))}),
                                    Rec("Normals", {F64Array(std::move(normals))})};
  if (!index.empty()) content.push_back(Rec("NormalsIndex", {I32Array(std::move(index))}));
  mesh.children.push_back(Rec("LayerElementNormal", {I32(1)}, std::move(content)));
  mesh.children.push_back(
      Rec("Layer", {I32(1)},
          {Rec("Version", {I32(100)}),
           Rec("LayerElement", {},
               {Rec("Type", {Text("LayerElementNormal")}), Rec("TypedIndex", {I32(1)})})}));
}

}  // namespace fbxbake::detail::testing
