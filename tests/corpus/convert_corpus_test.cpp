// The whole program over the shared corpus: every file converts (bar the damaged ones, which are
// refused cleanly), its three files parse back with counts that agree with the scene, the ASCII
// and binary files of one scene and version give the same files, and so do the files of one
// scene in two object layers (versions 6 and 7, and the legacy layer and version 6) where their
// exporters wrote the same scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corpus_support.h"
#include "fbx/scene/scene.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

// Files the converter refuses although they claim a version it reads, with the reason.
const std::map<std::string, std::string> kRefused = {
    // Carries neither "FileId" nor "CreationTime" but has a footer after its top-level null
    // record: a file without them must end at that null record, so the footer check fails.
    {"synthetic_unicode_7500_binary.fbx", "the FBX file is damaged: a block of it cannot be read"},
    // Its light lists the children "Model::Omni1" (the light is "Model::Omni01") and the unquoted
    // UnquotedChild: a parent list that names no model.
    {"synthetic_legacy_unquoted_child_fail_5800_ascii.fbx",
     "lists a child \"Model::Omni1\" that no model of the file is named"},
};

// Scenes whose ASCII and binary files give animation files that differ in the last digits. The
// ASCII exporters write doubles with 15 significant digits (6.12323399573677e-17, 45) where the
// binary files hold all of them (6.123233995736766e-17, 45.000000000000014), so bind matrices
// and rotations differ in their last bits; a few matrix values differ in the fifth digit, and
// values that should be 0 come out as 1e-32 on one side. Their mesh files are identical. Listed by
// scene and object layer: Maya's version-6 ASCII files are written the same way, 3ds Max's
// version-6 ASCII file with every digit. Maya's version-7 ASCII files also write key values with
// seven significant digits (162.7155), where binary files hold the single-precision value.
const std::set<std::pair<std::string, int>> kAnimationDiffersInRounding = {
    {"max_transformed_skin", 7},        {"maya_advanced_skinned_pivot", 6},
    {"maya_advanced_skinned_pivot", 7}, {"maya_game_sausage_spin", 6},
    {"maya_game_sausage_spin", 7},      {"maya_transformed_skin", 6},
    {"maya_transformed_skin", 7},
};

std::string Stem(const std::string& name) { return name.substr(0, name.size() - 4); }

// ---- Reading the output files back --------------------------------------------------------------

// The lines of a text whose every line ends in CR LF; false when one does not.
bool SplitCrLfLines(const std::string& text, std::vector<std::string>& lines) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(start, end - start));
    if (lines.back().find_first_of("\r\n") != std::string::npos) return false;
    start = end + 2;
  }
  return true;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t end = std::min(line.find(' ', start), line.size());
    tokens.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

bool IsUnsignedText(const std::string& text) {
  return !text.empty() && text.size() < 20 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (text == "0" || text[0] != '0');
}

bool IsSignedText(const std::string& text) {
  return !text.empty() && IsUnsignedText(text[0] == '-' ? text.substr(1) : text) && text != "-0";
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The five-digit %g spelling with a three-digit exponent ("-0.33333", "1.2346e+005"), or inf,
// -inf, nan: no trailing zero after a decimal point, at most five digits.
bool IsFloatText(const std::string& text) {
  if (text == "nan" || text == "inf" || text == "-inf") return true;
  std::string_view rest = text;
  if (rest.starts_with('-')) rest.remove_prefix(1);
  std::string_view mantissa = rest.substr(0, rest.find('e'));
  if (mantissa.size() < rest.size()) {
    const std::string_view exponent = rest.substr(mantissa.size() + 1);
    if (exponent.size() < 4 || (exponent[0] != '+' && exponent[0] != '-') ||
        !AllDigits(exponent.substr(1)) || mantissa.size() > 6 || mantissa[0] == '0') {
      return false;
    }
  }
  const size_t point = mantissa.find('.');
  if (point == std::string_view::npos) return AllDigits(mantissa) && mantissa.size() <= 5;
  const std::string_view whole = mantissa.substr(0, point), fraction = mantissa.substr(point + 1);
  return AllDigits(whole) && AllDigits(fraction) && !fraction.ends_with('0') &&
         (whole.size() == 1 || whole[0] != '0');
}

// A line of `count` values, separated by single spaces and, when `trailingSpace`, each followed
// by one; `valid` checks each value.
template <class Valid>
bool IsValueLine(const std::string& line, size_t count, bool trailingSpace, Valid valid) {
  std::vector<std::string> tokens = Tokens(line);
  if (trailingSpace) {
    if (tokens.back() != "") return false;
    tokens.pop_back();
    if (count == 0) return line.empty();
  }
  return tokens.size() == count && std::all_of(tokens.begin(), tokens.end(), valid);
}

struct MeshCounts {
  uint64_t vertices = 0;
  uint64_t indices = 0;
};

// Reads a static (or skinned) mesh file; on success fills `meshes` and, for a skinned file,
// `staticLines` with its lines minus the weight and bone-index lines. Returns an error or "".
std::string ReadMeshFile(const std::string& text, bool skinned, std::vector<MeshCounts>& meshes,
                         std::vector<std::string>& staticLines) {
  std::vector<std::string> lines;
  if (!SplitCrLfLines(text, lines)) return "a line does not end in CR LF";
  size_t at = 0;
  auto next = [&]() -> const std::string* { return at < lines.size() ? &lines[at++] : nullptr; };
  auto count = [&](uint64_t& value) {
    const std::string* line = next();
    if (line == nullptr || !IsUnsignedText(*line)) return false;
    value = std::stoull(*line);
    staticLines.push_back(*line);
    return true;
  };
  auto floats = [&](size_t n, bool keep) {
    const std::string* line = next();
    if (line == nullptr || !IsValueLine(*line, n, false, IsFloatText)) return false;
    if (keep) staticLines.push_back(*line);
    return true;
  };
  uint64_t meshCount = 0;
  if (!count(meshCount)) return "no mesh count";
  for (uint64_t m = 0; m < meshCount; ++m) {
    MeshCounts mesh;
    if (!count(mesh.vertices)) return "mesh " + std::to_string(m) + ": no vertex count";
    for (uint64_t v = 0; v < mesh.vertices; ++v) {
      if (!floats(3, true) || !floats(3, true) || !floats(2, true)) {
        return "mesh " + std::to_string(m) + ", vertex " + std::to_string(v) + ": bad line";
      }
      if (!skinned) continue;
      const std::string* bones = nullptr;
      if (!floats(4, false) || (bones = next()) == nullptr ||
          !IsValueLine(*bones, 4, true, [](const std::string& t) {
            return IsUnsignedText(t) && std::stoul(t) <= 255;
          })) {
        return "mesh " + std::to_string(m) + ", vertex " + std::to_string(v) + ": bad influence";
      }
    }
    if (!count(mesh.indices)) return "mesh " + std::to_string(m) + ": no index count";
    const std::string* indexLine = next();
    const uint64_t vertexCount = mesh.vertices;
    if (indexLine == nullptr || mesh.indices % 3 != 0 ||
        !IsValueLine(*indexLine, mesh.indices, true, [&](const std::string& t) {
          return IsUnsignedText(t) && std::stoull(t) < vertexCount;
        })) {
      return "mesh " + std::to_string(m) + ": bad index line";
    }
    staticLines.push_back(*indexLine);
    meshes.push_back(mesh);
  }
  if (at != lines.size()) return "lines after the last mesh";
  return "";
}

// Reads an animation frame file: the frame count, the smallest cluster count, then lines of
// sixteen values, which must number `matricesPerFrame` per frame.
std::string ReadAnimationFile(const std::string& text, uint64_t matricesPerFrame,
                              uint64_t smallestClusterCount) {
  std::vector<std::string> lines;
  if (!SplitCrLfLines(text, lines)) return "a line does not end in CR LF";
  if (lines.size() < 2 || !IsSignedText(lines[0]) || !IsUnsignedText(lines[1])) {
    return "no count lines";
  }
  if (std::stoull(lines[1]) != smallestClusterCount) return "smallest cluster count " + lines[1];
  const int64_t frames = std::max<int64_t>(0, std::stoll(lines[0]));
  if (lines.size() - 2 != static_cast<uint64_t>(frames) * matricesPerFrame) {
    return std::to_string(lines.size() - 2) + " matrix lines for " + std::to_string(frames) +
           " frames of " + std::to_string(matricesPerFrame) + " matrices";
  }
  for (size_t i = 2; i < lines.size(); ++i) {
    if (!IsValueLine(lines[i], 16, false, IsFloatText)) return "bad matrix line " + lines[i];
  }
  return "";
}

// Equal line structure, and every value within 1e-4 of the larger of 1 and its magnitude.
bool CloseNumbers(const std::string& a, const std::string& b) {
  std::vector<std::string> linesA, linesB;
  if (!SplitCrLfLines(a, linesA) || !SplitCrLfLines(b, linesB) || linesA.size() != linesB.size()) {
    return false;
  }
  for (size_t i = 0; i < linesA.size(); ++i) {
    const std::vector<std::string> x = Tokens(linesA[i]), y = Tokens(linesB[i]);
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k) {
      const double u = std::strtod(x[k].c_str(), nullptr), v = std::strtod(y[k].c_str(), nullptr);
      if (!(std::fabs(u - v) <= 1e-4 * std::max({1.0, std::fabs(u), std::fabs(v)}))) return false;
    }
  }
  return true;
}

// ---- The conversions, run once for every test ---------------------------------------------------

struct Conversion {
  CorpusFile file;
  RunResult run;
  std::set<std::string> outputs;  // the output files the run left beside its input
};

bool Convertible(const CorpusFile& file) {
  return file.version >= static_cast<int>(kOldestVersion) && !kRefused.count(file.name);
}

// The object layer a file was written with, by its major version (3 to 5 all being the legacy
// layer): files of one scene in two layers convert alike only where their exporters wrote the
// same scene (see CompareLayers).
int Layer(const CorpusFile& file) { return file.version / 1000; }

// A scene whose files in two object layers differ in what they hold: the output files that differ
// for it, and why.
struct LayersDiffer {
  std::set<std::string> outputs;
  std::string_view why;
};

// Conversions are run on demand and kept, so that each test (which ctest runs in a process of its
// own) runs only those it needs.
class ConvertCorpusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(CorpusFolder() + "/MANIFEST.tsv")) return;
    folder_ = std::make_unique<TempFolder>("convert_corpus");
    for (const CorpusFile& file : ReadManifest()) conversions_.push_back({file, {}, {}});
  }
  static void TearDownTestSuite() {
    conversions_.clear();
    done_.clear();
    folder_.reset();
  }

  void SetUp() override {
    if (folder_ == nullptr) GTEST_SKIP() << "the shared corpus is absent: " << CorpusFolder();
  }

  // Converts every file `wanted` selects that has not been converted yet, four at a time. Each
  // file is copied into a folder of its own, so that a run can only touch its own outputs.
  template <class Wanted>
  static void ConvertFiles(Wanted wanted) {
    done_.resize(conversions_.size(), false);
    std::vector<size_t> pending;
    for (size_t i = 0; i < conversions_.size(); ++i) {
      if (!done_[i] && wanted(conversions_[i].file)) pending.push_back(i);
    }
    std::atomic<size_t> next = 0;
    auto work = [&] {
      for (size_t k = next++; k < pending.size(); k = next++) {
        Conversion& c = conversions_[pending[k]];
        const fs::path folder = folder_->Path() / std::to_string(pending[k]);
        fs::create_directory(folder);
        fs::copy_file(CorpusFolder() + "/fbx/" + c.file.name, folder / c.file.name);
        c.run = RunProgram(FBXBAKE_EXECUTABLE, {c.file.name}, folder);
        for (const auto& entry : fs::directory_iterator(folder)) {
          if (entry.path().filename() != c.file.name) {
            c.outputs.insert(entry.path().filename().string());
          }
        }
      }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    for (size_t i : pending) done_[i] = true;
  }

  static std::string OutputOf(size_t i, const std::string& extension) {
    const Conversion& c = conversions_[i];
    return ReadWholeFile(
               (folder_->Path() / std::to_string(i) / (Stem(c.file.name) + extension)).string())
        .value_or("");
  }

  // Each convertible file of a layer that `older` selects, against the newest
  // convertible file of layer `newer` of its scene, of its encoding when there is one: they give
  // the same three files, or differ in the files `differ` lists for their scene. Returns how many
  // pairs were compared.
  static size_t CompareLayers(bool (*older)(int layer), int newer,
                              const std::map<std::string, LayersDiffer>& differ);

  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::vector<Conversion> conversions_;
  static inline std::vector<bool> done_;
};

TEST_F(ConvertCorpusTest, EveryFileConvertsAndParsesBack) {
  ConvertFiles(Convertible);
  for (size_t i = 0; i < conversions_.size(); ++i) {
    const Conversion& c = conversions_[i];
    if (!Convertible(c.file)) continue;
    SCOPED_TRACE(c.file.name);
    EXPECT_EQ(c.run.status, 0) << c.run.diagnostics;
    EXPECT_EQ(c.run.output, std::string(kCompletedText) + "\n");
    const std::string stem = Stem(c.file.name);
    EXPECT_EQ(c.outputs, (std::set<std::string>{stem + ".smo", stem + ".amo", stem + ".oaf"}));
    if (c.run.status != 0) continue;
    Scene scene;
    FbxError error;
    if (!LoadFbxScene(CorpusFolder() + "/fbx/" + c.file.name, scene, error)) {
      ADD_FAILURE() << "converted, but the scene does not load: " << error.message;
      continue;
    }

    std::vector<MeshCounts> staticMeshes, skinnedMeshes;
    std::vector<std::string> staticLines, skinnedStaticLines;
    EXPECT_EQ(ReadMeshFile(OutputOf(i, ".smo"), false, staticMeshes, staticLines), "");
    EXPECT_EQ(ReadMeshFile(OutputOf(i, ".amo"), true, skinnedMeshes, skinnedStaticLines), "");
    EXPECT_EQ(staticMeshes.size(), scene.meshes.size());
    // The skinned file is the static file with two more lines per vertex.
    EXPECT_TRUE(skinnedStaticLines == staticLines) << "the skinned file's mesh lines differ";

    uint64_t matricesPerFrame = 0;
    uint64_t smallest = UINT64_MAX;
    for (const SceneMesh& mesh : scene.meshes) {
      if (mesh.skins.empty()) continue;
      const uint64_t clusters = scene.skins[mesh.skins[0]].clusters.size();
      matricesPerFrame += clusters;
      smallest = std::min(smallest, clusters);
    }
    EXPECT_EQ(ReadAnimationFile(OutputOf(i, ".oaf"), matricesPerFrame,
                                smallest == UINT64_MAX ? 0 : smallest),
              "");
  }
}

TEST_F(ConvertCorpusTest, FilesThatCannotBeConvertedAreRefusedWithoutOutputs) {
  ConvertFiles([](const CorpusFile& file) { return !Convertible(file); });
  int refused = 0;
  for (const Conversion& c : conversions_) {
    if (Convertible(c.file)) continue;
    SCOPED_TRACE(c.file.name);
    ++refused;
    const std::string reason = c.file.version < static_cast<int>(kOldestVersion)
                                   ? std::to_string(c.file.version / 1000) + "." +
                                         std::to_string(c.file.version / 100 % 10) + ".0"
                                   : kRefused.at(c.file.name);
    EXPECT_EQ(c.run.status, 1);
    EXPECT_EQ(c.run.output, "");
    // The refusal, then the run's totals.
    EXPECT_EQ(std::count(c.run.diagnostics.begin(), c.run.diagnostics.end(), '\n'), 2);
    EXPECT_NE(c.run.diagnostics.find(": 0 converted, 1 refused, 0 failed ("), std::string::npos) << c.run.diagnostics;
    EXPECT_NE(c.run.diagnostics.find(c.file.name), std::string::npos) << c.run.diagnostics;
    EXPECT_NE(c.run.diagnostics.find(reason), std::string::npos) << c.run.diagnostics;
    EXPECT_TRUE(c.outputs.empty());
  }
  EXPECT_GT(refused, 0);
}

TEST_F(ConvertCorpusTest, AsciiAndBinaryFilesOfOneSceneGiveTheSameFiles) {
  // The encodings of the convertible files of each scene and object layer.
  std::map<std::pair<std::string, int>, std::set<bool>> encodings;
  for (const Conversion& c : conversions_) {
    if (Convertible(c.file)) encodings[{c.file.scene, Layer(c.file)}].insert(c.file.ascii);
  }
  ConvertFiles([&](const CorpusFile& file) {
    return Convertible(file) && encodings[{file.scene, Layer(file)}].size() == 2;
  });
  int pairs = 0;
  for (size_t a = 0; a < conversions_.size(); ++a) {
    for (size_t b = 0; b < conversions_.size(); ++b) {
      const CorpusFile& ascii = conversions_[a].file;
      const CorpusFile& binary = conversions_[b].file;
      if (!ascii.ascii || binary.ascii || ascii.scene != binary.scene) continue;
      if (Layer(ascii) != Layer(binary)) continue;
      if (!Convertible(ascii) || !Convertible(binary)) continue;
      SCOPED_TRACE(ascii.name + " and " + binary.name);
      ++pairs;
      EXPECT_TRUE(OutputOf(a, ".smo") == OutputOf(b, ".smo")) << "static mesh files differ";
      EXPECT_TRUE(OutputOf(a, ".amo") == OutputOf(b, ".amo")) << "skinned mesh files differ";
      const std::string animationA = OutputOf(a, ".oaf"), animationB = OutputOf(b, ".oaf");
      if (kAnimationDiffersInRounding.count({ascii.scene, Layer(ascii)})) {
        EXPECT_TRUE(CloseNumbers(animationA, animationB)) << "animation files differ";
        EXPECT_FALSE(animationA == animationB) << "identical now: take it off the list";
      } else {
        EXPECT_TRUE(animationA == animationB) << "animation files differ";
      }
    }
  }
  EXPECT_GT(pairs, 0);
}

// ---- The same scene as version 6 and as version 7
// ------------------------------------------------

// Scenes whose version-6 and version-7 files differ in what they hold, the output files that
// differ for it, and why. Every other scene of the corpus in both layers converts to the same
// files.
const std::map<std::string, LayersDiffer> kLayersDiffer = {
    {"blender_279_ball",
     {{".smo", ".amo", ".oaf"},
      "Blender 2.79's 6.1 exporter writes a take (\"Default Take\", 622 frames) where its 7.4 "
      "exporter writes none, and numbers with six decimals"}},
    {"blender_279_color_sets", {{".oaf"}, "the take only the 6.1 exporter writes"}},
    {"blender_279_default", {{".smo", ".amo", ".oaf"}, "the take and the six decimals"}},
    {"blender_279_edge_circle",
     {{".smo", ".amo", ".oaf"},
      "the 6.1 exporter writes loose edges as two-corner polygons, which triangulation drops; the "
      "7.4 exporter closes only the first 128 of them, leaving one long polygon; and the take"}},
    {"blender_279_shape_weights", {{".oaf"}, "the take only the 6.1 exporter writes"}},
    {"blender_279_unicode", {{".smo", ".amo", ".oaf"}, "the take and the six decimals"}},
    {"blender_279_uv_sets", {{".smo", ".amo", ".oaf"}, "the take and the six decimals"}},
    {"max_edge_visibility",
     {{".smo", ".amo"},
      "meshes follow the objects' order: 3ds Max writes the models in one order and, in its 7.5 "
      "file, the geometries in the other"}},
    {"max_geometry_transform_instances",
     {{".smo", ".amo"},
      "four instances of one mesh: version 6 has no instancing, so each model holds a copy"}},
    {"max_transformed_skin",
     {{".oaf"},
      "the 7.5 file weights its automatic keys 3332/9999 where the 6.1 file writes no weights "
      "(one third); the 6.1 conversion lies closer to 3ds Max's own frames"}},
    {"maya_game_sausage_spin",
     {{".oaf"},
      "between keys: Maya resampled its curves at every frame of the take for both files; the 6.1 "
      "file keeps the curve's slope at each sample, the 7.5 file flags the samples automatic, and "
      "an automatic slope is not the resampled curve's: the take's last sample is an end key, "
      "flat, where Maya's curve runs on to a key two frames later (see TwinCorpusTest)"}},
    {"maya_texture_layers",
     {{".smo", ".amo"}, "Maya's 6.1 file puts its UV set map3 first, its 7.5 file map1"}},
    {"synthetic_cube_nan", {{".smo", ".amo"}, "the two files spell their damaged vertices apart"}},
    {"synthetic_inf_nan",
     {{".smo", ".amo"},
      "a comment after the numbers: a version-7 array then no longer holds its count and reads "
      "empty, a version-6 list keeps the numbers before it"}},
    {"zbrush_d20", {{".smo", ".amo"}, "ZBrush writes -0 in its 7.5 file where its 6.1 file has 0"}},
    {"zbrush_d20_selection_set", {{".smo", ".amo"}, "-0 and 0, as zbrush_d20"}},
};

size_t ConvertCorpusTest::CompareLayers(bool (*older)(int layer), int newer,
                                        const std::map<std::string, LayersDiffer>& differ) {
  std::vector<std::pair<size_t, size_t>> comparisons;
  for (size_t a = 0; a < conversions_.size(); ++a) {
    const CorpusFile& old = conversions_[a].file;
    if (!older(Layer(old)) || !Convertible(old)) continue;
    std::optional<size_t> best;
    for (size_t b = 0; b < conversions_.size(); ++b) {
      const CorpusFile& twin = conversions_[b].file;
      if (Layer(twin) != newer || twin.scene != old.scene || !Convertible(twin)) continue;
      const auto rank = [&](const CorpusFile& f) {
        return std::pair{f.ascii == old.ascii, f.version};
      };
      if (!best || rank(twin) > rank(conversions_[*best].file)) best = b;
    }
    if (best) comparisons.emplace_back(a, *best);
  }
  std::set<std::string> wanted;
  for (const auto& [a, b] : comparisons) {
    wanted.insert(conversions_[a].file.name);
    wanted.insert(conversions_[b].file.name);
  }
  ConvertFiles([&](const CorpusFile& file) { return wanted.count(file.name) > 0; });

  std::set<std::string> listedSeen;
  for (const auto& [a, b] : comparisons) {
    const CorpusFile& old = conversions_[a].file;
    SCOPED_TRACE(old.name + " and " + conversions_[b].file.name);
    std::set<std::string> differing;
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      if (OutputOf(a, extension) != OutputOf(b, extension)) differing.insert(extension);
    }
    const auto listed = differ.find(old.scene);
    std::printf("[ layers   ] %-36s %-14s %-18s %s\n", old.scene.c_str(),
                old.name.substr(old.scene.size() + 1).c_str(),
                conversions_[b].file.name.substr(old.scene.size() + 1).c_str(),
                differing.empty()
                    ? "same files"
                    : ("differ: " +
                       std::string(listed != differ.end() ? listed->second.why : "not explained"))
                          .c_str());
    if (listed == differ.end()) {
      EXPECT_TRUE(differing.empty()) << "the conversions differ in " << *differing.begin();
    } else {
      listedSeen.insert(old.scene);
      EXPECT_EQ(differing, listed->second.outputs) << listed->second.why;
    }
  }
  for (const auto& [scene, why] : differ) {
    EXPECT_TRUE(listedSeen.count(scene)) << scene << " is listed but was not compared";
  }
  return comparisons.size();
}

TEST_F(ConvertCorpusTest, VersionSixAndSevenFilesOfOneSceneGiveTheSameFiles) {
  const size_t compared = CompareLayers([](int layer) { return layer == 6; }, 7, kLayersDiffer);
  EXPECT_GT(compared, 100u);
}

// Scenes whose legacy and version-6 files differ in what they hold, line by line. Every other
// legacy file with a version-6 twin converts to the same files.
const std::map<std::string, LayersDiffer> kLegacyDiffers = {
    {"max2009_cube_texture",
     {{".oaf"},
      "line 1, the frame count: 60 against 0. 3ds Max 2009's 5.8 file holds its take (\"Take "
      "001\", 0 to 1 s); its 6.1 file names \"Take 001\" current but holds no take. The mesh has "
      "no skin, so the files have no matrix lines, and line 2 is 0 in both"}},
};

TEST_F(ConvertCorpusTest, LegacyAndVersionSixFilesOfOneSceneGiveTheSameFiles) {
  const size_t compared = CompareLayers([](int layer) { return layer < 6; }, 6, kLegacyDiffers);
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace fbxbake::detail::testing
