// The four strongest bone influences of every control point, read from skins in both containers.
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/mesh_test_helpers.h"

namespace fbxbake::detail {

// Weights are compared exactly, with no tolerance. The operator stands in the enclosing namespace,
// not in testing, so that argument-dependent lookup finds it when EXPECT_EQ compares whole
// vectors.
bool operator==(const SkinInfluence& a, const SkinInfluence& b) {
  return a.weights == b.weights && a.boneIndices == b.boneIndices;
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The bone
// indices are widened to int because a uint8_t would be streamed as a character: bone 44 would
// appear as a comma.
void PrintTo(const SkinInfluence& influence, std::ostream* os) {
  *os << "weights (" << influence.weights[0] << ", " << influence.weights[1] << ", "
      << influence.weights[2] << ", " << influence.weights[3] << ") bones ("
      << int{influence.boneIndices[0]} << ", " << int{influence.boneIndices[1]} << ", "
      << int{influence.boneIndices[2]} << ", " << int{influence.boneIndices[3]} << ")";
}

namespace testing {
namespace {

// (control point, weight) pairs of one cluster, in the order of its index list.
using ClusterPairs = std::vector<std::pair<int64_t, double>>;

// Full weight on bone 0, the result for a point without usable influences. It cannot be told from
// a point that really follows cluster 0 alone.
constexpr SkinInfluence kUnskinned = {{1, 0, 0, 0}, {0, 0, 0, 0}};

// The four kept weights divided by their single-precision sum, added in slot order.
SkinInfluence Normalised(std::array<float, 4> w, std::array<uint8_t, 4> bones) {
  // The results are compared bit for bit in effect, so adding in another order or in double
  // precision could change the last digit and fail a test. The sum has to be finite and not zero.
  const float sum = ((w[0] + w[1]) + w[2]) + w[3];
  return {{w[0] / sum, w[1] / sum, w[2] / sum, w[3] / sum}, bones};
}

// A mesh of three control points (one triangle) with one skin holding `clusters`, in order.
struct SkinnedTriangle {
  // A cluster's place in `clusters` is the bone index the tests expect. An empty entry still adds
  // a cluster and so keeps the numbering: with five entries before it, the sixth is bone 5.
  explicit SkinnedTriangle(const std::vector<ClusterPairs>& clusters) {
    mesh = AddMesh(b, AddNode(b, "body", "Mesh"),
                   {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
    skin = AddSkin(b, mesh);
    for (const ClusterPairs& pairs : clusters) {
      ClusterSpec spec;
      // The pairs are passed on unfiltered, so a case can repeat a point or name one outside the
      // mesh.
      for (const auto& [point, weight] : pairs) {
        spec.indices.push_back(point);
        spec.weights.push_back(weight);
      }
      AddCluster(b, skin, 0, spec);
    }
  }
  SceneBuilder b;
  // The ids of the mesh and its skin are kept so that a test can attach a further skin or cluster.
  int64_t mesh = 0;
  int64_t skin = 0;
};

class SkinWeightsTest : public ContainerTest {
 protected:
  // Loads the scene without triangulating it and asks for the influences of its only mesh. The
  // corners come from the caller, not from the mesh, so they may name points that do not exist;
  // {0, 1, 2} gives one influence for each control point in order.
  std::vector<SkinInfluence> Influences(const SceneBuilder& b, std::vector<int32_t> corners,
                                        Diagnostics& diagnostics) const {
    const Scene scene = LoadBuiltScene(b, Ascii());
    if (scene.meshes.size() != 1) {
      ADD_FAILURE() << "the scene holds " << scene.meshes.size() << " meshes";
      return {};
    }
    return ExtractSkinInfluences(scene, 0, corners, diagnostics);
  }
};

struct SkinCase {
  std::string name;
  std::vector<ClusterPairs> clusters;
  std::array<SkinInfluence, 3> expected;  // of control points 0, 1, 2
};

TEST_P(SkinWeightsTest, ChoosesAndNormalisesTheFourHeaviestInfluences) {
  // Only three of the 301 clusters hold a pair; the others are there to push the bone indices past
  // 255. Cluster 256 keeps index 0 and cluster 300 keeps 300 - 256 = 44, while cluster 1 stays 1.
  std::vector<ClusterPairs> wideSkin(301);
  wideSkin[1] = {{0, 0.2}};
  wideSkin[256] = {{0, 0.3}};
  wideSkin[300] = {{0, 0.5}};
  // Forty clusters of one equal weight at point 0: more pairs than a short list holds, with a tie
  // across the cut to four.
  const std::vector<ClusterPairs> crowdedSkin(40, ClusterPairs{{0, 0.5}});
  // A cluster naming points 0 and 1 five times each, and one naming point 2 six times.
  const ClusterPairs repeating = {{0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.5}, {0, 0.6},
                                  {1, 0.5}, {1, 0.5}, {1, 0.5}, {1, 0.5}, {1, 0.5}};
  // For point 0, the first cluster puts forward 0.6 and three of its 0.5 weights, and this one
  // adds 0.55, giving 0.6, 0.55, 0.5, 0.5 from bones 0, 1, 0, 0. For point 1 all weights tie, so
  // the four from the first cluster fill the slots and this cluster's pair is left out.
  const ClusterPairs repeatingLight = {{0, 0.55}, {1, 0.5}, {2, 0.1}, {2, 0.1},
                                       {2, 0.1},  {2, 0.1}, {2, 0.1}, {2, 0.1}};
  // Weights are narrowed to float before they are ranked: 0.5 + 1e-12 becomes 0.5f, so it ties
  // with the earlier cluster instead of passing it. Ranking runs from heaviest to lightest, and
  // ties keep cluster order, then pair order. With five influences 0.1 is cut, and the remaining
  // weights are divided by their sum of about 1.4, which takes 0.5 to about 0.357.
  const std::vector<SkinCase> cases = {
      {"a single pair; a zero weight; no pair at all",
       {{{1, 0.0}}, {}, {}, {}, {}, {{0, 0.8}}},
       {SkinInfluence{{1, 0, 0, 0}, {5, 0, 0, 0}}, kUnskinned, kUnskinned}},
      {"equal weights keep the gathering order",
       {{{0, 0.5}}, {}, {{0, 0.5}, {2, 0.25}}},
       {SkinInfluence{{0.5f, 0.5f, 0, 0}, {0, 2, 0, 0}}, kUnskinned,
        SkinInfluence{{1, 0, 0, 0}, {2, 0, 0, 0}}}},
      {"weights equal once in single precision tie",
       {{{0, 0.5}}, {{0, 0.5 + 1e-12}}},
       {SkinInfluence{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}, kUnskinned, kUnskinned}},
      {"five influences: the lightest is cut and the rest scaled up",
       {{{0, 0.1}}, {{0, 0.2}}, {{0, 0.3}}, {{0, 0.4}}, {{0, 0.5}}},
       {Normalised({0.5f, 0.4f, 0.3f, 0.2f}, {4, 3, 2, 1}), kUnskinned, kUnskinned}},
      {"a point named twice by a cluster gives two pairs",
       {{{0, 0.3}, {0, 0.3}}, {{0, 0.5}}},
       {Normalised({0.5f, 0.3f, 0.3f, 0}, {1, 0, 0, 0}), kUnskinned, kUnskinned}},
      {"indices outside the control points are dropped",
       {{{0, 0.5}, {3, 0.9}, {-1, 0.9}, {1000000, 0.9}}, {{0, 0.5}}},
       {SkinInfluence{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}, kUnskinned, kUnskinned}},
      {"bone indices keep the low eight bits",
       wideSkin,
       {Normalised({0.5f, 0.3f, 0.2f, 0}, {44, 0, 1, 0}), kUnskinned, kUnskinned}},
      {"a cluster naming a point more than four times: its heaviest four compete, ties in order",
       {repeating, repeatingLight},
       {Normalised({0.6f, 0.55f, 0.5f, 0.5f}, {0, 1, 0, 0}),
        Normalised({0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}),
        Normalised({0.1f, 0.1f, 0.1f, 0.1f}, {1, 1, 1, 1})}},
      {"more than thirty-two pairs at a point: a tie across the cut keeps the gathering order",
       crowdedSkin,
       {Normalised({0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 2, 3}), kUnskinned, kUnskinned}},
  };
  for (const SkinCase& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics diagnostics;
    // The temporary SkinnedTriangle lives until the end of the full expression, so the reference
    // to its builder stays valid throughout the call.
    const auto influences = Influences(SkinnedTriangle(c.clusters).b, {0, 1, 2}, diagnostics);
    EXPECT_EQ(influences, std::vector<SkinInfluence>(c.expected.begin(), c.expected.end()));
    // Dropped indices, zero weights and cut influences are all silent.
    EXPECT_TRUE(diagnostics.sent.empty());
  }
}

// Whatever numbers the file holds, every point gets four finite weights that sum to one, or the
// unskinned default when no positive total remains.
TEST_P(SkinWeightsTest, AnyWeightsGiveFiniteWeightsThatSumToOne) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr float kLargest = std::numeric_limits<float>::max();
  // In the first case 2e38 fits a float, but twice that does not, so point 1 needs the scaling
  // although neither weight was clamped. At point 2, adding 0.5 to the largest float leaves it
  // unchanged, so nothing overflows. In the second case the zeros made from NaN still take slots
  // with their bone indices: point 2 ends with bones 3, 2, 0, 1. In the last case a total of 1e-30
  // is positive and therefore still scales to a full weight.
  const std::vector<SkinCase> cases = {
      {"weights beyond single precision count as the largest single; a sum that overflows is "
       "scaled first",
       {{{0, 1e308}, {1, 2e38}, {2, 1e308}}, {{0, 1e308}, {1, 2e38}, {2, 0.5}}},
       {SkinInfluence{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}, SkinInfluence{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}},
        Normalised({kLargest, 0.5f, 0, 0}, {0, 1, 0, 0})}},
      {"weights that are not numbers count as zero",
       {{{0, kNaN}, {1, kNaN}, {2, kNaN}}, {{0, 0.5}, {2, kNaN}}, {{2, 0.25}}, {{2, 0.75}}},
       {SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}}, kUnskinned,
        SkinInfluence{{0.75f, 0.25f, 0, 0}, {3, 2, 0, 1}}}},
      {"no positive total: a negative sum, or weights that cancel out",
       {{{0, -0.5}, {1, 1e30}}, {{0, 0.25}, {1, -1e30}, {2, 1e-30}}},
       {kUnskinned, kUnskinned, SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}}}},
  };
  for (const SkinCase& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics diagnostics;
    const auto influences = Influences(SkinnedTriangle(c.clusters).b, {0, 1, 2}, diagnostics);
    EXPECT_EQ(influences, std::vector<SkinInfluence>(c.expected.begin(), c.expected.end()));
    for (const SkinInfluence& influence : influences) {
      const auto& w = influence.weights;
      EXPECT_TRUE(std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2]) &&
                  std::isfinite(w[3]));
      // The four quotients are rounded one by one, so their sum may miss 1 slightly; hence the
      // tolerance here, unlike the exact comparison above.
      EXPECT_NEAR(((w[0] + w[1]) + w[2]) + w[3], 1.0f, 1e-6f);
    }
  }
}

// The reader says which clusters hold weights that are not numbers.
TEST_P(SkinWeightsTest, WeightsThatAreNotNumbersAreReported) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Scene scene =
      LoadBuiltScene(SkinnedTriangle({{{0, kNaN}, {1, 0.5}, {2, kNaN}}, {{0, 1}}}).b, Ascii());
  // One warning covers the whole cluster, with its two bad values counted in the text; the second
  // cluster holds a proper weight and adds none. These warnings come with the loaded scene, not
  // through Diagnostics.
  ASSERT_EQ(scene.warnings.size(), 1u);
  EXPECT_EQ(scene.warnings[0].record, "Weights");
  EXPECT_NE(scene.warnings[0].object.find("Deformer::"), std::string::npos)
      << scene.warnings[0].object;
  EXPECT_EQ(scene.warnings[0].problem, "holds 2 values that are not a number, counted as 0");
}

TEST_P(SkinWeightsTest, EveryCornerGetsItsControlPointsInfluence) {
  Diagnostics diagnostics;
  // Point 2 gets 0.25 from cluster 0 and 0.75 from cluster 1, so the heavier bone 1 comes first.
  // The corners repeat point 2 and include -1 and 9, which lie on either side of the valid range 0
  // to 2.
  const auto influences = Influences(SkinnedTriangle({{{0, 1.0}, {2, 0.25}}, {{2, 0.75}}}).b,
                                     {2, 0, -1, 2, 9}, diagnostics);
  const SkinInfluence point0 = {{1, 0, 0, 0}, {0, 0, 0, 0}};
  const SkinInfluence point2 = {{0.75f, 0.25f, 0, 0}, {1, 0, 0, 0}};
  // Corners naming no control point get the unskinned default.
  EXPECT_EQ(influences,
            (std::vector<SkinInfluence>{point2, point0, kUnskinned, point2, kUnskinned}));
}

// A skin that cannot be used gives an empty list, whereas a usable skin that misses a corner gives
// that corner the unskinned default.
TEST_P(SkinWeightsTest, UnusableSkinsGiveTheirDiagnosticAndNoInfluence) {
  const std::vector<ClusterPairs> clusters = {{{0, 1.0}}, {{1, 1.0}}};
  // Built by hand because SkinnedTriangle always adds a skin.
  SceneBuilder noSkin;
  AddMesh(noSkin, AddNode(noSkin, "body", "Mesh"),
          {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
  SkinnedTriangle twoSkins(clusters);
  // The second skin holds an ordinary cluster, so the number of skins is the only thing that
  // differs from a usable mesh.
  AddCluster(twoSkins.b, AddSkin(twoSkins.b, twoSkins.mesh), 0, {.indices = {2}, .weights = {1}});
  // One cluster in another mode loses the influences of the clusters before it too.
  SkinnedTriangle additive(clusters);
  AddCluster(additive.b, additive.skin, 0, {.indices = {2}, .weights = {1}, .mode = "Additive"});
  SkinnedTriangle totalOne(clusters);
  AddCluster(totalOne.b, totalOne.skin, 0, {.indices = {2}, .weights = {1}, .mode = "Total1"});

  // The builders are held by pointer, so they have to outlive this table; as locals of the test
  // they do.
  const std::vector<std::pair<const SceneBuilder*, std::string_view>> cases = {
      {&noSkin, kNoSkinText},
      {&twoSkins.b, kManySkinsText},
      {&additive.b, kLinkModeText},
      {&totalOne.b, kLinkModeText},
  };
  for (const auto& [builder, text] : cases) {
    SCOPED_TRACE(text);
    Diagnostics diagnostics;
    EXPECT_TRUE(Influences(*builder, {0, 1, 2}, diagnostics).empty());
    EXPECT_EQ(Texts(diagnostics), Texts({text}));
  }
}

// Runs each test above once per container, with ContainerName supplying the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Containers, SkinWeightsTest, kBothContainers, ContainerName);

}  // namespace
}  // namespace testing
}  // namespace fbxbake::detail
