// The version-7 and version-6.1 files of one scene, baked at every frame: every mesh they give
// (a skinned mesh as the written skinned mesh and animation frame files deform it, an unskinned
// mesh placed by its node) must lie where its twin's lies, within 2e-3 of the mesh's size, at every
// frame both files bake. The 6.1 exporters write the slopes of cubic keys where the 7.x exporters
// may only flag the keys automatic, so this is where automatic slopes show whether they give the
// authoring tool's curve between keys. Pairs that cannot agree are listed with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus_support.h"

namespace fbxbake::detail::testing {
namespace {

constexpr double kTolerance = 2e-3;  // of the mesh's size, as for the authoring tools' own frames

// Takes longer than this are compared on their first frames only: maya_long_keyframes' take of
// ten million frames (keys from -46 to +46 hours) would take minutes.
constexpr int64_t kMostFrames = 20000;

// Scenes whose 7.x and 6.1 files cannot bake alike, and why.
const std::map<std::string, std::string_view> kTwinsDiffer = {
    {"blender_279_ball",
     "Blender 2.79's 7.4 exporter scales its models by 100 (\"Lcl Scaling\" 100, 100, 100), its "
     "6.1 exporter does not"},
    {"blender_279_color_sets", "the 7.4 file's models scaled by 100, as blender_279_ball"},
    {"blender_279_edge_circle", "the 7.4 file's models scaled by 100, as blender_279_ball"},
    {"blender_279_shape_weights", "the 7.4 file's models scaled by 100, as blender_279_ball"},
    {"blender_279_unicode", "the 7.4 file's models scaled by 100, as blender_279_ball"},
    {"blender_279_uv_sets", "the 7.4 file's models scaled by 100, as blender_279_ball"},
    {"max_geometry_transform_instances",
     "four instances of one mesh: the 7.7 file holds the geometry once, for Box001; the 6.1 file "
     "has no instancing and gives Box002 to Box004 a copy each"},
    {"maya_game_sausage_spin",
     "Maya resampled its curves at each of its frames (24 to the second) of the take, 20 to 40, "
     "for both files; its own keys lie at frames 20, 27, 39 and 42. The 6.1 file keeps the "
     "curve's slope at each sample, the 7.5 file flags the samples automatic. Frame 40 is the 7.5 "
     "curve's last key, so flat, where the 6.1 file keeps the slope toward Maya's key at frame 42 "
     "(joint1 rotation x: 0 against -1735.63 degrees per second); inner samples differ by up to "
     "28 (frame 27: 233.62 against 205.54)"},
    {"maya_resampled",
     "Maya resampled the curve at every frame for both files (its own keys at frames 1, 6, 7, 13, "
     "20 and 24): the 6.1 file keeps the curve's slope at each sample, the 7.5 file flags the "
     "samples automatic, and their automatic slopes differ from the curve's (Maya frame 2: -20.40 "
     "against -22.15; frame 10: 48.75 against 50.63)"},
    {"synthetic_cube_nan",
     "the files damage the first vertex differently (7.4: -1.#NAN, -0.#INF, 1.#INF; 6.1: 1.#NAN, "
     "-1.#INF, 0.#INF)"},
    {"synthetic_duplicate_id",
     "two geometries share one id in the 7.7 file: the second links to no model and stays in "
     "place, where the 6.1 file's copy hangs under pCube1"},
};

struct TwinPair {
  CorpusFile seven;
  CorpusFile six;
};

// Every 7.x file of a scene that also has a 6.x file, with the 6.x file of its own
// encoding when there is one.
std::vector<TwinPair> FindTwins() {
  const std::vector<CorpusFile> files = ReadManifest();
  std::vector<TwinPair> pairs;
  for (const CorpusFile& seven : files) {
    if (seven.version / 1000 != 7) continue;
    const CorpusFile* best = nullptr;
    for (const CorpusFile& six : files) {
      if (six.version / 1000 != 6 || six.scene != seven.scene) continue;
      if (best == nullptr || (six.ascii == seven.ascii && best->ascii != seven.ascii)) best = &six;
    }
    if (best != nullptr) pairs.push_back({seven, *best});
  }
  return pairs;
}

// One mesh of a baked file at one frame.
struct PlacedMesh {
  std::string node;
  std::vector<Vec3> points;
};

// Every mesh of the file at frame `frame`: skinned meshes from the written files, the others
// placed by their nodes (evaluated anew only when the scene is animated).
class BakedFrames {
 public:
  explicit BakedFrames(const Baking& baking)
      : baking_(baking),
        animation_(BindSceneAnimation(baking.scene)),
        vertices_(ParseSkinnedMeshFile(baking.skinnedMeshFile)),
        matrices_(ReadFrameMatrices(baking.animationFile)) {}

  std::vector<PlacedMesh> At(int64_t frame) {
    const Scene& scene = baking_.scene;
    std::vector<std::vector<Vec3>> deformed;
    if (frame < baking_.frameCount) {
      deformed = DeformAtFrame(scene, baking_.meshes, vertices_, matrices_, frame);
    }
    if (frame == 0 || !scene.curves.empty()) {
      BeginFrame(transforms_, scene, frame * kFrameDuration);
      placed_.clear();
      for (const ConvertedMesh& mesh : baking_.meshes) {
        const SceneMesh& source = scene.meshes[mesh.sourceMesh];
        placed_.push_back({std::string(NodeName(scene, source.node)),
                           HasBones(scene, mesh)
                               ? std::vector<Vec3>{}
                               : PlacedControlPoints(scene, animation_, transforms_, source)});
      }
    }
    std::vector<PlacedMesh> meshes = placed_;
    for (size_t i = 0; i < meshes.size(); ++i) {
      if (HasBones(scene, baking_.meshes[i]) && i < deformed.size()) meshes[i].points = deformed[i];
    }
    return meshes;
  }

 private:
  const Baking& baking_;
  SceneAnimation animation_;
  std::vector<std::vector<SkinnedVertex>> vertices_;
  std::vector<Matrix4> matrices_;
  FrameTransforms transforms_;
  std::vector<PlacedMesh> placed_;
};

// How far mesh `a` lies from mesh `b`, over b's size: vertex by vertex when both list as many (the
// files of one scene list the same vertices in the same order), else as point sets.
double MeshDistance(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  double distance = 0;
  if (a.size() == b.size()) {
    for (size_t i = 0; i < a.size(); ++i) distance = std::max(distance, Distance(a[i], b[i]));
  } else {
    distance = std::max(WorstNearest(a, b), WorstNearest(b, a));
  }
  const double size = Extent(b);
  if (distance == 0) return 0;
  return size > 0 ? distance / size : std::numeric_limits<double>::infinity();
}

struct FrameDistance {
  double worst = 0;
  std::string mesh;
};

// The worst distance of one frame over the meshes of the two files, paired by node name in order,
// then the meshes left over in order (an exporter may name a mesh's node apart); a mesh without a
// twin is infinitely far.
FrameDistance CompareFrame(const std::vector<PlacedMesh>& seven,
                           const std::vector<PlacedMesh>& six) {
  std::vector<size_t> twin(seven.size(), six.size());
  std::vector<bool> used(six.size(), false);
  auto pair = [&](bool byName) {
    for (size_t i = 0; i < seven.size(); ++i) {
      for (size_t j = 0; j < six.size() && twin[i] == six.size(); ++j) {
        if (!used[j] && (!byName || six[j].node == seven[i].node)) {
          twin[i] = j;
          used[j] = true;
        }
      }
    }
  };
  pair(true);
  pair(false);
  FrameDistance result;
  for (size_t i = 0; i < seven.size(); ++i) {
    const double distance = twin[i] < six.size()
                                ? MeshDistance(seven[i].points, six[twin[i]].points)
                                : std::numeric_limits<double>::infinity();
    if (!(distance <= result.worst)) result = {distance, seven[i].node};
  }
  for (size_t j = 0; j < six.size(); ++j) {
    if (!used[j]) result = {std::numeric_limits<double>::infinity(), six[j].node};
  }
  return result;
}

bool CorpusPresent() { return std::filesystem::exists(CorpusFolder() + "/MANIFEST.tsv"); }

void PrintTo(const TwinPair& pair, std::ostream* out) {
  *out << pair.seven.name << " and " << pair.six.name;
}

class TwinCorpusTest : public ::testing::TestWithParam<TwinPair> {};

TEST_P(TwinCorpusTest, BakesLikeItsVersionSixTwin) {
  if (!CorpusPresent()) GTEST_SKIP() << "the shared corpus is absent: " << CorpusFolder();
  const TwinPair& pair = GetParam();
  TempFolder folder("fbxbake_twins");
  ASSERT_TRUE(folder.Made());
  Baking seven, six;
  ASSERT_TRUE(Bake(pair.seven.name, folder, seven));
  ASSERT_TRUE(Bake(pair.six.name, folder, six));
  BakedFrames sevenFrames(seven), sixFrames(six);
  // A file without a take still places its unskinned meshes at frame 0.
  const int64_t frames =
      std::min(std::max<int64_t>(1, std::min(seven.frameCount, six.frameCount)), kMostFrames);
  double worst = 0;
  int64_t worstFrame = 0, framesOver = 0;
  std::string worstMesh, over;
  for (int64_t k = 0; k < frames; ++k) {
    const FrameDistance d = CompareFrame(sevenFrames.At(k), sixFrames.At(k));
    if (!(d.worst <= worst)) {
      worst = d.worst;
      worstFrame = k;
      worstMesh = d.mesh;
    }
    if (!(d.worst <= kTolerance) && framesOver++ < 8) {
      char text[48];
      std::snprintf(text, sizeof text, " %lld: %.1e", static_cast<long long>(k), d.worst);
      over += text;
    }
  }
  const auto listed = kTwinsDiffer.find(pair.seven.scene);
  std::printf("[ twins    ] %s and %s: %lld frames, worst %.1e at frame %lld (%s)\n",
              pair.seven.name.c_str(), pair.six.name.c_str(), static_cast<long long>(frames), worst,
              static_cast<long long>(worstFrame), worstMesh.c_str());
  if (framesOver > 0) {
    std::printf("[ twins    ]   over the tolerance at %lld frames:%s%s\n",
                static_cast<long long>(framesOver), over.c_str(), framesOver > 8 ? " ..." : "");
  }
  if (listed == kTwinsDiffer.end()) {
    EXPECT_LE(worst, kTolerance) << "at frame " << worstFrame << ", mesh " << worstMesh;
  } else {
    std::printf("[ twins    ]   listed: %.*s\n", static_cast<int>(listed->second.size()),
                listed->second.data());
    EXPECT_GT(worst, kTolerance) << "agrees now: take it off the list";
  }
}

std::vector<TwinPair> PairsOrPlaceholder() {
  std::vector<TwinPair> pairs = CorpusPresent() ? FindTwins() : std::vector<TwinPair>{};
  // Without the corpus one pair stands in, so that the test reports its skip.
  if (pairs.empty()) pairs.push_back({});
  return pairs;
}

std::string PairName(const ::testing::TestParamInfo<TwinPair>& info) {
  std::string name = info.param.seven.name.empty() ? "absent" : info.param.seven.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, TwinCorpusTest, ::testing::ValuesIn(PairsOrPlaceholder()),
                         PairName);

TEST(TwinListTest, EveryListedSceneHasTwins) {
  if (!CorpusPresent()) GTEST_SKIP() << "the shared corpus is absent: " << CorpusFolder();
  const std::vector<TwinPair> pairs = FindTwins();
  EXPECT_GT(pairs.size(), 100u);
  for (const auto& [scene, why] : kTwinsDiffer) {
    EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(),
                            [&](const TwinPair& pair) { return pair.seven.scene == scene; }))
        << scene << " is listed but has no twins";
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
