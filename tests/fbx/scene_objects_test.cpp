// Scene objects: the sections, the object types read, identifiers, links and what the conversion
// asks of them (a mesh's node, skins and clusters, a node's parent and materials).
#include <gtest/gtest.h>

#include "fbx/scene/scene.h"
#include "fbx/scene_test_helpers.h"

namespace fbxbake::detail::testing {
namespace {

// The container is the test parameter: each TEST_P below runs once per value of kBothContainers,
// and Ascii() tells a body which one it is in where records are built by hand.
class SceneObjects : public SceneTest {};

TEST_P(SceneObjects, SkinnedMeshAnswersTheConversionsQueries) {
  SceneBuilder b;
  int64_t hip = AddNode(b, "hip", "LimbNode");
  int64_t knee = AddNode(b, "knee", "LimbNode", {}, hip);
  int64_t body = AddNode(b, "body", "Mesh");
  int64_t mesh = AddMesh(b, body, Quad());
  AddMaterial(b, "skin", body);
  int64_t skin = AddSkin(b, mesh);
  // The two clusters overlap at control point 3: knee and hip each give it 0.5, so its weights add
  // up to 1. Points 0 and 1 belong to hip alone and point 2 to knee alone.
  ClusterSpec kneeCluster{.indices = {2, 3}, .weights = {1, 0.5}};
  // Of the 16 matrix values, 12 to 14 hold the translation, so this moves the bind position of
  // knee by 2 along y.
  kneeCluster.transformLink[13] = 2;
  AddCluster(b, skin, knee, kneeCluster);
  AddCluster(b, skin, hip, {.indices = {0, 1, 3}, .weights = {1, 1, 0.5}});
  Scene scene = Load(b);
  // A fatal assertion inside a helper only returns from that helper. The wrapper ends this test as
  // well, before meshes[0] is indexed on a scene that failed the check.
  ASSERT_NO_FATAL_FAILURE(ExpectSkinnedQuadScene(scene));

  const SceneMesh& m = scene.meshes[0];
  EXPECT_EQ(ControlPointCount(m.mesh), 4);
  EXPECT_EQ(PolygonVertex(m.mesh, 1, 2), 3);
  // Polygon 1 is a triangle with corners 0 to 2, so asking for corner 3 gives -1 rather than a
  // corner of another polygon.
  EXPECT_EQ(PolygonVertex(m.mesh, 1, 3), -1);
  const Node& bodyNode = scene.nodes[m.node];
  ASSERT_EQ(bodyNode.materials.size(), 1u);
  EXPECT_EQ(ObjectName(scene, scene.materials[bodyNode.materials[0]].object), "skin");
  // Node 0 is the root, and body was added without a parent argument.
  EXPECT_EQ(bodyNode.parent, 0);
}

// A plain TEST has no container parameter, hence the loops over `ascii`.
TEST(SceneLoad, RefusesOldVersionsAndEmptyDocuments) {
  SceneBuilder b;
  AddNode(b, "node");
  std::vector<FbxRecord> records = BuildSceneRecords(b, false);
  for (bool ascii : {false, true}) {
    Scene scene;
    FbxError error;
    // Filmbox 2.7 files, the last before 3.0.
    EXPECT_FALSE(LoadRecords(records, ascii, scene, error, 2001));
    EXPECT_EQ(error.status, FbxStatus::UnsupportedVersion);
    EXPECT_EQ(error.message, "FBX version 2.0.1 is not supported (versions 3.0 to 7.x are)");
  }

  b.documentCount = 0;
  for (bool ascii : {false, true}) {
    Scene scene;
    FbxError error;
    EXPECT_FALSE(LoadRecords(BuildSceneRecords(b, ascii), ascii, scene, error));
    EXPECT_EQ(error.status, FbxStatus::Corrupted);
    EXPECT_EQ(error.message, "the FBX file is damaged: it holds no document");
  }

  // Without "Documents" at all the scene still loads.
  records = BuildSceneRecords(b, false);
  // documentCount is still 0 here, so what differs from the refused file is the missing record
  // itself: a stated count of zero counts as damage, no statement at all does not.
  std::erase_if(records, [](const FbxRecord& r) { return r.name == "Documents"; });
  Scene scene = LoadOk(records, false);
  EXPECT_NE(ObjectNamed(scene, "node"), -1);
}

TEST_P(SceneObjects, ObjectsAreReadByDeclaredTypeInTypeOrder) {
  SceneBuilder b;
  int64_t node = AddNode(b, "node", "Mesh");
  AddMesh(b, node, Quad(), "first");
  AddMesh(b, node, Quad(), "second");
  AddMaterial(b, "undeclared", node);
  AddObject(b, "Model", "Model", "no block", "Null", {});
  // A Model record without a nested block is not registered, which is why nodes.size() below is 2:
  // the root and "node".
  b.objects.back().block = false;
  AddObject(b, "SceneInfo", "SceneInfo", "info", "UserData", {});
  // Group names ignore case, so both spellings lead to the same Geometry records. Reading the
  // group once per spelling would list four meshes instead of two.
  b.declaredTypes = {"Geometry", "GEOMETRY"};  // one group, read once
  std::vector<FbxRecord> records = BuildSceneRecords(b, Ascii());
  // Only the declaration goes; the material record and its link stay in the file. An undeclared
  // type is not read, so the link then has no object to attach and the node ends up without
  // materials.
  std::erase_if(TopRecord(records, "Definitions").children, [](const FbxRecord& r) {
    return !r.values.empty() && r.values[0].bytes == "Material";
  });
  Scene scene = LoadOk(records, Ascii());

  EXPECT_EQ(ObjectNamed(scene, "undeclared"), -1);
  EXPECT_EQ(ObjectNamed(scene, "no block"), -1);
  EXPECT_EQ(ObjectNamed(scene, "info"), -1);
  EXPECT_TRUE(scene.nodes[NodeNamed(scene, "node")].materials.empty());
  // "Geometry" is written first but "Model" is read first; within a type, file order.
  ASSERT_EQ(scene.meshes.size(), 2u);
  EXPECT_EQ(ObjectName(scene, scene.meshes[0].object), "first");
  EXPECT_EQ(scene.nodes.size(), 2u);
  EXPECT_LT(ObjectNamed(scene, "node"), ObjectNamed(scene, "first"));
  EXPECT_EQ(scene.objects[0].name, "RootNode");
}

TEST_P(SceneObjects, LinksToMissingObjectsAreDroppedAndRepeatsMadeOnce) {
  SceneBuilder b;
  int64_t node = AddNode(b, "node", "Mesh");
  int64_t mesh = AddMesh(b, node, Quad());
  int64_t material = AddMaterial(b, "red", node);
  Connect(b, material, node);  // a material may be listed twice
  Connect(b, mesh, node);      // anything else is linked once
  // An unknown identifier is tried on both ends, first as the source and then as the destination.
  Connect(b, 987654321, node);
  Connect(b, mesh, 987654321);
  // A link to a property the node lacks is dropped, not turned into a plain object link: the node
  // keeps one attribute, and the loop at the end finds no ObjectProperty connection.
  ConnectToProperty(b, mesh, node, "No Such Property");
  int64_t skin = AddSkin(b, mesh);
  Connect(b, skin, mesh);
  Scene scene = Load(b);

  const Node& n = scene.nodes[NodeNamed(scene, "node")];
  EXPECT_EQ(n.materials.size(), 2u);
  EXPECT_EQ(n.attributes.size(), 1u);
  EXPECT_EQ(scene.meshes[0].skins.size(), 1u);
  for (const Connection& c : scene.connections) {
    EXPECT_NE(c.kind, LinkKind::ObjectProperty);
  }
}

TEST_P(SceneObjects, DuplicateIdentifiersKeepTheFirstRegistration) {
  SceneBuilder b;
  int64_t node = AddNode(b, "node", "Mesh");
  int64_t first = AddMesh(b, node, Quad(), "first");
  AddMesh(b, 0, Quad(), "second");
  // The first value of an object record is its identifier, so this gives "second" the number
  // already used by "first".
  b.objects.back().values[0] = I64(first);
  int64_t material = AddMaterial(b, "lambert1", node);
  AddMaterial(b, "lambert2", 0);
  b.objects.back().values[0] = I64(material);
  Scene scene = Load(b);

  ASSERT_EQ(scene.meshes.size(), 2u);  // both listed ...
  EXPECT_EQ(NodeName(scene, scene.meshes[0].node), "node");
  EXPECT_EQ(scene.meshes[1].node, -1);    // ... only the first can be linked
  EXPECT_EQ(scene.materials.size(), 1u);  // a material whose identifier is taken is skipped
  // Looking up the shared identifier gives the object registered first, although both meshes are
  // listed.
  EXPECT_EQ(FindObjectById(scene, first), ObjectNamed(scene, "first"));
}

TEST_P(SceneObjects, NodeLinksNeverFormACycle) {
  SceneBuilder b;
  int64_t a = AddNode(b, "a");
  int64_t c = AddNode(b, "c", "Null", {}, a);
  int64_t d = AddNode(b, "d", "Null", {}, c);
  // No object has this parent identifier, so the link is dropped and "self" is still free to take
  // a parent from the links added below.
  int64_t self = AddNode(b, "self", "Null", {}, 987654321);
  // Links are taken in file order and name the child before the parent. Connect would append this
  // one; it has to precede the links AddNode wrote so that "a" goes under "d" first.
  b.connections.insert(b.connections.begin(), Rec("C", {Text("OO"), I64(a), I64(d)}));
  Connect(b, self, self);
  Connect(b, self, c);  // the first usable link wins
  Connect(b, self, a);
  Connect(b, 0, a);  // the root takes no parent
  Scene scene = Load(b);

  // "a" under "d" came first, so "d" under "c" under "a" closes the cycle at its last link.
  EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "a")].parent), "d");
  EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "c")].parent), "a");
  // The refused link is not replaced by one to the root: "d" keeps -1 and heads the chain d, a, c.
  EXPECT_EQ(scene.nodes[NodeNamed(scene, "d")].parent, -1);
  EXPECT_EQ(NodeName(scene, scene.nodes[NodeNamed(scene, "self")].parent), "c");
  EXPECT_EQ(scene.nodes[0].parent, -1);
  // A walk up without a cycle meets each node at most once, so it takes no more steps than there
  // are nodes. The assertion also ends the loop if a cycle does exist, where it would otherwise
  // run forever.
  for (size_t i = 0; i < scene.nodes.size(); ++i) {
    int32_t steps = 0;
    for (int32_t n = static_cast<int32_t>(i); n >= 0; n = scene.nodes[n].parent) {
      ASSERT_LE(++steps, static_cast<int32_t>(scene.nodes.size()));
    }
  }
}

TEST_P(SceneObjects, MaterialsWithACgfxImplementation) {
  SceneBuilder b;
  int64_t node = AddNode(b, "node", "Mesh");
  AddImplementation(b, AddMaterial(b, "cgfx", node), "CGFX");
  AddImplementation(b, AddMaterial(b, "hlsl", node), "HLSL");
  AddMaterial(b, "plain", node);
  Scene scene = Load(b);
  ASSERT_EQ(scene.materials.size(), 3u);
  EXPECT_TRUE(MaterialHasCgfxImplementation(scene, IndexOf(scene, "cgfx")));
  EXPECT_FALSE(MaterialHasCgfxImplementation(scene, IndexOf(scene, "hlsl")));
  EXPECT_FALSE(MaterialHasCgfxImplementation(scene, IndexOf(scene, "plain")));
  // The scene has three materials, and an index past them answers false.
  EXPECT_FALSE(MaterialHasCgfxImplementation(scene, 99));
}

TEST_P(SceneObjects, OldJointsUnderOrdinaryParentsComposePlainly) {
  SceneBuilder b;
  // The stored value 2 reads as InheritType::Rrs, so a node that shows RSrs below had its type
  // changed while loading.
  auto rrs = [] { return std::vector<FbxRecord>{P("InheritType", "enum", "", "", {I32(2)})}; };
  int64_t group = AddNode(b, "group", "Null", rrs());
  int64_t oldJoint = AddNode(b, "oldJoint", "LimbNode", rrs(), group);
  AddNode(b, "oldChild", "LimbNode", rrs(), oldJoint);
  AddNode(b, "newJoint", "LimbNode", rrs(), group);
  for (FbxRecord& object : b.objects) {
    // Every model but newJoint gets version 231. The replacement relies on the Version record
    // being the first child of a Model.
    if (object.name != "Model" || object.values[1].bytes == "Model::newJoint") continue;
    object.children[0] = Rec("Version", {I32(231)});
  }
  Scene scene = Load(b);
  auto inherit = [&](const char* name) {
    return scene.nodes[NodeNamed(scene, name)].transform.inheritType;
  };
  // All three conditions hold here: an old version, a joint, and a parent that is not a joint.
  // Each of the other nodes fails one of them and keeps Rrs.
  EXPECT_EQ(inherit("oldJoint"), InheritType::RSrs);
  EXPECT_EQ(inherit("oldChild"), InheritType::Rrs);  // its parent is a joint
  EXPECT_EQ(inherit("newJoint"), InheritType::Rrs);  // a current file
  EXPECT_EQ(inherit("group"), InheritType::Rrs);     // not a joint
}

TEST_P(SceneObjects, PoseEntriesNameNodes) {
  SceneBuilder b;
  int64_t node = AddNode(b, "node");
  auto entry = [](int64_t id) {
    return Rec("PoseNode", {},
               {Rec("Node", {I64(id)}), Rec("Matrix", {F64Array(std::vector<double>(16, 1))})});
  };
  // The stated count of 3 does not decide the result: two entries name no object, and one is left.
  AddObject(b, "Pose", "Pose", "bind", "BindPose",
            {Rec("Type", {Text("BindPose")}), Rec("NbPoseNodes", {I32(3)}), entry(node),
             entry(987654321), entry(-1)});
  AddObject(b, "Pose", "Pose", "other", "SomethingElse", {});
  Scene scene = Load(b);
  ASSERT_EQ(scene.poses.size(), 1u);
  EXPECT_EQ(scene.poses[0].nodes, (std::vector<int32_t>{NodeNamed(scene, "node")}));
  // An entry goes together with its node, so both lists have length 1 and the same position still
  // refers to the same entry.
  EXPECT_EQ(scene.poses[0].pose.entries.size(), 1u);
  EXPECT_EQ(ObjectNamed(scene, "other"), -1);
}

TEST_P(SceneObjects, InconsistentObjectsLoadWithDefaults) {
  SceneBuilder b;
  int64_t node = AddNode(b, "node", "Mesh");
  int64_t empty = AddMesh(b, node, {}, "empty");
  int64_t skin = AddSkin(b, empty);
  // None of the three indices fits a mesh without control points, there is one weight for three
  // indices, and no bone is given. Loading pads the weights to {1, 0, 0} and leaves the link at
  // -1.
  AddCluster(b, skin, 0, {.indices = {5, -7, 1 << 30}, .weights = {1}});
  MeshSpec shortArrays = Quad();
  shortArrays.normalReference = "IndexToDirect";
  shortArrays.normalIndex = {0, 1000000, -5};
  shortArrays.uvIndex = {7};
  AddMesh(b, node, shortArrays, "short");
  AddObject(b, "NodeAttribute", "NodeAttribute", "zero", "Null", {});
  // Zero is no usable identifier for an object in the file, so this attribute is not registered.
  b.objects.back().values[0] = I64(0);
  Scene scene = Load(b);

  const SceneCluster& cluster = scene.clusters[0];
  EXPECT_EQ(cluster.link, -1);
  EXPECT_EQ(cluster.cluster.weights, (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(ControlPointCount(scene.meshes[0].mesh), 0);
  EXPECT_EQ(ControlPoint(scene.meshes[0].mesh, 5), (std::array<double, 4>{0, 0, 0, 0}));
  const LayerElement* normals = FirstNormalElement(scene.meshes[1].mesh);
  ASSERT_NE(normals, nullptr);
  // The index list has three entries, so position 5 lies past its end and falls back to 0.
  EXPECT_EQ(ElementIndex(*normals, 5), 0);
  // Position 1 holds 1000000, far beyond the stored normals, and the value comes back as zeros.
  EXPECT_EQ(ElementValue(*normals, ElementIndex(*normals, 1)), (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(ObjectNamed(scene, "zero"), -1);
}

INSTANTIATE_TEST_SUITE_P(Containers, SceneObjects, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
