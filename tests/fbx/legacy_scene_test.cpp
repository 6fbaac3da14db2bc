// Files before version 6 (3.0 to 5.8): top-level models with their meshes, materials and skin
// links inside, parents that list their children, transforms from the channels' defaults (the
// model's own before 5.8, the takes' from 5.8 on), and the fallbacks for damaged files.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fbx/scene/scene.h"
#include "fbx/scene_test_helpers.h"
#include "support/load_built_scene.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

class LegacyScene : public SceneTest {
 protected:
  Scene LoadLegacy(const LegacyBuilder& b) const { return LoadBuiltScene(b, Ascii()); }

  // Loads a file that should be refused, and returns the refusal.
  FbxError Refusal(const LegacyBuilder& b) const {
    Scene scene;
    FbxError error;
    bool loaded = false;
    if (Ascii()) {
      const std::string text = WriteAsciiScene(b);
      loaded = LoadFbxSceneBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                                 "scene.fbx", scene, error);
    } else {
      loaded = LoadFbxSceneBytes(WriteBinaryScene(b), "scene.fbx", scene, error);
    }
    EXPECT_FALSE(loaded);
    return error;
  }
};

// The Quad of the scene tests with one normal per control point, as 3.0 and 5.0 files write them:
// the sums of their faces' normals, of any length.
LegacyMeshSpec PointNormalQuad() {
  const MeshSpec quad = Quad();
  return {.vertices = quad.vertices,
          .polygons = quad.polygons,
          .normals = {0, 0, 2, 3, 4, 0, 0, 0, 0.5, 0, 0, 1},
          .uvs = quad.uvs,
          .uvIndex = quad.uvIndex};
}

TEST_P(LegacyScene, ModelsBecomeNodesWithTheirMeshesAndSkins) {
  LegacyBuilder b{.version = 5000};
  const std::string root =
      AddModel(b, "Fbx_Root", "Null", LegacyTransform{.rotation = {-90, 0, 0}});
  const std::string body = AddModel(b, "body", "Mesh", LegacyTransform{});
  const std::string hip = AddModel(b, "hip", "LimbNode", LegacyTransform{.translation = {1, 2, 3}});
  const std::string knee = AddModel(b, "knee", "LimbNode",
                                    LegacyTransform{.rotation = {0, 0, 35}, .scaling = {2, 2, 2}});
  AddMesh(b, body, PointNormalQuad());
  ClusterSpec kneeCluster{.indices = {2, 3}, .weights = {1, 0.5}};
  kneeCluster.transformLink[13] = 2;
  kneeCluster.transform[12] = 4;
  AddLink(b, body, knee, kneeCluster);
  AddLink(b, body, hip, {.indices = {0, 1, 3}, .weights = {1, 1, 0.5}});
  AddChildren(b, root, {body, hip});
  AddChildren(b, hip, {knee});
  const Scene scene = LoadLegacy(b);
  ASSERT_NO_FATAL_FAILURE(ExpectSkinnedQuadScene(scene));

  // The mesh as a version-6 file's: normals by control point, made unit length; the UV indices
  // are per corner, whatever the mapping text says.
  const SceneMesh& m = scene.meshes[0];
  EXPECT_EQ(m.mesh.controlPoints, Quad().vertices);
  EXPECT_EQ(m.mesh.polygonVertices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  const LayerElement& normals = *FirstNormalElement(m.mesh);
  EXPECT_EQ(normals.mapping, MappingMode::ByControlPoint);
  EXPECT_EQ(normals.singles, (std::vector<float>{0, 0, 1, 0.6f, 0.8f, 0, 0, 0, 1, 0, 0, 1}));
  const LayerElement& uvs = *FirstUvElement(m.mesh);
  EXPECT_EQ(uvs.mapping, MappingMode::ByPolygonVertex);
  EXPECT_EQ(uvs.reference, ReferenceMode::IndexToDirect);
  EXPECT_EQ(uvs.index, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(scene.nodes[m.node].materials.empty());

  // The cluster holds TransformLink × Transform, as a version-6 cluster does.
  const SceneCluster& first = scene.clusters[scene.skins[m.skins[0]].clusters[0]];
  EXPECT_EQ(first.cluster.transform(3, 0), 4);
  EXPECT_EQ(first.cluster.transform(3, 1), 2);

  // Parents as the lists give them, the root's own models under the scene's root; transforms
  // from the models' channels, everything else at the version-7 class defaults.
  const Node& rootNode = scene.nodes[NodeNamed(scene, "Fbx_Root")];
  EXPECT_EQ(rootNode.parent, 0);
  EXPECT_EQ(rootNode.transform.rotation, (Vec3{-90, 0, 0}));
  EXPECT_EQ(NodeName(scene, scene.nodes[m.node].parent), "Fbx_Root");
  const Node& hipNode = scene.nodes[NodeNamed(scene, "hip")];
  const Node& kneeNode = scene.nodes[NodeNamed(scene, "knee")];
  EXPECT_EQ(NodeName(scene, hipNode.parent), "Fbx_Root");
  EXPECT_EQ(hipNode.transform.translation, (Vec3{1, 2, 3}));
  EXPECT_EQ(kneeNode.transform.rotation, (Vec3{0, 0, 35}));
  EXPECT_EQ(kneeNode.transform.scaling, (Vec3{2, 2, 2}));
  EXPECT_EQ(kneeNode.transform.inheritType, InheritType::RrSs);
  EXPECT_EQ(kneeNode.transform.rotationOrder, RotationOrder::XYZ);
  EXPECT_EQ(kneeNode.transform.rotationPivot, (Vec3{0, 0, 0}));
  EXPECT_TRUE(scene.takes.empty());
  EXPECT_TRUE(scene.stacks.empty());
}

TEST_P(LegacyScene, From58OnModelsAndMaterialsCarryTheirClassAndTheTakesHoldTheTransforms) {
  LegacyBuilder b{.version = 5800};
  const std::string box = AddModel(b, "box", "Mesh");
  const std::string lid = AddModel(b, "lid", "Mesh");
  const std::string light = AddModel(b, "light", "Light");
  EXPECT_EQ(box, "Model::box");
  const MeshSpec quad = Quad();
  for (const std::string& model : {box, lid}) {
    AddMesh(b, model,
            {.vertices = quad.vertices, .polygons = quad.polygons, .normals = quad.normals});
  }
  EXPECT_EQ(AddMaterial(b, box, "wood"), "Material::wood");
  AddMaterial(b, box, "metal");
  AddMaterial(b, lid, "wood");  // the same material as the box's
  AddChildren(b, box, {lid});
  // The current take's defaults are the models' transforms; the first take is the one baked.
  const size_t walk = AddTake(b, "walk", 0, kSecond);
  const size_t rest = AddTake(b, "rest", 0, kSecond);
  b.currentTake = "rest";
  AddChannel(b, walk, box, "T", "X", {.defaultValue = 9});
  AddChannel(b, walk, box, "R", "Z", {.keys = {"0,0,L", "46186158000,90,L"}});
  AddChannel(b, rest, box, "T", "X", {.defaultValue = 5});
  AddChannel(b, rest, box, "S", "Y", {.defaultValue = 3});
  AddChannel(b, walk, lid, "T", "Z", {.defaultValue = 7});  // lid is in the first take only
  AddChannel(b, walk, "Model::nobody", "T", "X", {.defaultValue = 1});
  const Scene scene = LoadLegacy(b);

  ASSERT_EQ(scene.meshes.size(), 2u);
  const Node& boxNode = scene.nodes[NodeNamed(scene, "box")];
  const Node& lidNode = scene.nodes[NodeNamed(scene, "lid")];
  EXPECT_EQ(NodeName(scene, scene.meshes[0].node), "box");
  EXPECT_EQ(NodeName(scene, lidNode.parent), "box");
  EXPECT_EQ(scene.nodes[NodeNamed(scene, "light")].parent, 0);
  EXPECT_FALSE(IsSkeletonNode(scene, NodeNamed(scene, "light")));
  EXPECT_EQ(boxNode.transform.translation, (Vec3{5, 0, 0}));
  EXPECT_EQ(boxNode.transform.scaling, (Vec3{1, 3, 1}));
  EXPECT_EQ(lidNode.transform.translation, (Vec3{0, 0, 7}));

  // Per-corner normals, kept as written.
  EXPECT_EQ(FirstNormalElement(scene.meshes[0].mesh)->mapping, MappingMode::ByPolygonVertex);
  EXPECT_EQ(FirstUvElement(scene.meshes[0].mesh), nullptr);

  // Materials in record order; one name is one material.
  ASSERT_EQ(scene.materials.size(), 2u);
  ASSERT_EQ(boxNode.materials.size(), 2u);
  EXPECT_EQ(ObjectName(scene, scene.materials[boxNode.materials[0]].object), "wood");
  EXPECT_EQ(ObjectName(scene, scene.materials[boxNode.materials[1]].object), "metal");
  EXPECT_EQ(scene.materials[boxNode.materials[0]].material.kind, MaterialKind::Phong);
  EXPECT_EQ(lidNode.materials, (std::vector<int32_t>{boxNode.materials[0]}));
  EXPECT_FALSE(MaterialHasCgfxImplementation(scene, boxNode.materials[0]));

  // Each take is a stack of its channels, as in version-6 files.
  ASSERT_EQ(scene.stacks.size(), 2u);
  EXPECT_EQ(EvaluationStack(scene), 0);
  const AnimLayer& layer = scene.layers[scene.stacks[0].layers[0]];
  ASSERT_EQ(layer.curveNodes.size(), 3u);
  const AnimCurveNode& rotation = scene.curveNodes[layer.curveNodes[1]];
  EXPECT_EQ(ObjectName(scene, rotation.target), "box");
  EXPECT_EQ(rotation.targetProperty, "Lcl Rotation");
  ASSERT_GE(rotation.channels.at(0).curve, 0);
  EXPECT_EQ(scene.curves[rotation.channels[0].curve].curve.values, (std::vector<float>{0, 90}));
}

// Which way a mesh's normals go: by polygon corner or by control point as their count says, by
// the version where the mesh has as many corners as points; a count that fits neither gives none.
TEST_P(LegacyScene, NormalsGoByCornerOrByPointAsTheirCountSays) {
  const MeshSpec quad = Quad();  // four points, six corners
  const std::vector<double> square = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::vector<int64_t> oneQuad = {0, 1, 2, ~3};  // four points, four corners
  struct Row {
    const char* what;
    uint32_t version;
    std::vector<double> vertices;
    std::vector<int64_t> polygons;
    std::vector<double> normals;
    std::optional<MappingMode> mapping;  // none: the mesh has no normals
    std::vector<float> first;            // the first normal read
  };
  const std::vector<Row> rows = {
      {"one per point, 3.0",
       3000,
       quad.vertices,
       quad.polygons,
       {0, 3, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1},
       MappingMode::ByControlPoint,
       {0, 1, 0}},
      {"one per corner, 5.8",
       5800,
       quad.vertices,
       quad.polygons,
       std::vector<double>(18, 0.5),
       MappingMode::ByPolygonVertex,
       {0.5, 0.5, 0.5}},
      {"one per corner, 5.0",
       5000,
       quad.vertices,
       quad.polygons,
       std::vector<double>(18, 0.5),
       MappingMode::ByPolygonVertex,
       {0.5, 0.5, 0.5}},
      {"as many corners as points, 5.0",
       5000,
       square,
       oneQuad,
       {0, 0, 4, 0, 0, 1, 0, 0, 1, 0, 0, 1},
       MappingMode::ByControlPoint,
       {0, 0, 1}},
      {"as many corners as points, 5.8",
       5800,
       square,
       oneQuad,
       {0, 0, 4, 0, 0, 1, 0, 0, 1, 0, 0, 1},
       MappingMode::ByPolygonVertex,
       {0, 0, 4}},
      {"no length",
       5000,
       square,
       oneQuad,
       std::vector<double>(12, 0),
       MappingMode::ByControlPoint,
       {0, 0, 0}},
      {"an incomplete last normal",
       5000,
       quad.vertices,
       quad.polygons,
       {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0.5},
       MappingMode::ByControlPoint,
       {0, 0, 1}},
      {"neither count",
       5800,
       quad.vertices,
       quad.polygons,
       std::vector<double>(15, 1),
       std::nullopt,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LegacyBuilder b{.version = row.version};
    const std::string model = AddModel(b, "mesh", "Mesh", LegacyTransform{});
    AddMesh(b, model, {.vertices = row.vertices, .polygons = row.polygons, .normals = row.normals});
    const Scene scene = LoadLegacy(b);
    ASSERT_EQ(scene.meshes.size(), 1u);
    const LayerElement* normals = FirstNormalElement(scene.meshes[0].mesh);
    if (!row.mapping) {
      EXPECT_EQ(normals, nullptr);
      ASSERT_EQ(scene.warnings.size(), 1u);
      EXPECT_EQ(scene.warnings[0].record, "Normals");
      EXPECT_EQ(scene.warnings[0].problem,
                "holds 5 normals for 4 control points and 6 polygon corners: the mesh is read "
                "without normals");
      continue;
    }
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->mapping, *row.mapping);
    EXPECT_EQ(normals->singles.size() % 3, 0u);
    const std::array<double, 4> first = ElementValue(*normals, 0);
    EXPECT_EQ((std::vector<float>{static_cast<float>(first[0]), static_cast<float>(first[1]),
                                  static_cast<float>(first[2])}),
              row.first);
    EXPECT_TRUE(scene.warnings.empty());
  }
}

// 5.0 files write key version 4002, in the version-6 form.
TEST_P(LegacyScene, KeyVersion4002ListsGiveKeys) {
  LegacyBuilder b{.version = 5000};
  const std::string bone = AddModel(b, "bone", "LimbNode", LegacyTransform{});
  AddChannel(
      b, AddTake(b, "Take 001", 0, kSecond), bone, "R", "X",
      {.keys = {"0,90,U,s,0,-0,l,0.3332333", "15395386000,216.3,U,s,0,0,n"}, .keyVersion = 4002});
  const Scene scene = LoadLegacy(b);
  ASSERT_EQ(scene.curves.size(), 1u);
  const AnimCurve& curve = scene.curves[0].curve;
  EXPECT_EQ(curve.times, (std::vector<int64_t>{0, 15395386000}));
  EXPECT_EQ(curve.values, (std::vector<float>{90, 216.3f}));
  EXPECT_EQ(curve.attributes[curve.keyAttribute[0]].flags,
            kKeyCubic | kKeyTangentUser | kKeyWeightedNextLeft);
}

// Damaged files read with the fallbacks: the first model of a name keeps it, a model listed twice
// keeps its first parent, a list that would make a loop is not followed, a link to no model keeps
// its cluster at the bind pose, a UV index list of the wrong length is read at its mapping's word.
TEST_P(LegacyScene, DamagedModelsAndListsTakeTheirFallbacks) {
  struct Row {
    const char* what;
    std::function<void(LegacyBuilder&)> damage;
    std::function<void(const Scene&)> expect;
  };
  const std::vector<Row> rows = {
      {"two models of one name",
       [](LegacyBuilder& b) {
         AddModel(b, "a", "Null", LegacyTransform{.translation = {5, 0, 0}});
         AddChildren(b, "b", {"a"});
       },
       [](const Scene& scene) {
         // The later one stays, under the root: the list reaches the first.
         EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "a")].parent), "b");
         EXPECT_EQ(scene.nodes[NodeNamed(scene, "a")].transform.translation, (Vec3{0, 0, 0}));
         EXPECT_EQ(scene.nodes.back().parent, 0);
         EXPECT_EQ(scene.nodes.back().transform.translation, (Vec3{5, 0, 0}));
       }},
      {"a model listed by two parents",
       [](LegacyBuilder& b) {
         AddChildren(b, "b", {"c"});
         AddChildren(b, "a", {"c", "c"});
       },
       [](const Scene& scene) {
         EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "c")].parent), "a");
         EXPECT_TRUE(scene.nodes[NodeNamed(scene, "b")].children.empty());
       }},
      {"a loop of lists",
       [](LegacyBuilder& b) {
         AddChildren(b, "a", {"b"});
         AddChildren(b, "b", {"c"});
         AddChildren(b, "c", {"a", "c"});
       },
       [](const Scene& scene) {
         EXPECT_EQ(scene.nodes[NodeNamed(scene, "a")].parent, 0);
         EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "b")].parent), "a");
         EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "c")].parent), "b");
       }},
      {"a link to no model, and links on a model without a mesh",
       [](LegacyBuilder& b) {
         AddMesh(b, "a", {.vertices = Quad().vertices, .polygons = Quad().polygons});
         AddLink(b, "a", "ghost", {.indices = {0, 9}, .weights = {1, 1}});
         AddLink(b, "b", "a", {.indices = {0}, .weights = {1}});
       },
       [](const Scene& scene) {
         ASSERT_EQ(scene.clusters.size(), 1u);
         EXPECT_EQ(scene.clusters[0].link, -1);
         EXPECT_EQ(scene.clusters[0].cluster.indices, (std::vector<int32_t>{0, 9}));
         ASSERT_EQ(scene.warnings.size(), 1u);
         EXPECT_EQ(scene.warnings[0].object, "a");
         EXPECT_EQ(scene.warnings[0].problem,
                   "names the bone \"ghost\", which no model of the file is named: its cluster "
                   "stays at its bind pose");
       }},
      {"UV indices for fewer corners than the mesh has",
       [](LegacyBuilder& b) {
         LegacyMeshSpec spec = PointNormalQuad();
         spec.uvIndex.resize(2);
         AddMesh(b, "a", spec);
       },
       [](const Scene& scene) {
         const LayerElement* uvs = FirstUvElement(scene.meshes.at(0).mesh);
         ASSERT_NE(uvs, nullptr);
         EXPECT_EQ(uvs->mapping, MappingMode::ByPolygon);
         ASSERT_EQ(scene.warnings.size(), 1u);
         EXPECT_EQ(scene.warnings[0].record, "TextureUVVerticeIndex");
         EXPECT_EQ(scene.warnings[0].problem,
                   "holds 2 indices for 6 polygon corners: read as its mapping \"ByPolygon\" says");
       }},
      {"a model without a block",
       [](LegacyBuilder& b) {
         b.models.push_back(Rec("Model", {Text("bare")}));
         AddChildren(b, "a", {"b"});
       },
       [](const Scene& scene) {
         EXPECT_EQ(NodeNamed(scene, "bare"), -1);
         EXPECT_EQ(scene.nodes.size(), 4u);  // the root, a, b and c
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LegacyBuilder b{.version = 5000};
    AddModel(b, "a", "Mesh");
    AddModel(b, "b");
    AddModel(b, "c");
    row.damage(b);
    row.expect(LoadLegacy(b));
  }
}

// A parent list naming what is no model is a damaged file's: the file is refused, saying which.
TEST_P(LegacyScene, AChildListNamingNoModelIsRefused) {
  for (const char* child : {"Model::Omni1", "UnquotedChild"}) {
    SCOPED_TRACE(child);
    LegacyBuilder b;
    const std::string light = AddModel(b, "FDirect02", "Light");
    AddModel(b, "Omni01", "Light");
    AddChildren(b, light, {child});
    const FbxError error = Refusal(b);
    EXPECT_EQ(error.status, FbxStatus::Corrupted);
    EXPECT_EQ(error.message,
              "the FBX file is damaged: the model \"Model::FDirect02\" lists "
              "a child \"" +
                  std::string(child) + "\" that no model of the file is named");
  }
  // In a binary file a value that is no text names no model either.
  if (!Ascii()) {
    LegacyBuilder b;
    AddModel(b, "FDirect02", "Light");
    b.models.back().children.push_back(Rec("Children", {I32(7)}));
    EXPECT_EQ(Refusal(b).status, FbxStatus::Corrupted);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, LegacyScene, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
