// Loading scenes built by the scene builder, in either container.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "fbx/scene/scene.h"
#include "support/containers.h"
#include "support/load_built_scene.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::testing {

inline bool LoadRecords(const std::vector<FbxRecord>& records, bool ascii, Scene& scene,
                        FbxError& error, uint32_t version = 7400) {
  if (ascii) {
    AsciiWriteOptions options;
    options.version = version;
    std::string text = WriteAsciiFbx(records, options);
    return LoadFbxSceneBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                             "scene.fbx", scene, error);
  }
  BinaryWriteOptions options;
  options.version = version;
  std::vector<uint8_t> bytes = WriteBinaryFbx(records, options);
  return LoadFbxSceneBytes(bytes, "scene.fbx", scene, error);
}

// Loads the records, expecting success.
inline Scene LoadOk(const std::vector<FbxRecord>& records, bool ascii) {
  Scene scene;
  FbxError error;
  EXPECT_TRUE(LoadRecords(records, ascii, scene, error)) << error.message;
  return scene;
}

// Scene tests run once per container.
class SceneTest : public ContainerTest {
 protected:
  Scene Load(const SceneBuilder& b) const { return LoadBuiltScene(b, Ascii()); }
};

// The object index of the first object named `name` (of `kind`, when given); -1 when none.
inline int32_t ObjectNamed(const Scene& scene, std::string_view name,
                           std::optional<ObjectKind> kind = std::nullopt) {
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    if (scene.objects[i].name == name && (!kind || scene.objects[i].kind == *kind)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The node index of the node named `name`; -1 when none.
inline int32_t NodeNamed(const Scene& scene, std::string_view name) {
  int32_t object = ObjectNamed(scene, name, ObjectKind::Node);
  return object < 0 ? -1 : scene.objects[object].index;
}

// The kind index (mesh index, material index, ...) of the first object named `name`.
inline int32_t IndexOf(const Scene& scene, std::string_view name) {
  int32_t object = ObjectNamed(scene, name);
  return object < 0 ? -1 : scene.objects[object].index;
}

// A unit square made of two triangles, with normals and UVs per corner.
inline MeshSpec Quad() {
  MeshSpec spec;
  spec.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  spec.polygons = {0, 1, ~2, 0, 2, ~3};
  spec.normals.clear();
  for (int i = 0; i < 6; ++i) spec.normals.insert(spec.normals.end(), {0, 0, 1});
  spec.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  spec.uvIndex = {0, 1, 2, 0, 2, 3};
  return spec;
}

// What the version-6 and the version-7 reader alike make of the skinned Quad on node "body", with
// bones "hip" and its child "knee" (both skeleton joints), the skin's first cluster on "knee"
// (points 2 and 3, weights 1 and 0.5, TransformLink's (3, 1) 2, normalised), its second on "hip".
// Call through ASSERT_NO_FATAL_FAILURE.
inline void ExpectSkinnedQuadScene(const Scene& scene) {
  ASSERT_EQ(scene.meshes.size(), 1u);
  const SceneMesh& m = scene.meshes[0];
  EXPECT_EQ(NodeName(scene, m.node), "body");
  EXPECT_EQ(PolygonCount(m.mesh), 2);
  ASSERT_NE(FirstNormalElement(m.mesh), nullptr);
  ASSERT_NE(FirstUvElement(m.mesh), nullptr);
  EXPECT_EQ(ElementValue(*FirstUvElement(m.mesh), 2)[1], 1);
  EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "knee")].parent), "hip");

  ASSERT_EQ(m.skins.size(), 1u);
  const SceneSkin& s = scene.skins[m.skins[0]];
  ASSERT_EQ(s.clusters.size(), 2u);
  const SceneCluster& first = scene.clusters[s.clusters[0]];
  EXPECT_EQ(NodeName(scene, first.link), "knee");
  EXPECT_EQ(first.cluster.indices, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(first.cluster.weights, (std::vector<double>{1, 0.5}));
  EXPECT_EQ(first.cluster.transformLink(3, 1), 2);
  EXPECT_EQ(first.cluster.linkMode, LinkMode::Normalize);
  EXPECT_EQ(NodeName(scene, scene.clusters[s.clusters[1]].link), "hip");
  EXPECT_TRUE(IsSkeletonNode(scene, NodeNamed(scene, "knee")));
  EXPECT_FALSE(IsSkeletonNode(scene, m.node));
}

// The top-level record named `name`.
inline FbxRecord& TopRecord(std::vector<FbxRecord>& records, std::string_view name) {
  for (FbxRecord& record : records) {
    if (record.name == name) return record;
  }
  ADD_FAILURE() << "no record " << name;
  return records.front();
}

}  // namespace fbxbake::detail::testing
