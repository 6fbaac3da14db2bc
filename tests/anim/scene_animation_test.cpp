// The scene's animation through real scenes: bone matrices from bind matrices, geometric offsets
// and animated bones; the stack and layers that drive the nodes; inherit types down a hierarchy;
// and hierarchies deep enough to show repeated or recursive evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "anim/anim.h"
#include "fbx/scene/scene.h"
#include "support/load_built_scene.h"
#include "support/scene_builder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

// The flag word for linear keys. The sliding tests need it so that values 0 to 60 over one second
// give x equal to the frame number.
constexpr int64_t kLinear = 0x4;

using Matrix = std::array<double, 16>;

// The translation sits in values 12 to 14, the same places that the tests read as (3, 0) and (3,
// 1) on a global transform and as [12] and [13] on a bone matrix.
Matrix TranslationBy(double x, double y, double z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

Scene Load(const SceneBuilder& b, bool ascii = false) { return LoadBuiltScene(b, ascii); }

int32_t NodeNamed(const Scene& scene, std::string_view name) {
  for (size_t n = 0; n < scene.nodes.size(); ++n) {
    if (NodeName(scene, static_cast<int32_t>(n)) == name) return static_cast<int32_t>(n);
  }
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded and the caller goes on with -1.
  ADD_FAILURE() << "no node " << name;
  return -1;
}

// The bone matrices of scene mesh `mesh` at `time`.
std::vector<BoneMatrix> BonesAt(const Scene& scene, int32_t mesh, int64_t time) {
  // Binding and frame are made afresh on each call, so nothing evaluated at one time can reach the
  // next. Tests about reuse between frames keep their own FrameTransforms instead.
  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  BeginFrame(frame, scene, time);
  std::vector<BoneMatrix> bones;
  ComputeBoneMatrices(scene, animation, frame, mesh, bones);
  return bones;
}

// The global transform of the node named `name` at `time`.
Matrix4 GlobalAt(const Scene& scene, std::string_view name, int64_t time) {
  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  BeginFrame(frame, scene, time);
  return GlobalTransformAt(scene, animation, frame, NodeNamed(scene, name));
}

void ExpectBone(const BoneMatrix& actual, const Matrix& expected, float tolerance = 0) {
  for (size_t v = 0; v < 16; ++v) {
    // With the default tolerance of 0 this demands equal floats, though -0 still passes for +0.
    // The expected value is narrowed to float first because bone matrices hold floats.
    EXPECT_NEAR(actual[v], static_cast<float>(expected[v]), tolerance) << "value " << v;
  }
}

// The file's "Transform" for a mesh bind matrix: the reader takes the mesh's bind matrix to be
// "TransformLink" × "Transform".
Matrix FileTransform(const Matrix& meshBind, const Matrix& boneBind) {
  // Solving mesh bind = link × transform for the transform gives inverse(link) × mesh bind. With
  // the mesh at the origin and the bone bound at (0, 1, 0), the file's matrix moves by (0, -1, 0).
  // The bone's bind matrix must therefore be invertible.
  return Multiply(Inverse(Matrix4{boneBind}), Matrix4{meshBind}).values;
}

// The last corner of a polygon is stored as its bitwise complement, so -3 is ~2 and closes the
// triangle 0, 1, 2.
const MeshSpec kTriangle = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, -3}};

// A mesh on node "body" (with `bodyProperties`) skinned to bone "bone" (with `boneProperties`)
// by one cluster.
SceneBuilder SkinnedBone(const ClusterSpec& cluster, std::vector<FbxRecord> boneProperties,
                         std::vector<FbxRecord> bodyProperties = {}) {
  // The builder is returned without being loaded. It holds one mesh with one cluster, which is why
  // the caller asks for mesh 0 and expects a single matrix.
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode", std::move(boneProperties));
  const int64_t body = AddNode(b, "body", "Mesh", std::move(bodyProperties));
  const int64_t skin = AddSkin(b, AddMesh(b, body, kTriangle));
  AddCluster(b, skin, bone, cluster);
  return b;
}

TEST(BoneMatrixTest, BindMatricesGeometricOffsetAndBoneNow) {
  const Matrix turnedAndMoved =
      FromTranslationRotationScaling({1, 2, 3}, {0, 0, 90}, {1, 1, 1}).values;
  // Each expected matrix is bone now × inverse bone bind × mesh bind × geometric offset. In the
  // second row the bone stands at its bind position, so the first two cancel and (0, 0, 2) plus
  // (0, 0, 5) leaves (0, 0, 7). Pure translations come out exact; the turned row needs a small
  // tolerance for rounding.
  struct Row {
    const char* what;
    Matrix meshBind;
    Matrix boneBind;
    std::vector<double> boneTranslation;
    std::vector<double> geometricTranslation;
    Matrix expected;
    float tolerance;
  } rows[] = {
      {"a bone moved from (0, 1, 0) to (0, 3, 0) moves the mesh by (0, 2, 0)",
       TranslationBy(0, 0, 0),
       TranslationBy(0, 1, 0),
       {0, 3, 0},
       {0, 0, 0},
       TranslationBy(0, 2, 0),
       0},
      {"a bone at its bind pose keeps the mesh's bind placement and its geometric offset",
       TranslationBy(0, 0, 2),
       TranslationBy(0, 1, 0),
       {0, 1, 0},
       {0, 0, 5},
       TranslationBy(0, 0, 7),
       0},
      {"a bone at its bind pose gives the mesh's bind matrix, not the identity",
       turnedAndMoved,
       TranslationBy(4, 5, 6),
       {4, 5, 6},
       {0, 0, 0},
       turnedAndMoved,
       1e-6f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SceneBuilder b =
        SkinnedBone({.indices = {0, 1, 2},
                     .weights = {1, 1, 1},
                     .transform = FileTransform(row.meshBind, row.boneBind),
                     .transformLink = row.boneBind},
                    {PNumbers("Lcl Translation", row.boneTranslation)},
                    {PNumbers("GeometricTranslation", row.geometricTranslation, "Vector3D", "")});
    const Scene scene = Load(b);
    const std::vector<BoneMatrix> bones = BonesAt(scene, 0, 0);
    // Fatal, because the next line indexes the first matrix.
    ASSERT_EQ(bones.size(), 1u);
    ExpectBone(bones[0], row.expected, row.tolerance);
  }
}

TEST(BoneMatrixTest, LastColumnIsAlwaysZerosAndOne) {
  // Skewed, scaled, singular and turning inputs: the fourth, eighth and twelfth values stay +0
  // (a -0 would be written as such) and the sixteenth 1.
  SceneBuilder b;
  const int64_t parent =
      AddNode(b, "parent", "LimbNode",
              {PNumbers("Lcl Scaling", {2, -0.5, 3}), PNumbers("Lcl Rotation", {10, 20, 30}),
               P("InheritType", "enum", "", "", {I32(0)})});
  const int64_t child = AddNode(
      b, "child", "LimbNode",
      {PNumbers("Lcl Translation", {-1, 2, -3}), PNumbers("PreRotation", {0, 45, 0}, "Vector3D"),
       P("RotationActive", "bool", "", "", {I32(1)}), P("RotationOrder", "enum", "", "", {I32(5)})},
      parent);
  const int64_t body = AddNode(b, "body", "Mesh",
                               {PNumbers("GeometricRotation", {0, 90, 0}, "Vector3D", ""),
                                PNumbers("GeometricScaling", {1, 2, 0.25}, "Vector3D", "")});
  const int64_t skin = AddSkin(b, AddMesh(b, body, kTriangle));
  // The fourth column holds 7, 8, 9 and 2 instead of 0, 0, 0 and 1, so a plain 4 × 4 product would
  // carry these values into the bone matrix.
  const Matrix skewed = {1, 2, 3, 7, 0, 1, 5, 8, 2, 0, 1, 9, 4, 5, 6, 2};
  // The second row is twice the first, so this matrix has no inverse. The two clusters use the
  // matrices in swapped roles, so each one serves both as transform and as link.
  const Matrix singular = {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 1, 1, 1, 1};
  AddCluster(b, skin, child, {.transform = skewed, .transformLink = singular});
  AddCluster(b, skin, parent, {.transform = singular, .transformLink = skewed});
  const int64_t layer = AddLayer(b, AddStack(b, "Take 001"));
  const int64_t rotation = AddCurveNode(b, layer, child, "Lcl Rotation");
  AddCurve(b, rotation, "d|Y", {.times = {0, kSecond}, .values = {-170, 250}});
  const Scene scene = Load(b);

  // Steps of 7 sample frames 0 to 56, all inside the one-second turn, so the child's rotation
  // differs from sample to sample.
  for (int64_t frame = 0; frame <= 60; frame += 7) {
    for (const BoneMatrix& bone : BonesAt(scene, 0, frame * kFrameDuration)) {
      for (size_t v : {3u, 7u, 11u}) {
        EXPECT_EQ(bone[v], 0.0f);
        // EXPECT_EQ takes -0 as equal to +0, so the sign has to be checked on its own.
        EXPECT_FALSE(std::signbit(bone[v])) << "value " << v;
      }
      EXPECT_EQ(bone[15], 1.0f);
    }
  }
}

TEST(BoneMatrixTest, ClusterWithoutBoneAndMeshWithoutNode) {
  // The bone-less cluster stays at its bind pose: its matrix is the mesh's bind placement. The
  // node-less mesh has no geometric offset; its moved bone moves it.
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode", {PNumbers("Lcl Translation", {0, 3, 0})});
  // An id of 0 in place of the node leaves the mesh unattached; the same value in place of the
  // bone below leaves the cluster without a link. Both show up as -1 in the loaded scene, which
  // the assertions confirm before any matrix is computed.
  const int64_t skin = AddSkin(b, AddMesh(b, 0, kTriangle));
  AddCluster(b, skin, 0,
             {.transform = FileTransform(TranslationBy(1, 2, 3), TranslationBy(0, 5, 0)),
              .transformLink = TranslationBy(0, 5, 0)});
  AddCluster(b, skin, bone,
             {.transform = FileTransform(TranslationBy(0, 0, 0), TranslationBy(0, 1, 0)),
              .transformLink = TranslationBy(0, 1, 0)});
  const Scene scene = Load(b);
  ASSERT_EQ(scene.meshes[0].node, -1);
  ASSERT_EQ(scene.clusters[0].link, -1);

  const std::vector<BoneMatrix> bones = BonesAt(scene, 0, 0);
  ASSERT_EQ(bones.size(), 2u);
  // Without a bone the link matrix stands in for the bone's current placement: the file's
  // transform is (1, -3, 3), and adding the link's (0, 5, 0) gives back (1, 2, 3). The second
  // cluster gets (0, -1, 0) plus the bone's (0, 3, 0). The matrices come in the order of the
  // clusters.
  ExpectBone(bones[0], TranslationBy(1, 2, 3));
  ExpectBone(bones[1], TranslationBy(0, 2, 0));
}

// Two different ways to have no bones: mesh 0 has no skin at all, while mesh 1 has a skin with no
// clusters. Both must give an empty list rather than a default matrix.
TEST(BoneMatrixTest, MeshWithoutSkinOrClustersGivesNoMatrices) {
  SceneBuilder b;
  AddMesh(b, AddNode(b, "plain", "Mesh"), kTriangle);
  AddSkin(b, AddMesh(b, AddNode(b, "empty skin", "Mesh"), kTriangle));
  const Scene scene = Load(b);
  EXPECT_TRUE(BonesAt(scene, 0, 0).empty());
  EXPECT_TRUE(BonesAt(scene, 1, 0).empty());
}

// ---- Which stack and layers drive the nodes --------------------------------------------------

TEST(SceneAnimationTest, StackNamedLikeTheFirstTakeThenTheActiveOneThenTheFirst) {
  // Each stack sets x to its own number, so the resulting x tells which stack was chosen, and 0.5
  // means that none was. Only the first take counts: with takes Second and Third the answer is 2,
  // and a first take that matches no stack hands the choice to the active stack.
  struct Row {
    const char* what;
    std::vector<std::string> takes;
    std::string active;
    bool stacks;
    double expectedX;
  } rows[] = {
      {"take 0 names a stack", {"Second", "Third"}, "", true, 2},
      {"take 0 wins over the active stack", {"Second"}, "Third", true, 2},
      {"no take names a stack: the active one", {"Nothing"}, "Third", true, 3},
      {"neither: the first stack read", {"Nothing"}, "Missing", true, 1},
      {"no take, no active stack: the first", {}, "", true, 1},
      {"no stack: the static transform", {"Take 001"}, "Take 001", false, 0.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SceneBuilder b;
    const int64_t node = AddNode(b, "node", "Null", {PNumbers("Lcl Translation", {0.5, 0, 0})});
    if (row.stacks) {
      const std::pair<const char*, double> stacks[] = {{"First", 1}, {"Second", 2}, {"Third", 3}};
      for (const auto& [name, x] : stacks) {
        // No curve is attached, so the curve node's own channel values drive the translation.
        AddCurveNode(b, AddLayer(b, AddStack(b, name)), node, "Lcl Translation", {x, 0, 0});
      }
    }
    for (const std::string& take : row.takes) AddTake(b, take, 0, kSecond);
    b.activeStack = row.active;
    const Scene scene = Load(b);
    EXPECT_EQ(GlobalAt(scene, "node", 0)(3, 0), row.expectedX);
  }
}

TEST(SceneAnimationTest, LayersFoldOntoTheBaseLayerByBlendModeAndWeight) {
  // The base layer gives 1 and the second layer 4. Additive at half weight is 1 + 0.5 × 4 = 3, and
  // passthrough at half weight blends to 1 + 0.5 × (4 - 1) = 2.5. A weight of 150 that was not
  // clamped would give 7. The node's static 7 must not enter any result, because the base layer
  // replaces it.
  struct Row {
    const char* what;
    int32_t blendMode;
    double weight;
    bool animates;  // whether the second layer has a curve node for the property
    double expectedX;
  } rows[] = {
      {"additive", 0, 100, true, 5},
      {"additive at half weight", 0, 50, true, 3},
      {"weight clamped to 100", 0, 150, true, 5},
      {"override", 1, 100, true, 4},
      {"passthrough at half weight", 2, 50, true, 2.5},
      {"a layer that does not animate the property", 1, 100, false, 1},
  };
  for (bool ascii : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      SceneBuilder b;
      const int64_t node = AddNode(b, "node", "Null", {PNumbers("Lcl Translation", {7, 0, 0})});
      const int64_t stack = AddStack(b, "Take 001");
      const int64_t base = AddLayer(b, stack);
      const int64_t second = AddLayer(b, stack, "Layer");
      // This relies on the layer just added being the last object in the builder, so the
      // properties must be attached before anything else is added.
      b.objects.back().children.push_back(
          Properties70({P("Weight", "Number", "", "A", {F64(row.weight)}),
                        P("BlendMode", "enum", "", "", {I32(row.blendMode)})}));
      AddCurveNode(b, base, node, "Lcl Translation", {1, 0, 0});
      // The second layer's curve drives x to 4 while its channel value says otherwise.
      const int64_t curveNode =
          AddCurveNode(b, second, row.animates ? node : 0, "Lcl Translation", {-9, 0, 0});
      AddCurve(b, curveNode, "d|X", {.times = {0}, .values = {4}});
      const Scene scene = Load(b, ascii);
      // The only key is at time 0 and the sample is a second later, so the curve's last value has
      // to hold.
      EXPECT_DOUBLE_EQ(GlobalAt(scene, "node", kSecond)(3, 0), row.expectedX);
    }
  }
}

TEST(SceneAnimationTest, EveryLayerOfALongStackCounts) {
  // 70 additive layers, each adding 1 to x.
  SceneBuilder b;
  const int64_t node = AddNode(b, "node", "Null");
  const int64_t stack = AddStack(b, "Take 001");
  for (int l = 0; l < 70; ++l) {
    AddCurveNode(b, AddLayer(b, stack, "layer" + std::to_string(l)), node, "Lcl Translation",
                 {1, 0, 0});
  }
  const Scene scene = Load(b);
  // The static x is 0 and the layers add up one by one, so a single dropped layer would already
  // give 69. Sums of small whole numbers are exact in double precision, which allows exact
  // equality here.
  EXPECT_EQ(GlobalAt(scene, "node", 0)(3, 0), 70);
}

// ---- Hierarchies -----------------------------------------------------------------------------

TEST(SceneAnimationTest, InheritTypesDownThreeLevels) {
  // parent: scaling (2, 1, 1); child: InheritType under test, translation (1, 0, 0), a quarter
  // turn about z; grandchild: InheritType under test, translation (1, 0, 0). Rows: the
  // grandchild's origin and the images of its x and y axes.
  struct Row {
    const char* what;
    // As the rows show, 0 is RrSs, 1 is RSrs and 2 is Rrs.
    int32_t childType;
    int32_t grandchildType;
    Vec3 origin, xAxis, yAxis;
  } rows[] = {
      {"plain composition shears the turned child", 1, 1, {2, 1, 0}, {0, 1, 0}, {-2, 0, 0}},
      {"RrSs scales after the child's turn", 0, 1, {2, 2, 0}, {0, 2, 0}, {-1, 0, 0}},
      {"Rrs leaves out the parent's scaling", 2, 1, {2, 1, 0}, {0, 1, 0}, {-1, 0, 0}},
      {"RrSs twice", 0, 0, {2, 2, 0}, {0, 2, 0}, {-1, 0, 0}},
      {"Rrs under RrSs keeps the scale that reached its parent",
       0,
       2,
       {2, 2, 0},
       {0, 2, 0},
       {-1, 0, 0}},
  };
  // The second row traced: the child's origin lands at (2, 0, 0). The grandchild's offset (1, 0,
  // 0) is stretched to (2, 0, 0) in the child's own axes and turned to (0, 2, 0), which puts its
  // origin at (2, 2, 0). In the last row the grandchild leaves out only the child's own scale,
  // which is 1, so the 2 from the top node still applies.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SceneBuilder b;
    const int64_t parent =
        AddNode(b, "parent", "Null",
                {PNumbers("Lcl Scaling", {2, 1, 1}), P("InheritType", "enum", "", "", {I32(1)})});
    const int64_t child =
        AddNode(b, "child", "Null",
                {PNumbers("Lcl Translation", {1, 0, 0}), PNumbers("Lcl Rotation", {0, 0, 90}),
                 P("InheritType", "enum", "", "", {I32(row.childType)})},
                parent);
    AddNode(b, "grandchild", "Null",
            {PNumbers("Lcl Translation", {1, 0, 0}),
             P("InheritType", "enum", "", "", {I32(row.grandchildType)})},
            child);
    const Scene scene = Load(b);
    const Matrix4 m = GlobalAt(scene, "grandchild", 0);
    const Vec3 origin = TransformPoint(m, {0, 0, 0});
    const Vec3 x = TransformPoint(m, {1, 0, 0});
    const Vec3 y = TransformPoint(m, {0, 1, 0});
    // Subtracting the image of the origin removes the translation and leaves only what rotation
    // and scale do to each axis.
    const std::array<std::pair<Vec3, Vec3>, 3> checks = {
        std::pair{origin, row.origin},
        std::pair{Vec3{x.x - origin.x, x.y - origin.y, x.z - origin.z}, row.xAxis},
        std::pair{Vec3{y.x - origin.x, y.y - origin.y, y.z - origin.z}, row.yAxis}};
    for (const auto& [actual, expected] : checks) {
      EXPECT_NEAR(actual.x, expected.x, 1e-12);
      EXPECT_NEAR(actual.y, expected.y, 1e-12);
      EXPECT_NEAR(actual.z, expected.z, 1e-12);
    }
  }
}

TEST(SceneAnimationTest, StaticChildFollowsItsAnimatedParentFrameByFrame) {
  SceneBuilder b;
  const int64_t parent = AddNode(b, "parent", "Null");
  AddNode(b, "child", "Null", {PNumbers("Lcl Translation", {0, 1, 0})}, parent);
  const int64_t curveNode =
      AddCurveNode(b, AddLayer(b, AddStack(b, "Take 001")), parent, "Lcl Translation");
  AddCurve(b, curveNode, "d|X", {.times = {0, kSecond}, .values = {0, 60}, .flags = {kLinear}});
  const Scene scene = Load(b);
  const int32_t parentNode = NodeNamed(scene, "parent");
  const int32_t childNode = NodeNamed(scene, "child");

  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  // One FrameTransforms serves all the frames, so BeginFrame has to drop the previous results. The
  // frames run past the last key and then jump back to 15, which would show values kept from frame
  // 90.
  for (int64_t k : {0, 30, 60, 90, 15}) {
    SCOPED_TRACE(k);
    BeginFrame(frame, scene, k * kFrameDuration);
    // The child asked first, then its parent, then the child again: one evaluation per frame.
    const double x = static_cast<double>(std::min<int64_t>(k, 60));
    EXPECT_DOUBLE_EQ(GlobalTransformAt(scene, animation, frame, childNode)(3, 0), x);
    EXPECT_DOUBLE_EQ(GlobalTransformAt(scene, animation, frame, parentNode)(3, 0), x);
    EXPECT_DOUBLE_EQ(GlobalTransformAt(scene, animation, frame, childNode)(3, 1), 1);
  }
}

TEST(SceneAnimationTest, LongChainWithManyBonesAnimatesItsTip) {
  // 1000 nodes in a chain, each one unit above its parent, the root sliding along x; the last
  // 100 carry a cluster each. Every frame evaluates each node once, however many bones ask.
  constexpr int kDepth = 1000;
  constexpr int kBones = 100;
  SceneBuilder b;
  std::vector<int64_t> chain;
  int64_t parent = 0;
  for (int i = 0; i < kDepth; ++i) {
    parent = AddNode(b, "n" + std::to_string(i), "LimbNode",
                     {PNumbers("Lcl Translation", {0, i == 0 ? 0.0 : 1.0, 0})}, parent);
    chain.push_back(parent);
  }
  const int64_t skin = AddSkin(b, AddMesh(b, AddNode(b, "body", "Mesh"), kTriangle));
  // The clusters follow the order of the chain, so the first bone matrix belongs to node 900 and
  // the last one to node 999, the tip.
  for (int i = kDepth - kBones; i < kDepth; ++i) AddCluster(b, skin, chain[i], {});
  const int64_t curveNode =
      AddCurveNode(b, AddLayer(b, AddStack(b, "Take 001")), chain[0], "Lcl Translation");
  AddCurve(b, curveNode, "d|X", {.times = {0, kSecond}, .values = {0, 60}, .flags = {kLinear}});
  const Scene scene = Load(b);

  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  std::vector<BoneMatrix> bones;
  for (int64_t k = 0; k < 60; ++k) {
    BeginFrame(frame, scene, k * kFrameDuration);
    // Cleared so that the size check below counts the matrices of this frame alone.
    bones.clear();
    ComputeBoneMatrices(scene, animation, frame, 0, bones);
    ASSERT_EQ(bones.size(), static_cast<size_t>(kBones));
    EXPECT_FLOAT_EQ(bones.back()[12], static_cast<float>(k));
    // The root has no offset of its own, so node i stands at height i: 999 for the tip and 900 for
    // the first bone.
    EXPECT_FLOAT_EQ(bones.back()[13], static_cast<float>(kDepth - 1));
    EXPECT_FLOAT_EQ(bones.front()[13], static_cast<float>(kDepth - kBones));
  }
}

TEST(SceneAnimationTest, VeryDeepChainNeedsNoRecursion) {
  // Built directly: 100000 nodes, each one unit above its parent.
  constexpr int32_t kDepth = 100000;
  Scene scene;
  scene.nodes.resize(kDepth + 1);
  // Node 0 keeps its default transform and each later node hangs on the one before it, so node n
  // stands at height n.
  for (int32_t n = 1; n <= kDepth; ++n) {
    scene.nodes[n].parent = n - 1;
    scene.nodes[n].transform.translation = {0, 1, 0};
  }
  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  BeginFrame(frame, scene, 0);
  // Asking for the tip first means that the whole chain of parents is still unevaluated. The
  // second query is for an ancestor halfway up within the same frame. Heights are whole numbers,
  // so the sums are exact.
  EXPECT_EQ(GlobalTransformAt(scene, animation, frame, kDepth)(3, 1), kDepth);
  EXPECT_EQ(GlobalTransformAt(scene, animation, frame, kDepth / 2)(3, 1), kDepth / 2);
}

}  // namespace
}  // namespace fbxbake::detail::testing
