// Version-6 files animate as their version-7 twins do: every key form evaluates as the key
// attribute a version-7 file gives it, and a whole skinned, animated scene written in both layers
// bakes to the same bone matrices and node transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/detail/transform.h"
#include "fbx/scene/scene.h"
#include "support/containers.h"
#include "support/load_built_scene.h"
#include "support/scene_builder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

// A key form as a version-6 "Key" list writes it after the key's time and value, and the
// attribute that a version-7 file of the same scene gives the key: flags, slopes in value per
// second and weights in units of 1/9999.
struct KeyForm {
  const char* what;
  std::string text;
  uint32_t flags;
  float rightSlope = 0;
  // The slope with which the curve arrives at the following key. It is stored with this key, as is
  // the matching weight.
  float nextLeftSlope = 0;
  // One third of 9999, the weight a side has when the text gives none. Weights in the text are
  // rounded to the nearest unit: 0.3 × 9999 = 2999.7 becomes 3000, and 0.6 × 9999 = 5999.4 becomes
  // 5999.
  int rightWeight = 3333;
  int nextLeftWeight = 3333;
};

constexpr uint32_t kUser = kKeyCubic | kKeyTangentUser;
constexpr uint32_t kAuto = kKeyCubic | kKeyTangentAuto | kKeyTimeIndependent | kKeyClampProgressive;
constexpr uint32_t kBothWeights = kKeyWeightedRight | kKeyWeightedNextLeft;

// After the two slopes, "a" brings both weights, "r" only the right one, "l" only the next left
// one and "n" neither. The order of the entries matters, because the skinned scene test picks
// forms by index.
const std::vector<KeyForm> kForms = {
    {"constant", "C,s", kKeyConstant},
    {"constant next", "C,n", kKeyConstant | kKeyConstantNext},
    {"linear", "L", kKeyLinear},
    {"cubic, slopes", "U,s,1.5,-20,n", kUser, 1.5f, -20},
    {"cubic, broken slopes", "U,b,30,0.5,n", kUser | kKeyGenericBreak, 30, 0.5f},
    {"cubic, both weights", "U,s,1.5,-20,a,0.3,0.6", kUser | kBothWeights, 1.5f, -20, 3000, 5999},
    {"cubic, right weight", "U,s,1.5,-20,r,0.7", kUser | kKeyWeightedRight, 1.5f, -20, 6999},
    {"cubic, next left weight", "U,s,1.5,-20,l,0.1", kUser | kKeyWeightedNextLeft, 1.5f, -20, 3333,
     1000},
    {"automatic", "U,a,n", kAuto},
    {"automatic, weighted", "U,a,a,0.25,0.45", kAuto | kBothWeights, 0, 0, 2500, 4500},
};

struct Key {
  int64_t time;
  double value;
  // Not owned: it points into kForms, which outlives the keys.
  const KeyForm* form;
};

// Values that make every form show: a rise, a fall, a repeated value (flat for clamped keys).
std::vector<Key> KeysOf(const std::vector<const KeyForm*>& forms) {
  const std::vector<std::pair<int64_t, double>> points = {
      {0, 0}, {kSecond, 10}, {5 * kSecond / 2, 4}, {4 * kSecond, 4}, {5 * kSecond, -3}};
  std::vector<Key> keys;
  for (size_t k = 0; k < points.size(); ++k) {
    // Forms are dealt out in turn and start again when they run out, so one form covers all five
    // keys, while of a longer list only the first five are used. The list must not be empty, since
    // its size is the divisor.
    keys.push_back({points[k].first, points[k].second, forms[k % forms.size()]});
  }
  return keys;
}

CurveSpec Version7Curve(const std::vector<Key>& keys) {
  CurveSpec spec;
  // Flags and attribute data are emptied first so that the entries appended below line up with the
  // keys, one flag word and four floats for each.
  spec.flags.clear();
  spec.data.clear();
  for (const Key& key : keys) {
    spec.times.push_back(key.time);
    spec.values.push_back(key.value);
    spec.flags.push_back(key.form->flags);
    // Both weights share one 32-bit word, the right one in the low half and the next left one in
    // the high half: 3333 and 3333 give 0x0D050D05. The word goes into a list of floats, so its
    // bits are reinterpreted, not converted.
    const uint32_t weights = static_cast<uint32_t>(key.form->rightWeight) |
                             static_cast<uint32_t>(key.form->nextLeftWeight) << 16;
    spec.data.insert(spec.data.end(), {key.form->rightSlope, key.form->nextLeftSlope,
                                       std::bit_cast<float>(weights), 0});
    // Each attribute serves exactly one key, even when neighbouring keys have the same form.
    spec.refCounts.push_back(1);
  }
  return spec;
}

ChannelSpec Version6Channel(const std::vector<Key>& keys) {
  ChannelSpec spec;
  for (const Key& key : keys) {
    // The linear form at time 0 with value 0 becomes "0,0.000000,L". std::to_string writes six
    // decimals, which loses nothing because the key values are whole numbers.
    spec.keys.push_back(std::to_string(key.time) + "," + std::to_string(key.value) + "," +
                        key.form->text);
  }
  return spec;
}

// The curve of a scene that holds exactly one.
const AnimCurve& OnlyCurve(const Scene& scene) {
  // A fatal assertion is not possible in a function that returns a reference. If there is no
  // curve, at() throws instead of reading out of bounds.
  EXPECT_EQ(scene.curves.size(), 1u);
  return scene.curves.at(0).curve;
}

class Version6Animation : public ContainerTest {
 protected:
  // Loads the keys as a version-7 curve and as a version-6 channel and compares the two curves
  // at times within, between and beyond the keys.
  void ExpectSameCurves(const std::vector<Key>& keys) const {
    SceneBuilder b7;
    const int64_t node7 = AddNode(b7, "node");
    const int64_t layer = AddLayer(b7, AddStack(b7, "take", 0, 5 * kSecond));
    AddCurve(b7, AddCurveNode(b7, layer, node7, "Lcl Rotation"), "d|X", Version7Curve(keys));
    AddTake(b7, "take", 0, 5 * kSecond);
    SceneBuilder6 b6;
    const std::string node6 = AddNode(b6, "node");
    AddChannel(b6, AddTake(b6, "take", 0, 5 * kSecond), node6, "R", "X", Version6Channel(keys));

    const Scene scene7 = LoadBuiltScene(b7, Ascii());
    const Scene scene6 = LoadBuiltScene(b6, Ascii());
    const AnimCurve& curve7 = OnlyCurve(scene7);
    const AnimCurve& curve6 = OnlyCurve(scene6);
    // Steps of a 24th of a second land on every key, including the one at 2.5 seconds, as well as
    // between them. The range also runs one second beyond each end.
    for (int64_t t = -kSecond; t <= 6 * kSecond; t += kSecond / 24) {
      // Exact equality, since both files should load to the same curve. A failure ends this call
      // only, and the test goes on with its next set of keys.
      ASSERT_EQ(EvaluateCurve(curve6, t), EvaluateCurve(curve7, t)) << "at " << t;
    }
  }
};

TEST_P(Version6Animation, EveryKeyFormEvaluatesAsItsVersion7Attribute) {
  for (const KeyForm& form : kForms) {
    SCOPED_TRACE(form.what);
    ExpectSameCurves(KeysOf({&form}));
  }
  // Forms changing from key to key, each key with its own attribute.
  std::vector<const KeyForm*> all;
  for (const KeyForm& form : kForms) all.push_back(&form);
  // Five keys take the first five of the ten forms, so the list is rotated once per pass until
  // each form has stood at each key.
  for (size_t shift = 0; shift < all.size(); ++shift) {
    SCOPED_TRACE(shift);
    ExpectSameCurves(KeysOf(all));
    std::rotate(all.begin(), all.begin() + 1, all.end());
  }
}

// ---- A whole scene in both layers ---------------------------------------------------------------

MeshSpec Quad() {
  MeshSpec spec;
  spec.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // Two triangles, each closed by a complemented index. Together they have six corners, which is
  // why six normals are added, not four.
  spec.polygons = {0, 1, ~2, 0, 2, ~3};
  for (int i = 0; i < 6; ++i) spec.normals.insert(spec.normals.end(), {0, 0, 1});
  return spec;
}

// A property of doubles or an enumeration, for both layers.
struct TwinProperty {
  std::string name;
  std::vector<double> numbers;
  // Used only when numbers is empty; that is how both writers below tell an enumeration from a
  // vector.
  int enumeration = 0;
};

FbxRecord Version7Property(const TwinProperty& p) {
  if (p.numbers.empty()) return P(p.name, "enum", "", "", {I32(p.enumeration)});
  return PNumbers(p.name, p.numbers, p.name.starts_with("Lcl") ? "" : "Vector3D");
}

FbxRecord Version6Property(const TwinProperty& p) {
  if (p.numbers.empty()) return Property60(p.name, "enum", "", {I32(p.enumeration)});
  return Property60Numbers(p.name, p.numbers, p.name.starts_with("Lcl") ? "" : "Vector3D");
}

struct TwinChannel {
  std::string node;
  std::string property;  // "T", "R" or "S"
  std::array<double, 3> values;
  std::array<std::vector<Key>, 3> keys;  // per axis; empty: the value holds
};

TEST_P(Version6Animation, ASkinnedSceneBakesAsItsVersion7Twin) {
  struct TwinNode {
    std::string name, type, parent;
    std::vector<TwinProperty> properties;
  };
  // Parents must come before their children, because the version-7 id of a parent is looked up
  // while its child is being added.
  const std::vector<TwinNode> nodes = {
      {"hip",
       "LimbNode",
       "",
       {{"Lcl Translation", {0, 1, 0}},
        {"PreRotation", {0, 0, 30}},
        {"RotationActive", {}, 1},
        {"RotationOrder", {}, 3}}},
      {"knee",
       "LimbNode",
       "hip",
       {{"Lcl Translation", {0, 2, 0}}, {"InheritType", {}, 2}, {"Lcl Scaling", {1, 2, 1}}}},
      {"body", "Mesh", "", {{"InheritType", {}, 1}, {"GeometricTranslation", {0, 0, 1}}}},
  };
  std::vector<const KeyForm*> mixed;
  for (const KeyForm& form : kForms) mixed.push_back(&form);
  // The keyed axes differ from channel to channel, so that keyed and constant components mix
  // within one property. The hip's rotation about x changes form at each key, while its z stays at
  // 15.
  const std::vector<TwinChannel> channels = {
      {"hip", "R", {0, 0, 15}, {{KeysOf(mixed), {}, {}}}},
      {"knee", "T", {0, 2, 0}, {{{}, KeysOf({&kForms[3], &kForms[8]}), {}}}},
      {"knee", "S", {1, 2, 1}, {{{}, {}, KeysOf({&kForms[1]})}}},
  };

  SceneBuilder b7;
  SceneBuilder6 b6;
  std::map<std::string, int64_t> ids;
  for (const TwinNode& n : nodes) {
    std::vector<FbxRecord> properties7, properties6;
    for (const TwinProperty& p : n.properties) {
      properties7.push_back(Version7Property(p));
      properties6.push_back(Version6Property(p));
    }
    ids[n.name] = AddNode(b7, n.name, n.type, properties7, n.parent.empty() ? 0 : ids[n.parent]);
    AddNode(b6, n.name, n.type, properties6,
            n.parent.empty() ? "Model::Scene" : "Model::" + n.parent);
  }
  const int64_t skin7 = AddSkin(b7, AddMesh(b7, ids["body"], Quad()));
  // In version 6 the mesh and its skin are attached to the model by name, whereas the version-7
  // skin is attached to the id of the mesh.
  AddMesh(b6, "Model::body", Quad());
  const std::string skin6 = AddSkin(b6, "Model::body");
  // Vertex 2 belongs to both clusters with weight 0.5 each, so its weights still add up to 1.
  ClusterSpec hipCluster{.indices = {0, 1, 2}, .weights = {1, 1, 0.5}};
  hipCluster.transformLink[13] = 1;
  ClusterSpec kneeCluster{.indices = {2, 3}, .weights = {0.5, 1}};
  kneeCluster.transformLink[13] = 3;
  kneeCluster.transform[14] = -1;
  for (const auto& [bone, cluster] : {std::pair{"hip", hipCluster}, {"knee", kneeCluster}}) {
    AddCluster(b7, skin7, ids[bone], cluster);
    AddCluster(b6, skin6, std::string("Model::") + bone, cluster);
  }

  const int64_t layer = AddLayer(b7, AddStack(b7, "take", 0, 5 * kSecond));
  AddTake(b7, "take", 0, 5 * kSecond);
  const size_t take6 = AddTake(b6, "take", 0, 5 * kSecond);
  const std::map<std::string, std::string> properties = {
      {"T", "Lcl Translation"}, {"R", "Lcl Rotation"}, {"S", "Lcl Scaling"}};
  for (const TwinChannel& c : channels) {
    const int64_t curveNode =
        AddCurveNode(b7, layer, ids[c.node], properties.at(c.property), c.values);
    for (size_t axis = 0; axis < 3; ++axis) {
      const std::string component(1, "XYZ"[axis]);
      ChannelSpec spec = Version6Channel(c.keys[axis]);
      // Version 6 gets a channel for each axis, and one without keys carries its constant here. In
      // version 7 that constant comes from the curve node's values, and a curve is added only for
      // an axis with keys.
      spec.defaultValue = c.values[axis];
      AddChannel(b6, take6, "Model::" + c.node, c.property, component, spec);
      if (!c.keys[axis].empty()) {
        AddCurve(b7, curveNode, "d|" + component, Version7Curve(c.keys[axis]));
      }
    }
  }

  const Scene scene7 = LoadBuiltScene(b7, Ascii());
  const Scene scene6 = LoadBuiltScene(b6, Ascii());
  ASSERT_EQ(scene6.meshes.size(), 1u);
  const SceneAnimation animation7 = BindSceneAnimation(scene7);
  const SceneAnimation animation6 = BindSceneAnimation(scene6);
  FrameTransforms frame7, frame6;
  // The animation lasts 5 seconds, or 300 frames, so this also covers 10 frames before the first
  // key and 30 after the last.
  for (int64_t frame = -10; frame <= 330; ++frame) {
    SCOPED_TRACE(frame);
    BeginFrame(frame7, scene7, frame * kFrameDuration);
    BeginFrame(frame6, scene6, frame * kFrameDuration);
    std::vector<BoneMatrix> bones7, bones6;
    ComputeBoneMatrices(scene7, animation7, frame7, 0, bones7);
    ComputeBoneMatrices(scene6, animation6, frame6, 0, bones6);
    // Checked first so that two empty lists cannot pass as equal.
    ASSERT_EQ(bones7.size(), 2u);
    ASSERT_EQ(bones6, bones7);
    for (const TwinNode& n : nodes) {
      // Nodes are looked up by name in each scene, so the comparison does not depend on both
      // readers numbering the nodes alike.
      const auto node = [&](const Scene& scene) {
        for (int32_t i = 0; i < static_cast<int32_t>(scene.nodes.size()); ++i) {
          if (NodeName(scene, i) == n.name) return i;
        }
        return -1;
      };
      ASSERT_EQ(GlobalTransformAt(scene6, animation6, frame6, node(scene6)),
                GlobalTransformAt(scene7, animation7, frame7, node(scene7)))
          << n.name;
    }
  }
}

// TEST_P bodies run only through an instantiation; this one runs each of them once per container.
INSTANTIATE_TEST_SUITE_P(Containers, Version6Animation, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
