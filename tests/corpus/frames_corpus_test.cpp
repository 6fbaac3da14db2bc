// Baked animation against the authoring tools' own frames: every row of the corpus's FRAMES.tsv
// names an FBX file, a time and an OBJ export of all its meshes at that time, in world space.
// Skinned meshes are deformed with the written .amo and .oaf files (or, between whole frames,
// with the bone matrices at the exact time); unskinned meshes are carried by their geometric
// offset and node transform. Every converted vertex must lie on the reference group of its node,
// and every reference vertex on the converted mesh, within 2e-3 of the group's extent.
//
// The ASCII and binary files of one animated scene must bake to the same animation frame file,
// and their nodes to the same transforms, up to the digits the ASCII exporters leave out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "anim/anim.h"
#include "convert/convert.h"
#include "corpus_support.h"
#include "fbx/scene/scene.h"
#include "support/containers.h"
#include "support/convert_in_memory.h"
#include "support/mesh_sources.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "writers/detail/mesh_file.h"
#include "writers/writers.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kTolerance = 2e-3;  // of the reference group's extent

// Meshes whose reference frames are shaped by deformers that the converter does not bake: it
// bakes skin clusters only. They are measured and reported, not held to the tolerance.
struct Excused {
  std::string_view fbxPrefix;
  std::string_view node;
  std::string_view reason;
};
constexpr Excused kExcused[] = {
    {"maya_axes_anim_", "X",
     "deformed by an animated blend shape (blendShape2, its DeformPercent keyed)"},
    {"maya_axes_anim_", "Y", "deformed by a vertex cache read from an external point cache file"},
};

std::string_view ExcuseFor(const std::string& fbx, const std::string& node) {
  for (const Excused& e : kExcused) {
    if (fbx.starts_with(e.fbxPrefix) && node == e.node) return e.reason;
  }
  return {};
}

bool CorpusPresent() { return fs::exists(CorpusFolder() + "/FRAMES.tsv"); }

// ---- Reading the references and the written files --------------------------------------------

struct FrameRow {
  std::string fbx;
  std::string obj;
  std::string stack;
  double seconds = 0;
  int64_t frame = -1;  // -1: the time is not a whole 60-fps frame
};

void PrintTo(const FrameRow& row, std::ostream* out) {
  *out << row.fbx << " against " << row.obj << " at " << row.seconds << " s";
}

std::vector<FrameRow> ReadFrameRows() {
  std::vector<FrameRow> rows;
  std::ifstream table(CorpusFolder() + "/FRAMES.tsv");
  std::string line;
  std::getline(table, line);  // column names
  while (std::getline(table, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    FrameRow row;
    std::string seconds, frame;
    std::getline(fields, row.fbx, '\t');
    std::getline(fields, row.obj, '\t');
    std::getline(fields, row.stack, '\t');
    std::getline(fields, seconds, '\t');
    std::getline(fields, frame, '\t');
    row.seconds = std::stod(seconds);
    row.frame = frame == "-" ? -1 : std::stoll(frame);
    rows.push_back(row);
  }
  return rows;
}

// The points of each OBJ group that its faces use, by node name (the group line's last word).
// The "v" lines may come before or after the group line; faces may count from the end.
std::map<std::string, std::vector<Vec3>> ReadObjGroups(const std::string& path) {
  std::vector<Vec3> points;
  std::map<std::string, std::set<int64_t>> used;
  std::string group;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      Vec3 p;
      words >> p.x >> p.y >> p.z;
      points.push_back(p);
    } else if (kind == "g") {
      for (std::string word; words >> word;) group = word;
    } else if (kind == "f") {
      for (std::string corner; words >> corner;) {
        const int64_t index = std::stoll(corner.substr(0, corner.find('/')));
        used[group].insert(index < 0 ? static_cast<int64_t>(points.size()) + index : index - 1);
      }
    }
  }
  std::map<std::string, std::vector<Vec3>> groups;
  for (const auto& [name, indices] : used) {
    for (int64_t i : indices) {
      if (i >= 0 && i < static_cast<int64_t>(points.size())) groups[name].push_back(points[i]);
    }
  }
  return groups;
}

// ---- Baking a row's meshes ---------------------------------------------------------------------

struct BakedMesh {
  std::string node;
  bool skinned = false;
  std::vector<Vec3> points;
};

// Skinned, at a whole frame: the written files, read back.
void DeformFromFiles(const Scene& scene, const std::vector<ConvertedMesh>& meshes, int64_t frame,
                     const std::string& skinnedMeshText, const std::string& animationText,
                     std::vector<BakedMesh>& baked) {
  const std::vector<std::vector<Vec3>> deformed =
      DeformAtFrame(scene, meshes, ParseSkinnedMeshFile(skinnedMeshText),
                    ReadFrameMatrices(animationText), frame);
  for (size_t i = 0; i < meshes.size(); ++i) {
    if (HasBones(scene, meshes[i])) baked[i].points = deformed[i];
  }
}

// Skinned, between frames: the bone matrices at the exact time, on the converted vertices.
void DeformAtTime(const Scene& scene, const SceneAnimation& animation, FrameTransforms& frame,
                  const std::vector<ConvertedMesh>& meshes, std::vector<BakedMesh>& baked) {
  for (size_t i = 0; i < meshes.size(); ++i) {
    if (!HasBones(scene, meshes[i])) continue;
    std::vector<BoneMatrix> matrices;
    ComputeBoneMatrices(scene, animation, frame, meshes[i].sourceMesh, matrices);
    std::vector<Matrix4> bones;
    for (const BoneMatrix& m : matrices) {
      std::copy(m.begin(), m.end(), bones.emplace_back().values.begin());
    }
    for (const Vertex& v : meshes[i].vertices) {
      SkinnedVertex vertex;
      vertex.position = {v.position[0], v.position[1], v.position[2]};
      for (size_t k = 0; k < kInfluencesPerVertex; ++k) {
        vertex.weights[k] = v.weights[k];
        vertex.bones[k] = v.bones[k];
      }
      baked[i].points.push_back(Deform(vertex, bones));
    }
  }
}

// Every mesh of `baked` (the skinned ones deformed already) against the row's reference: the
// unskinned ones placed by their nodes at the frame's time first.
void ExpectOnReference(const FrameRow& row, const Scene& scene,
                       const std::vector<ConvertedMesh>& meshes, const SceneAnimation& animation,
                       FrameTransforms& frame, std::vector<BakedMesh>& baked) {
  for (size_t i = 0; i < meshes.size(); ++i) {
    if (baked[i].skinned) continue;
    baked[i].points =
        PlacedControlPoints(scene, animation, frame, scene.meshes[meshes[i].sourceMesh]);
  }

  const std::map<std::string, std::vector<Vec3>> groups =
      ReadObjGroups(CorpusFolder() + "/frames/" + row.obj);
  std::set<std::string> matched;
  for (const BakedMesh& mesh : baked) {
    const auto group = groups.find(mesh.node);
    if (group == groups.end()) {
      ADD_FAILURE() << "no reference group for the mesh of node " << mesh.node;
      continue;
    }
    matched.insert(mesh.node);
    const double extent = Extent(group->second);
    const double converted = WorstNearest(mesh.points, group->second) / extent;
    const double reference = WorstNearest(group->second, mesh.points) / extent;
    const std::string_view excuse = ExcuseFor(row.fbx, mesh.node);
    std::printf(
        "[ frames   ] %s %s t=%.6g %-10s %-8s converted->reference %.2e, "
        "reference->converted %.2e of extent %.4g%s%.*s\n",
        row.fbx.c_str(), row.obj.c_str(), row.seconds, mesh.node.c_str(),
        mesh.skinned ? "skinned" : "static", converted, reference, extent,
        excuse.empty() ? "" : " -- not checked: ", static_cast<int>(excuse.size()), excuse.data());
    if (!excuse.empty()) continue;
    EXPECT_LE(converted, kTolerance) << mesh.node << ": a converted vertex is off the reference";
    EXPECT_LE(reference, kTolerance) << mesh.node << ": a reference vertex is off the mesh";
  }
  for (const auto& [name, points] : groups) {
    EXPECT_TRUE(matched.count(name)) << "reference group " << name << " has no mesh";
  }
}

std::string RowName(const ::testing::TestParamInfo<FrameRow>& info) {
  std::string name = info.param.obj.empty() ? "absent" : info.param.fbx + "_" + info.param.obj;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class FrameReferenceTest : public ::testing::TestWithParam<FrameRow> {};

TEST_P(FrameReferenceTest, EveryMeshLiesOnTheAuthoringToolsFrame) {
  const FrameRow& row = GetParam();
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent";
  ASSERT_EQ(row.stack, "NULL") << "rows taken from a stack other than the evaluated one";

  Scene scene;
  std::vector<ConvertedMesh> meshes;
  Diagnostics diagnostics;
  FbxError error;
  ASSERT_TRUE(
      LoadAndConvert({CorpusFolder() + "/fbx/" + row.fbx, {}}, scene, meshes, diagnostics, error))
      << error.message;

  std::vector<BakedMesh> baked(meshes.size());
  for (size_t i = 0; i < meshes.size(); ++i) {
    baked[i].node = std::string(NodeName(scene, scene.meshes[meshes[i].sourceMesh].node));
    baked[i].skinned = HasBones(scene, meshes[i]);
  }

  const int64_t time =
      row.frame >= 0 ? row.frame * kFrameDuration : std::llround(row.seconds * kTimeUnitsPerSecond);
  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  BeginFrame(frame, scene, time);
  if (row.frame >= 0) {
    TempFolder folder("fbxbake_frames");
    ASSERT_TRUE(folder.Made());
    const std::string amo = folder.PathOf("scene.amo");
    const std::string oaf = folder.PathOf("scene.oaf");
    ASSERT_TRUE(WriteSkinnedMeshFile(testing::MeshSourcesOf(meshes), amo, diagnostics));
    ASSERT_TRUE(WriteAnimationFrameFile(FramesOf(scene, SourcesOf(meshes), row.frame + 1), oaf,
                                        diagnostics));
    DeformFromFiles(scene, meshes, row.frame, ReadWholeFile(amo).value(),
                    ReadWholeFile(oaf).value(), baked);
  } else {
    DeformAtTime(scene, animation, frame, meshes, baked);
  }
  ExpectOnReference(row, scene, meshes, animation, frame, baked);
}

// The frame at 24 frames per second whose time is the row's, or -1 when there is none.
int64_t FrameAt24(double seconds) {
  const double frame = seconds * 24;
  const double whole = std::round(frame);
  return std::fabs(frame - whole) < 1e-6 ? std::llround(whole) : -1;
}

// Baked at another rate, the frame of the reference's time is the same frame: the authoring
// tools' 24-fps times, most of them between the 60-fps frames, written in the file.
TEST_P(FrameReferenceTest, TheFrameOfItsTimeAt24FpsLiesOnItToo) {
  const FrameRow& row = GetParam();
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent";
  const int64_t frame24 = FrameAt24(row.seconds);
  if (frame24 < 0) GTEST_SKIP() << "the time is no whole frame at 24 fps";

  Scene scene;
  std::vector<ConvertedMesh> meshes;
  Diagnostics diagnostics;
  FbxError error;
  ASSERT_TRUE(
      LoadAndConvert({CorpusFolder() + "/fbx/" + row.fbx, {}}, scene, meshes, diagnostics, error))
      << error.message;
  std::vector<BakedMesh> baked(meshes.size());
  for (size_t i = 0; i < meshes.size(); ++i) {
    baked[i].node = std::string(NodeName(scene, scene.meshes[meshes[i].sourceMesh].node));
    baked[i].skinned = HasBones(scene, meshes[i]);
  }
  TakeOptions at24;
  at24.framesPerSecond = 24;
  TakePlan plan = PlanTakes(scene, at24).front();
  plan.times.count = frame24 + 1;
  const int64_t time = FrameTime(plan.times, frame24);
  EXPECT_EQ(time, std::llround(row.seconds * kTimeUnitsPerSecond));

  TempFolder folder("fbxbake_frames24");
  ASSERT_TRUE(folder.Made());
  const std::string amo = folder.PathOf("scene.amo");
  const std::string oaf = folder.PathOf("scene.oaf");
  ASSERT_TRUE(WriteSkinnedMeshFile(testing::MeshSourcesOf(meshes), amo, diagnostics));
  ASSERT_TRUE(WriteAnimationFrameFile(FramesOf(scene, SourcesOf(meshes), plan), oaf, diagnostics));
  DeformFromFiles(scene, meshes, frame24, ReadWholeFile(amo).value(), ReadWholeFile(oaf).value(),
                  baked);
  const SceneAnimation animation = BindSceneAnimation(scene, plan.stack);
  FrameTransforms frame;
  BeginFrame(frame, scene, time);
  ExpectOnReference(row, scene, meshes, animation, frame, baked);
}

std::vector<FrameRow> RowsOrPlaceholder() {
  std::vector<FrameRow> rows = CorpusPresent() ? ReadFrameRows() : std::vector<FrameRow>{};
  // Without the corpus one row stands in, so that the test reports its skip.
  if (rows.empty()) rows.push_back({});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FrameReferenceTest, ::testing::ValuesIn(RowsOrPlaceholder()),
                         RowName);

// ---- The whole program, with the meshes without a skin laid out -------------------------------
//
// The program run on the row's file with --rigid (every whole-frame row) or --place (the rows of
// frame 0): every mesh, unskinned ones included, read back from the files it wrote (a mesh with
// bones deformed by its matrices, which the facts of the conversion say where to find in each
// frame; one without them as its vertices stand) must lie on the reference group of its node.

struct LayoutCase {
  std::string_view option;
  SceneLayout layout;
};
constexpr LayoutCase kLayoutCases[] = {{"--rigid", {false, true}}, {"--place", {true, false}}};

// The facts of the row's file converted with `layout`, as the program gathers them for the
// manifest.
bool FactsOf(const std::string& path, const SceneLayout& layout, Manifest& facts) {
  Scene scene;
  FbxError error;
  if (!LoadInput({path, {}}, scene, error)) return false;
  std::vector<ConvertedMesh> meshes;
  Diagnostics diagnostics;
  ConvertToMemory(scene, meshes, diagnostics, nullptr, layout, &facts);
  return true;
}

class LaidOutFrameTest : public ::testing::TestWithParam<FrameRow> {};

TEST_P(LaidOutFrameTest, EveryMeshOfTheWrittenFilesLiesOnTheAuthoringToolsFrame) {
  const FrameRow& row = GetParam();
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent";
  if (row.frame < 0) GTEST_SKIP() << "not a whole frame: the files hold no matrices for it";
  const std::string input = CorpusFolder() + "/fbx/" + row.fbx;
  const std::map<std::string, std::vector<Vec3>> groups =
      ReadObjGroups(CorpusFolder() + "/frames/" + row.obj);
  for (const LayoutCase& c : kLayoutCases) {
    if (c.layout.place && row.frame != 0) continue;
    SCOPED_TRACE(c.option);
    TempFolder folder("fbxbake_laid_out");
    ASSERT_TRUE(folder.Made());
    const RunResult run = RunProgram(
        FBXBAKE_EXECUTABLE, {"-q", std::string(c.option), "-o", folder.PathOf("out"), input},
        folder.Path());
    ASSERT_EQ(run.status, 0) << run.diagnostics;
    const std::string base = folder.PathOf("out/" + row.fbx.substr(0, row.fbx.size() - 4));
    const std::vector<std::vector<SkinnedVertex>> vertices =
        ParseSkinnedMeshFile(ReadWholeFile(base + ".amo").value());
    const std::string animation = ReadWholeFile(base + ".oaf").value();
    const std::vector<Matrix4> matrices = ReadFrameMatrices(animation);
    Manifest facts;
    ASSERT_TRUE(FactsOf(input, c.layout, facts));
    ASSERT_EQ(vertices.size(), facts.meshes.size());
    // A file without a take bakes no frame, rigid meshes or not: --place alone places it.
    if (c.layout.rigid && animation.starts_with("0\r\n")) continue;
    const size_t frameStart = static_cast<size_t>(row.frame) * facts.matricesPerFrame;
    ASSERT_LE(frameStart + facts.matricesPerFrame, matrices.size()) << "the frame is not written";
    for (size_t m = 0; m < facts.meshes.size(); ++m) {
      const ManifestMesh& mesh = facts.meshes[m];
      const auto first = matrices.begin() + static_cast<ptrdiff_t>(frameStart + mesh.firstMatrix);
      const std::vector<Matrix4> bones(first, first + static_cast<ptrdiff_t>(mesh.clusters));
      std::vector<Vec3> points;
      for (const SkinnedVertex& v : vertices[m]) {
        points.push_back(bones.empty() ? v.position : Deform(v, bones));
      }
      const auto group = groups.find(mesh.node);
      if (group == groups.end()) {
        ADD_FAILURE() << "no reference group for the mesh of node " << mesh.node;
        continue;
      }
      if (!ExcuseFor(row.fbx, mesh.node).empty()) continue;
      const double extent = Extent(group->second);
      EXPECT_LE(WorstNearest(points, group->second) / extent, kTolerance)
          << mesh.node << ": a written vertex is off the reference";
      EXPECT_LE(WorstNearest(group->second, points) / extent, kTolerance)
          << mesh.node << ": a reference vertex is off the written mesh";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, LaidOutFrameTest, ::testing::ValuesIn(RowsOrPlaceholder()),
                         RowName);

// ---- Layers over a rotation -------------------------------------------------------------------
//
// A node under three layers (the stack's first holding the base animation, the others added to it
// channel by channel) whose static rotation the exporter wrote as its own evaluation of them at
// time 0: folded the way the evaluation folds them, the layers land where the static transform
// puts the node. Adding every layer to the static value instead counts the pose twice (-182.2°
// about x where the file says -91.1°).
TEST(LayeredRotationTest, TheLayersAtTimeZeroGiveTheStaticTransformTheExporterWrote) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent";
  Scene scene;
  FbxError error;
  ASSERT_TRUE(LoadInput(
      {CorpusFolder() + "/fbx/synthetic_rotation_order_layers_7700_ascii.fbx", {}}, scene, error))
      << error.message;
  ASSERT_GE(scene.stacks.size(), 1u);
  ASSERT_EQ(scene.stacks[0].layers.size(), 3u);
  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  BeginFrame(frame, scene, 0);
  for (size_t n = 1; n < scene.nodes.size(); ++n) {
    SCOPED_TRACE(NodeName(scene, static_cast<int32_t>(n)));
    ASSERT_EQ(scene.nodes[n].parent, 0) << "the scene's nodes stand under the root";
    const Matrix4 written = ComputeLocalTransform(scene.nodes[n].transform).matrix;
    const Matrix4& evaluated = GlobalTransformAt(scene, animation, frame, static_cast<int32_t>(n));
    for (size_t v = 0; v < 16; ++v) EXPECT_NEAR(evaluated.values[v], written.values[v], 1e-6) << v;
  }
}

// ---- ASCII and binary files of one scene --------------------------------------------------------

// How far two values of the same place may lie apart when one file's doubles were written with
// 15 significant digits: a step in the fifth written digit, or a rounding-level residue where the
// value should be 0.
bool AgreeUpToRounding(double a, double b, double scale) {
  return std::fabs(a - b) <= 1.5e-4 * std::max(std::fabs(a), std::fabs(b)) + 1e-6 * scale;
}

struct Comparison {
  size_t differingLines = 0;
  size_t unexplained = 0;
  std::string firstUnexplained;
};

Comparison CompareAnimationFiles(const std::string& ascii, const std::string& binary) {
  Comparison result;
  const std::vector<std::string> a = Lines(ascii), b = Lines(binary);
  if (a.size() != b.size()) {
    result.unexplained = 1;
    result.firstUnexplained =
        "line counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    return result;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++result.differingLines;
    const std::vector<double> x = Numbers(a[i]), y = Numbers(b[i]);
    double scale = 1;
    for (double v : x) scale = std::max(scale, std::fabs(v));
    bool explained = i >= 2 && x.size() == 16 && y.size() == 16;
    for (size_t v = 0; explained && v < 16; ++v) explained = AgreeUpToRounding(x[v], y[v], scale);
    if (!explained && result.unexplained++ == 0) {
      result.firstUnexplained = "line " + std::to_string(i + 1) + ": " + a[i] + " | " + b[i];
    }
  }
  return result;
}

// ASCII exporters write key values with seven significant digits where binary files hold the
// single-precision value itself. Rounded to seven digits, both files hold the same keys (the
// ASCII's are unchanged by it), so what is left between their transforms is not the keys.
void RoundKeysToSevenDigits(Scene& scene) {
  for (SceneCurve& curve : scene.curves) {
    for (float& value : curve.curve.values) {
      char text[32];
      std::snprintf(text, sizeof text, "%.7g", value);
      value = std::strtof(text, nullptr);
    }
  }
}

// The largest difference between the two scenes' node transforms over every frame, relative to
// the transforms' size; nodes are paired by position, which both containers keep.
double WorstNodeDifference(Baking& a, Baking& b) {
  RoundKeysToSevenDigits(a.scene);
  RoundKeysToSevenDigits(b.scene);
  if (a.scene.nodes.size() != b.scene.nodes.size()) return INFINITY;
  const SceneAnimation animationA = BindSceneAnimation(a.scene);
  const SceneAnimation animationB = BindSceneAnimation(b.scene);
  FrameTransforms frameA, frameB;
  double worst = 0;
  const int64_t frames = std::min<int64_t>(a.frameCount, 2000);
  for (int64_t k = 0; k < frames; ++k) {
    BeginFrame(frameA, a.scene, k * kFrameDuration);
    BeginFrame(frameB, b.scene, k * kFrameDuration);
    for (int32_t n = 1; n < static_cast<int32_t>(a.scene.nodes.size()); ++n) {
      const Matrix4& x = GlobalTransformAt(a.scene, animationA, frameA, n);
      const Matrix4& y = GlobalTransformAt(b.scene, animationB, frameB, n);
      double scale = 1;
      for (double v : x.values) scale = std::max(scale, std::fabs(v));
      for (size_t v = 0; v < 16; ++v) {
        const double d = std::fabs(x.values[v] - y.values[v]) / scale;
        worst = std::isnan(d) ? INFINITY : std::max(worst, d);
      }
    }
  }
  return worst;
}

TEST(AsciiBinaryPairTest, AnimatedScenesBakeAlike) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent";
  // Animated files by name, from the manifest.
  std::set<std::string> animated;
  std::ifstream manifest(CorpusFolder() + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    // Files before version 7 keep their animation in the takes, which that count does not see.
    if (fields.size() >= 6 &&
        (std::atoi(fields[5].c_str()) > 0 || std::atoi(fields[1].c_str()) < 7000)) {
      animated.insert(fields[0]);
    }
  }

  TempFolder folder("fbxbake_pairs");
  ASSERT_TRUE(folder.Made());
  size_t pairs = 0;
  for (const std::string& ascii : animated) {
    const size_t at = ascii.find("_ascii");
    if (at == std::string::npos) continue;
    const std::string binary = ascii.substr(0, at) + "_binary" + ascii.substr(at + 6);
    if (!animated.count(binary)) continue;
    SCOPED_TRACE(ascii + " / " + binary);
    Baking a, b;
    const bool loadedA = Bake(ascii, folder, a);
    const bool loadedB = Bake(binary, folder, b);
    ASSERT_TRUE(loadedA && loadedB);
    ++pairs;
    const Comparison comparison = CompareAnimationFiles(a.animationFile, b.animationFile);
    const double nodes = WorstNodeDifference(a, b);
    std::printf(
        "[ pairs    ] %-48s frames %5lld, .oaf lines differing %zu (unexplained %zu), "
        "node transforms (keys rounded alike) differ by %.1e\n",
        ascii.substr(0, at).c_str(), static_cast<long long>(a.frameCount),
        comparison.differingLines, comparison.unexplained, nodes);
    EXPECT_EQ(comparison.unexplained, 0u) << comparison.firstUnexplained;
    // With the keys alike, only the static values' fifteen written digits are left.
    EXPECT_LE(nodes, 1e-12);
  }
  EXPECT_GT(pairs, 0u);
}

}  // namespace
}  // namespace fbxbake::detail::testing
