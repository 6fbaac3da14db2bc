// Meshes without a skin laid out by the conversion: placed in scene space, made rigid skins of
// their own node, or both; and what the conversion records of every mesh for the manifest.
#include <cmath>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "convert/convert.h"
#include "mesh/mesh_test_helpers.h"
#include "support/convert_in_memory.h"

namespace fbxbake::detail::testing {
namespace {

constexpr std::vector<double> Triangle() { return {0, 0, 0, 1, 0, 0, 0, 1, 0}; }

// A prop: a triangle on a node moved, turned and stretched, with a geometric offset, and a
// skinned triangle beside it whose bone is the same kind of node.
SceneBuilder PropScene() {
  SceneBuilder b;
  const int64_t prop =
      AddNode(b, "Prop", "Mesh",
              {PNumbers("Lcl Translation", {1, 2, 3}), PNumbers("Lcl Rotation", {0, 0, 90}),
               PNumbers("Lcl Scaling", {2, 1, 1}), PNumbers("GeometricTranslation", {0, 0, 5}, "Vector3D", "")});
  AddMesh(b, prop, {.vertices = Triangle(), .polygons = {0, 1, ~2}, .normals = {1, 1, 0, 1, 1, 0,
                                                                                1, 1, 0}},
          "PropShape");
  const int64_t body = AddNode(b, "Body", "Mesh");
  const int64_t bodyMesh =
      AddMesh(b, body, {.vertices = Triangle(), .polygons = {0, 1, ~2}}, "BodyShape");
  const int64_t bone = AddNode(b, "Bone", "LimbNode", {PNumbers("Lcl Translation", {0, 7, 0})});
  AddCluster(b, AddSkin(b, bodyMesh), bone, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
  return b;
}

void ExpectNear(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.z, expected.z, 1e-9);
}

Vec3 PointOf(const Mesh& mesh, int64_t point) {
  const std::array<double, 4> p = ControlPoint(mesh, point);
  return {p[0], p[1], p[2]};
}

// The placement the prop's points must get: the geometric offset, then scaling x by 2, turning
// 90° about z, moving by (1, 2, 3). Point (1, 0, 0) goes to (1, 0, 5) -> (2, 0, 5) -> (0, 2, 5)
// -> (1, 4, 8).
TEST(SceneLayout, PlacesUnskinnedPointsAndNormalsInSceneSpaceAndLeavesSkinnedMeshesAlone) {
  Scene scene = LoadBuiltScene(PropScene(), /*ascii=*/false);
  const Scene original = LoadBuiltScene(PropScene(), /*ascii=*/false);
  LayOutScene(scene, {.place = true, .rigid = false});
  const Mesh& prop = scene.meshes[0].mesh;
  EXPECT_TRUE(scene.meshes[0].placed);
  ExpectNear(PointOf(prop, 0), {1, 2, 8});
  ExpectNear(PointOf(prop, 1), {1, 4, 8});
  ExpectNear(PointOf(prop, 2), {0, 2, 8});
  // Normal (1, 1, 0) through the inverse transpose of the stretch (x by 2): (0.5, 1, 0), turned
  // by 90° about z: (-1, 0.5, 0), then unit length.
  const LayerElement& normals = prop.normals.at(0);
  const double n = std::sqrt(1.25);
  for (size_t i = 0; i < 9; i += 3) {
    EXPECT_NEAR(normals.singles[i], -1 / n, 1e-6);
    EXPECT_NEAR(normals.singles[i + 1], 0.5 / n, 1e-6);
    EXPECT_NEAR(normals.singles[i + 2], 0, 1e-6);
  }
  EXPECT_FALSE(scene.meshes[1].placed);
  EXPECT_EQ(scene.meshes[1].mesh.controlPoints, original.meshes[1].mesh.controlPoints);
  EXPECT_EQ(scene.skins.size(), original.skins.size()) << "no skin is made without --rigid";
}

// The frame-0 matrix of a rigid mesh carries its points where --place puts them; with both
// options its points are placed already and the matrix is the identity, up to rounding.
TEST(SceneLayout, RigidSkinsPlaceTheirMeshAtTheFirstFrameWithOrWithoutPlacedPoints) {
  struct Case {
    const char* name;
    SceneLayout layout;
  };
  for (const Case& c : {Case{"rigid", {false, true}}, Case{"placed and rigid", {true, true}}}) {
    SCOPED_TRACE(c.name);
    Scene scene = LoadBuiltScene(PropScene(), /*ascii=*/true);
    LayOutScene(scene, c.layout);
    ASSERT_TRUE(scene.meshes[0].rigid);
    ASSERT_EQ(scene.meshes[0].skins.size(), 1u);
    const SceneSkin& skin = scene.skins[scene.meshes[0].skins[0]];
    ASSERT_EQ(skin.clusters.size(), 1u);
    EXPECT_EQ(scene.clusters[skin.clusters[0]].link, scene.meshes[0].node);
    EXPECT_FALSE(scene.meshes[1].rigid) << "a skinned mesh keeps its own skin";
    EXPECT_EQ(scene.meshes[1].skins.size(), 1u);

    const SceneAnimation animation = BindSceneAnimation(scene);
    FrameTransforms frame;
    BeginFrame(frame, scene, 0);
    std::vector<BoneMatrix> matrices;
    ComputeBoneMatrices(scene, animation, frame, 0, matrices);
    ASSERT_EQ(matrices.size(), 1u);
    Matrix4 m;
    std::copy(matrices[0].begin(), matrices[0].end(), m.values.begin());
    const Vec3 written = PointOf(scene.meshes[0].mesh, 1);
    const Vec3 placed = TransformPoint(m, written);
    EXPECT_NEAR(placed.x, 1, 1e-5);
    EXPECT_NEAR(placed.y, 4, 1e-5);
    EXPECT_NEAR(placed.z, 8, 1e-5);
  }
}

TEST(SceneLayout, AMeshNoNodeCarriesIsNeitherPlacedNorMadeRigid) {
  SceneBuilder loose;
  AddMesh(loose, 0, {.vertices = Triangle(), .polygons = {0, 1, ~2}}, "Loose");
  Scene scene = LoadBuiltScene(loose, /*ascii=*/false);
  // A mesh linked to the root node only has no node of its own to place it.
  scene.meshes[0].node = -1;
  const std::vector<double> before = scene.meshes[0].mesh.controlPoints;
  LayOutScene(scene, {true, true});
  EXPECT_FALSE(scene.meshes[0].placed);
  EXPECT_FALSE(scene.meshes[0].rigid);
  EXPECT_TRUE(scene.meshes[0].skins.empty());
  EXPECT_EQ(scene.meshes[0].mesh.controlPoints, before);
}

// What the manifest says of each mesh: names, skin kind, bones and where the matrices sit.
TEST(SceneFacts, NameEveryMeshItsSkinItsBonesAndItsMatricesInTheFrame) {
  SceneBuilder b = PropScene();
  AddMaterial(b, "Paint", 100000);  // the prop's node: the first object added
  Scene scene = LoadBuiltScene(b, /*ascii=*/false);
  std::vector<ConvertedMesh> meshes;
  Diagnostics diagnostics;
  Manifest facts;
  RecordDiagnostics(diagnostics, facts);
  ConvertToMemory(scene, meshes, diagnostics, nullptr, {false, true}, &facts);
  ASSERT_EQ(facts.meshes.size(), 2u);
  const ManifestMesh& prop = facts.meshes[0];
  EXPECT_EQ(prop.node, "Prop");
  EXPECT_EQ(prop.geometry, "PropShape");
  EXPECT_EQ(prop.materials, std::vector<std::string>{"Paint"});
  EXPECT_TRUE(prop.rigid);
  EXPECT_FALSE(prop.skinned);
  EXPECT_EQ(prop.bones, std::vector<std::string>{"Prop"});
  EXPECT_EQ(prop.firstMatrix, 0u);
  const ManifestMesh& body = facts.meshes[1];
  EXPECT_TRUE(body.skinned);
  EXPECT_FALSE(body.rigid);
  EXPECT_EQ(body.bones, std::vector<std::string>{"Bone"});
  EXPECT_EQ(body.firstMatrix, 1u);
  EXPECT_EQ(facts.matricesPerFrame, 2u);
  // The body's node has no material: its diagnostic is recorded with the mesh and its code.
  bool found = false;
  for (const ManifestEntry& entry : facts.diagnostics) {
    if (entry.code == WarningCode::Material && entry.mesh == 1) found = true;
    EXPECT_NE(entry.code, WarningCode::NoSkin) << "a rigid mesh has a skin";
  }
  EXPECT_TRUE(found);
}

// A skin of more clusters than 8-bit bone indices tell apart is named, with its count, once.
TEST(SceneFacts, ASkinPastTheBoneIndicesIsWarnedAboutByCount) {
  for (const size_t clusters : {size_t{256}, size_t{257}}) {
    SCOPED_TRACE(clusters);
    SceneBuilder b;
    const int64_t node = AddNode(b, "Crowd", "Mesh");
    const int64_t mesh = AddMesh(b, node, {.vertices = Triangle(), .polygons = {0, 1, ~2}});
    const int64_t skin = AddSkin(b, mesh);
    for (size_t c = 0; c < clusters; ++c) {
      AddCluster(b, skin, AddNode(b, "b" + std::to_string(c), "LimbNode"),
                 {.indices = {static_cast<int64_t>(c % 3)}, .weights = {1}});
    }
    Scene scene = LoadBuiltScene(b, /*ascii=*/false);
    std::vector<ConvertedMesh> meshes;
    Diagnostics diagnostics;
    Manifest facts;
    RecordDiagnostics(diagnostics, facts);
    ConvertToMemory(scene, meshes, diagnostics, nullptr, {}, &facts);
    std::vector<std::string> warned;
    for (const ManifestEntry& entry : facts.diagnostics) {
      if (entry.code == WarningCode::ManyClusters) warned.push_back(entry.text);
    }
    if (clusters <= 256) {
      EXPECT_TRUE(warned.empty());
    } else {
      ASSERT_EQ(warned.size(), 1u);
      EXPECT_NE(warned[0].find("257 clusters"), std::string::npos) << warned[0];
      EXPECT_TRUE(warned[0].starts_with("warning: "));
    }
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
