// Version-6 files: models, their meshes, materials, skins, poses and global settings by full name,
// the takes' channels as animation stacks, and the fallbacks for damaged files.
#include <gtest/gtest.h>

#include <functional>

#include "fbx/scene/scene.h"
#include "fbx/scene_test_helpers.h"
#include "support/load_built_scene.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

// Checks the scene that version-6 records load into. Each test fills a SceneBuilder6, loads it
// with Load6 in the container under test, and follows indices from one scene array to the next:
// mesh to skin to cluster, or stack to layer to curve node to curve. Builder calls return full
// names such as "Model::a", which later calls use as link ends, so an object is normally added
// before whatever refers to it. Two of the tests are tables whose rows each build and load a scene
// of their own.
class Version6Scene : public SceneTest {
 protected:
  Scene Load6(const SceneBuilder6& b) const { return LoadBuiltScene(b, Ascii()); }
};

// Builds one pose record with an entry for each name, whether or not a model of that name exists.
// The names are taken by value because the loop moves them into the records.
FbxRecord BindPose(std::vector<std::string> nodes) {
  std::vector<FbxRecord> content = {Rec("Version", {I32(100)}),
                                    Rec("NbPoseNodes", {I32(static_cast<int32_t>(nodes.size()))})};
  for (std::string& node : nodes) {
    std::vector<FbxValue> matrix;
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 × 4 matrix, so every entry holds the
    // identity.
    for (int i = 0; i < 16; ++i) matrix.push_back(F64(i % 5 == 0 ? 1 : 0));
    content.push_back(Rec(
        "PoseNode", {}, {Rec("Node", {Text(std::move(node))}), Rec("Matrix", std::move(matrix))}));
  }
  FbxRecord pose = Rec("Pose", {Text("Pose::bind"), Text("BindPose")}, std::move(content));
  pose.block = true;
  return pose;
}

TEST_P(Version6Scene, ModelsBecomeNodesWithTheirMeshesMaterialsAndSkins) {
  SceneBuilder6 b;
  const std::string hip =
      AddNode(b, "hip", "LimbNode", {Property60Numbers("Lcl Translation", {1, 2, 3})});
  // The knee takes the hip as its parent through the returned full name. Its rotation order 4 must
  // come back as ZXY.
  const std::string knee = AddNode(b, "knee", "LimbNode",
                                   {Property60("RotationOrder", "enum", "", {I32(4)}),
                                    Property60("RotationActive", "bool", "", {I32(1)})},
                                   hip);
  // Only the body writes InheritType. Value 1 must read as RSrs, while the hip, which writes none,
  // shows the class default RrSs.
  const std::string body =
      AddNode(b, "body", "Mesh", {Property60("InheritType", "enum", "", {I32(1)})});
  AddMesh(b, body, Quad());
  const std::string cgfx = AddMaterial(b, "cgfx", body);
  AddImplementation(b, cgfx, "CGFX");
  AddMaterial(b, "plain", body);
  const std::string skin = AddSkin(b, body);
  ClusterSpec kneeCluster{.indices = {2, 3}, .weights = {1, 0.5}};
  // The matrices are flat with four numbers to a row, so element 13 is (3, 1) and element 12 is
  // (3, 0).
  kneeCluster.transformLink[13] = 2;
  kneeCluster.transform[12] = 4;
  // The knee's cluster is added before the hip's although the hip is the parent, so the checks can
  // tell link order from hierarchy order.
  AddCluster(b, skin, knee, kneeCluster);
  AddCluster(b, skin, hip, {.indices = {0, 1, 3}, .weights = {1, 1, 0.5}, .mode = "Additive"});
  // The unknown name stands in the middle, so dropping its entry has to move the hip up from index
  // 2 to index 1.
  b.objects.push_back(BindPose({body, "Model::missing", hip}));
  AddTake(b, "Take 001", 0, kSecond);
  const Scene scene = Load6(b);
  // An ASSERT inside the helper returns only from the helper. Without this wrapper the test would
  // go on to index meshes and skins that may not exist.
  ASSERT_NO_FATAL_FAILURE(ExpectSkinnedQuadScene(scene));

  const SceneMesh& m = scene.meshes[0];
  EXPECT_EQ(m.mesh.controlPoints, Quad().vertices);
  // Quad marks the last corner of each polygon by its complement, ~2 and ~3; the loaded list holds
  // the plain indices.
  EXPECT_EQ(m.mesh.polygonVertices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(FirstNormalElement(m.mesh)->mapping, MappingMode::ByPolygonVertex);
  EXPECT_EQ(ElementValue(*FirstNormalElement(m.mesh), 5)[2], 1);
  EXPECT_EQ(FirstUvElement(m.mesh)->index, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));

  // Materials in link order, the implementation check as for version-7 files.
  const Node& bodyNode = scene.nodes[m.node];
  ASSERT_EQ(bodyNode.materials.size(), 2u);
  // The implementation was attached to "cgfx" alone, so the second material shows that the check
  // looks at each material's own links.
  EXPECT_TRUE(MaterialHasCgfxImplementation(scene, bodyNode.materials[0]));
  EXPECT_FALSE(MaterialHasCgfxImplementation(scene, bodyNode.materials[1]));
  EXPECT_EQ(ObjectName(scene, scene.materials[bodyNode.materials[1]].object), "plain");

  // The skin names the mesh's model; clusters in link order with their bones and matrices.
  const SceneSkin& s = scene.skins[m.skins[0]];
  const SceneCluster& first = scene.clusters[s.clusters[0]];
  // The written Transform moves by 4 along X only. The 2 in the next check comes from
  // TransformLink, which shows that the loader multiplied the two matrices.
  EXPECT_EQ(first.cluster.transform(3, 0), 4);  // TransformLink × Transform
  EXPECT_EQ(first.cluster.transform(3, 1), 2);
  EXPECT_EQ(scene.clusters[s.clusters[1]].cluster.linkMode, LinkMode::Additive);

  // Nodes: parents by link, properties over the class defaults, skeleton attributes by type.
  const Node& hipNode = scene.nodes[NodeNamed(scene, "hip")];
  const Node& kneeNode = scene.nodes[NodeNamed(scene, "knee")];
  EXPECT_EQ(hipNode.parent, 0);
  EXPECT_EQ(hipNode.transform.translation, (Vec3{1, 2, 3}));
  EXPECT_EQ(hipNode.transform.scaling, (Vec3{1, 1, 1}));
  EXPECT_EQ(hipNode.transform.inheritType, InheritType::RrSs);
  EXPECT_EQ(bodyNode.transform.inheritType, InheritType::RSrs);
  EXPECT_EQ(kneeNode.transform.rotationOrder, RotationOrder::ZXY);
  EXPECT_TRUE(kneeNode.transform.rotationActive);

  // Pose entries name their nodes; one naming no node is dropped.
  ASSERT_EQ(scene.poses.size(), 1u);
  EXPECT_TRUE(scene.poses[0].pose.bindPose);
  // The pose's nodes and its entries run in parallel, so a dropped entry must vanish from both:
  // index 1 is the hip here and in the matrix check below.
  ASSERT_EQ(scene.poses[0].nodes.size(), 2u);
  EXPECT_EQ(NodeName(scene, scene.poses[0].nodes[0]), "body");
  EXPECT_EQ(NodeName(scene, scene.poses[0].nodes[1]), "hip");
  EXPECT_EQ(scene.poses[0].pose.entries[1].matrix(1, 1), 1);

  ASSERT_EQ(scene.globalSettings.items.size(), 1u);
  EXPECT_EQ(PropertyName(scene, scene.globalSettings.items[0]), "UnitScaleFactor");
}

// Two takes with different spans and channels show that nothing leaks from one stack into the
// other. A take's channels are grouped by model and transform property into curve nodes, one
// channel for each axis written.
TEST_P(Version6Scene, EachTakeBecomesAStackOfItsNameHoldingItsChannels) {
  SceneBuilder6 b;
  const std::string hip = AddNode(b, "hip", "LimbNode");
  const std::string knee = AddNode(b, "knee", "LimbNode", {}, hip);
  const size_t walk = AddTake(b, "walk", kSecond, 2 * kSecond);
  const size_t run = AddTake(b, "run", 0, kSecond);
  // A linear key is written as time, value, "L". The second key's time, 46186158000, equals
  // kSecond, as the check on the curve's times shows.
  AddChannel(b, walk, hip, "R", "X", {.keys = {"0,0,L", "46186158000,90,L"}});
  AddChannel(b, walk, hip, "R", "Z", {.defaultValue = 7});  // no keys: holds its default
  AddChannel(b, walk, knee, "T", "Y", {.keys = {"0,5,C,s"}});
  // This channel's model does not exist, so it must leave no curve node in the walk layer.
  AddChannel(b, walk, "Model::missing", "T", "X", {.keys = {"0,5,C,s"}});
  AddChannel(b, run, knee, "S", "X", {.defaultValue = 2});
  // Channels other than the transform's are not baked; axes other than X, Y, Z are ignored.
  b.takes[walk].models[0].children.push_back(
      Rec("Channel", {Text("Visibility")}, {Rec("Default", {F64(1)})}));
  AddChannel(b, run, knee, "S", "W", {.defaultValue = 3});
  // Names the second take, so that the EvaluationStack check can tell "the first take" from "the
  // current take".
  b.currentTake = "run";
  const Scene scene = Load6(b);

  ASSERT_EQ(scene.stacks.size(), 2u);
  EXPECT_EQ(ObjectName(scene, scene.stacks[0].object), "walk");
  EXPECT_EQ(ObjectName(scene, scene.stacks[1].object), "run");
  EXPECT_EQ(EvaluationStack(scene), 0);  // take 0's, whatever "Current" says
  EXPECT_EQ(scene.stacks[0].localStart, kSecond);
  EXPECT_EQ(scene.stacks[0].localStop, 2 * kSecond);

  ASSERT_EQ(scene.stacks[0].layers.size(), 1u);
  const AnimLayer& layer = scene.layers[scene.stacks[0].layers[0]];
  EXPECT_EQ(layer.weight, 100);
  // Only the hip's rotation and the knee's translation remain; the channels of the missing model
  // and "Visibility" add nothing.
  ASSERT_EQ(layer.curveNodes.size(), 2u);
  const AnimCurveNode& rotation = scene.curveNodes[layer.curveNodes[0]];
  EXPECT_EQ(ObjectName(scene, rotation.target), "hip");
  EXPECT_EQ(rotation.targetProperty, "Lcl Rotation");
  // X and Z share one curve node. Y was not written, so it gets no channel, and Z follows X
  // directly at index 1.
  ASSERT_EQ(rotation.channels.size(), 2u);
  EXPECT_EQ(rotation.channels[0].name, "d|X");
  ASSERT_GE(rotation.channels[0].curve, 0);
  const AnimCurve& curve = scene.curves[rotation.channels[0].curve].curve;
  EXPECT_EQ(curve.times, (std::vector<int64_t>{0, kSecond}));
  EXPECT_EQ(curve.values, (std::vector<float>{0, 90}));
  EXPECT_EQ(rotation.channels[1].name, "d|Z");
  EXPECT_EQ(rotation.channels[1].value, 7);
  // -1 means that no curve drives the channel, which then keeps its constant value of 7.
  EXPECT_EQ(rotation.channels[1].curve, -1);
  const AnimCurveNode& translation = scene.curveNodes[layer.curveNodes[1]];
  EXPECT_EQ(ObjectName(scene, translation.target), "knee");
  EXPECT_EQ(translation.targetProperty, "Lcl Translation");

  // scene.layers holds the layers of all stacks, so the index has to come from the stack itself.
  const AnimLayer& runLayer = scene.layers[scene.stacks[1].layers[0]];
  ASSERT_EQ(runLayer.curveNodes.size(), 1u);
  const AnimCurveNode& scaling = scene.curveNodes[runLayer.curveNodes[0]];
  EXPECT_EQ(scaling.targetProperty, "Lcl Scaling");
  // The "W" channel was written to the same property, so a single channel here shows that it was
  // ignored.
  ASSERT_EQ(scaling.channels.size(), 1u);
  EXPECT_EQ(scaling.channels[0].value, 2);
}

// What a component channel's key list gives: a damaged list keeps the keys before the damage.
TEST_P(Version6Scene, KeyListsKeepTheKeysBeforeTheirDamage) {
  // The three key forms differ in length: "L" ends the key, "C" is followed by a slope letter, and
  // "U" by a slope letter, two numbers and a weight letter.
  const std::vector<std::string> three = {"0,0,L", "1000,1,C,s", "2000,2,U,s,0.5,-1,n"};
  struct Row {
    const char* what;
    ChannelSpec spec;
    // The times of the keys that survive; an empty list means that no curve is made at all.
    std::vector<int64_t> times;
    double value = 0;  // the channel's value where no curve drives it
  };
  // Damage costs the damaged key and every key after it: with an unknown mode in the second key
  // only time 0 remains, although the third is well formed. A count limits the list but cannot
  // extend it, so 1 keeps one key and 9 keeps the three there are. A keyCount of -2 leaves the
  // count out, while -7 is a negative count and gives no keys.
  const std::vector<Row> rows = {
      {"whole", {.keys = three}, {0, 1000, 2000}},
      {"ends early", {.keys = {"0,0,L", "1000,1,U,s,0.5", "2000,2,L"}, .keyCount = -2}, {0}},
      {"ends after a time", {.keys = {"0,0,L", "1000"}, .keyCount = -2}, {0}},
      {"unknown mode", {.keys = {"0,0,L", "1000,1,X", "2000,2,L"}}, {0}},
      {"unknown slope letter", {.keys = {"0,0,U,q,0,0,n"}}, {}},
      {"unknown weight letter", {.keys = {"0,0,L", "1000,1,U,s,0,0,z"}}, {0}},
      {"number for a letter", {.keys = {"0,0,C,5", "1000,1,L"}}, {}},
      {"count below the list", {.keys = three, .keyCount = 1}, {0}},
      {"count above the list", {.keys = three, .keyCount = 9}, {0, 1000, 2000}},
      {"no count", {.keys = three, .keyCount = -2}, {0, 1000, 2000}},
      {"negative count", {.keys = three, .keyCount = -7}, {}},
      {"key version 4003", {.keys = three, .keyVersion = 4003}, {0, 1000, 2000}},
      {"key version 4004", {.keys = three, .keyVersion = 4004}, {0, 1000, 2000}},
      {"unknown key version", {.keys = three, .keyVersion = 4002}, {}},
      {"default not a number",
       {.writeDefault = false, .extra = {Rec("Default", {Text("x")})}},
       {},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SceneBuilder6 b;
    const std::string node = AddNode(b, "node");
    AddChannel(b, AddTake(b, "take", 0, kSecond), node, "T", "X", row.spec);
    const Scene scene = Load6(b);
    // The curve node and its channel exist even when no key survives, so the lookup below holds
    // for every row.
    ASSERT_EQ(scene.curveNodes.size(), 1u);
    const CurveChannel& channel = scene.curveNodes[0].channels.at(0);
    if (row.times.empty()) {
      EXPECT_EQ(channel.curve, -1);
      EXPECT_EQ(channel.value, row.value);
    } else {
      ASSERT_GE(channel.curve, 0);
      const AnimCurve& curve = scene.curves[channel.curve].curve;
      EXPECT_EQ(curve.times, row.times);
      // Values and attributes run parallel to times, so a cut list must shorten all three alike.
      EXPECT_EQ(curve.values.size(), row.times.size());
      EXPECT_EQ(curve.keyAttribute.size(), row.times.size());
    }
  }
}

TEST_P(Version6Scene, ExtrapolationsAreReadAsForVersion7Curves) {
  SceneBuilder6 b;
  const std::string node = AddNode(b, "node");
  ChannelSpec spec{.keys = {"0,0,L", "1000,1,L"}};
  // Each side gets its own type and repetition, so swapping the two would show. The -1 checks that
  // a negative repetition is kept as written.
  spec.extra = {
      Rec("Pre-Extrapolation", {}, {Rec("Type", {Char('M')}), Rec("Repetition", {I32(3)})}),
      Rec("Post-Extrapolation", {}, {Rec("Type", {Char('A')}), Rec("Repetition", {I32(-1)})})};
  AddChannel(b, AddTake(b, "take", 0, kSecond), node, "R", "Y", spec);
  const Scene scene = Load6(b);
  ASSERT_EQ(scene.curves.size(), 1u);
  const AnimCurve& curve = scene.curves[0].curve;
  EXPECT_EQ(curve.pre.type, 'M');
  EXPECT_EQ(curve.pre.repetition, 3);
  EXPECT_EQ(curve.post.type, 'A');
  EXPECT_EQ(curve.post.repetition, -1);
}

// Damaged files read with the fallbacks: a link naming nothing is skipped, the first object of a
// name keeps it, a link that would make a cycle is dropped, short number lists keep whole entries.
TEST_P(Version6Scene, DamagedObjectsAndLinksTakeTheirFallbacks) {
  struct Row {
    const char* what;
    // Runs on a builder that already holds the models "a" and "b", each linked to the root, and
    // spoils it before loading.
    std::function<void(SceneBuilder6&)> damage;
    std::function<void(const Scene&)> expect;
  };
  const std::vector<Row> rows = {
      {"a link naming an object that does not exist",
       [](SceneBuilder6& b) {
         // A link names the child first and the parent second. These three miss on the source, on
         // the destination and on the property, and each must be skipped whole.
         Connect6(b, {"OO", "Model::ghost", "Model::a"});
         Connect6(b, {"OO", "Model::b", "Model::ghost"});
         Connect6(b, {"OP", "Model::b", "Model::a", "No Such Property"});
       },
       [](const Scene& scene) {
         EXPECT_EQ(scene.nodes[NodeNamed(scene, "b")].parent, 0);
         EXPECT_EQ(scene.connections.size(), 2u);  // the two made by AddNode
       }},
      {"two objects of one full name",
       [](SceneBuilder6& b) {
         // A second "a", this time under "b". Its parent link names "Model::a", which means the
         // first "a", and that one already has the root as its parent.
         AddNode(b, "a", "Mesh", {}, "Model::b");
         AddMesh(b, "Model::a", Quad());  // into the first "Model::a"
         AddMaterial(b, "m", "Model::a");
         AddMaterial(b, "m", "Model::b");
       },
       [](const Scene& scene) {
         // The later model stays, unnamed: its link went to the first, which keeps its parent.
         EXPECT_EQ(std::count_if(scene.objects.begin(), scene.objects.end(),
                                 [](const SceneObject& o) { return o.name == "a"; }),
                   4);  // two nodes and their two attributes
         EXPECT_EQ(scene.nodes[NodeNamed(scene, "a")].parent, 0);
         // Both AddMaterial calls use the name "m", yet one material results, and both nodes link
         // to it.
         EXPECT_EQ(scene.materials.size(), 1u);
         EXPECT_EQ(scene.nodes[NodeNamed(scene, "a")].materials.size(), 1u);
         EXPECT_EQ(scene.nodes[NodeNamed(scene, "b")].materials.size(), 1u);
       }},
      {"a parent cycle",
       [](SceneBuilder6& b) {
         // Removes the root links made by AddNode; with them in place both models would already
         // have a parent, and the two links below could not form the cycle.
         b.connections.clear();
         Connect6(b, {"OO", "Model::a", "Model::b"});
         Connect6(b, {"OO", "Model::b", "Model::a"});
       },
       [](const Scene& scene) {
         EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "a")].parent), "b");
         // The first link made "b" the parent of "a", so the second would close the cycle and is
         // dropped. With its root link gone too, "b" ends with no parent, -1, and not with the
         // root, 0.
         EXPECT_EQ(scene.nodes[NodeNamed(scene, "b")].parent, -1);
       }},
      {"number lists whose length is no multiple of their stride",
       [](SceneBuilder6& b) {
         MeshSpec spec = Quad();
         spec.vertices.resize(10);  // three points and one number
         spec.normals.resize(17);   // five normals and two numbers
         spec.uvs.resize(7);        // three pairs and one number
         AddMesh(b, "Model::a", spec);
         // One weight for three indices: the missing weights are filled with zeros, giving {1, 0,
         // 0}, so the two lists stay equally long.
         ClusterSpec cluster{.indices = {0, 1, 2}, .weights = {1}};
         const std::string skin = AddSkin(b, "Model::a");
         // Has to be the last object added, because the edit below reaches the cluster through
         // objects.back() and its TransformLink through the last child.
         AddCluster(b, skin, "Model::b", cluster);
         // TransformLink: ten numbers of sixteen.
         b.objects.back().children.back().values.at(0).reals.resize(10);
       },
       [](const Scene& scene) {
         const SceneMesh& m = scene.meshes.at(0);
         EXPECT_EQ(ControlPointCount(m.mesh), 3);
         EXPECT_EQ(FirstNormalElement(m.mesh)->singles.size(), 5u * 3);
         EXPECT_EQ(FirstUvElement(m.mesh)->direct.size(), 3u * 2);
         const Cluster& c = scene.clusters.at(0).cluster;
         EXPECT_EQ(c.weights, (std::vector<double>{1, 0, 0}));
         // Elements 0 to 9 were kept, so (0, 0) is still the written 1, while (2, 2) is element
         // 10, the first one missing.
         EXPECT_EQ(c.transformLink(0, 0), 1);
         EXPECT_EQ(c.transformLink(2, 2), 0);  // completed with zeros
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SceneBuilder6 b;
    AddNode(b, "a", "Mesh");
    AddNode(b, "b", "Null");
    // Damage comes after both models are added, since the rows refer to them by name and one row
    // clears their links.
    row.damage(b);
    row.expect(Load6(b));
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, Version6Scene, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
