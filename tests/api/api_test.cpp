// The public API as a caller links it: the corpus baked in memory against the program's own files
// and messages, bytes against paths, refusals as values, progress and cancelling, and writing.
#include <fbxbake/fbxbake.h>
#include <fbxbake/fbxbake_c.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "support/run_program.h"
#include "support/scene_builder.h"
#include "support/temp_folder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

std::span<const std::byte> BytesOf(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::string TextOf(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Whether two arrays hold the same bits.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  const std::span<const std::byte> bytesA = std::as_bytes(std::span(a));
  const std::span<const std::byte> bytesB = std::as_bytes(std::span(b));
  return std::equal(bytesA.begin(), bytesA.end(), bytesB.begin(), bytesB.end());
}

// Everything two bakes give, bit for bit.
void ExpectSameScene(const BakedScene& a, const BakedScene& b) {
  ASSERT_EQ(a.meshes.size(), b.meshes.size());
  for (size_t m = 0; m < a.meshes.size(); ++m) {
    const BakedMesh& ma = a.meshes[m];
    const BakedMesh& mb = b.meshes[m];
    ASSERT_EQ(ma.vertices.size(), mb.vertices.size()) << "mesh " << m;
    EXPECT_TRUE(SameBits(ma.vertices, mb.vertices)) << "mesh " << m;
    EXPECT_EQ(ma.indices, mb.indices) << "mesh " << m;
  }
  EXPECT_EQ(a.frameCount, b.frameCount);
  EXPECT_EQ(a.clusterCount, b.clusterCount);
  ASSERT_EQ(a.matrices.size(), b.matrices.size());
  EXPECT_TRUE(SameBits(a.matrices, b.matrices));
  auto texts = [](const std::vector<Diagnostic>& lines) {
    std::vector<std::pair<std::string, int32_t>> pairs;
    for (const Diagnostic& line : lines) pairs.emplace_back(line.text, line.mesh);
    return pairs;
  };
  EXPECT_EQ(texts(a.diagnostics), texts(b.diagnostics));
  EXPECT_EQ(texts(a.notes), texts(b.notes));
}

// A scene's lines as "MESH|TEXT", sorted: the fixed diagnostics and the notes with the mesh they
// are about (-1 for the file as a whole).
std::vector<std::string> SceneLines(const BakedScene& scene) {
  std::vector<std::string> lines;
  for (const Diagnostic& d : scene.diagnostics)
    lines.push_back(std::to_string(d.mesh) + "|" + d.text);
  for (const Diagnostic& n : scene.notes) lines.push_back(std::to_string(n.mesh) + "|" + n.text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A fixed text with its mark and gloss as the program prints it ("warning: TEXT (GLOSS)"): the
// text; empty for a note.
std::string_view FixedTextOf(std::string_view printed) {
  for (const DiagnosticGloss& gloss : kDiagnosticGlosses) {
    const std::string line = std::string(gloss.error ? "error: " : "warning: ") +
                             std::string(gloss.text) + " (" + std::string(gloss.english) + ")";
    if (printed == line) return gloss.text;
  }
  return {};
}

// The program's standard error about `path` in the scene's form: each line's file prefix, mesh
// name, mark and gloss taken off, the summary and the totals left out. The order between the
// fixed texts and the notes is the program's own, so both sides are compared sorted.
std::vector<std::string> ProgramLines(const std::string& printed, const std::string& path) {
  std::vector<std::string> lines;
  const std::string prefix = "fbxbake: " + path + ": ";
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(prefix)) continue;  // the totals
    std::string_view rest = std::string_view(line).substr(prefix.size());
    std::string mesh = "-1";
    if (rest.starts_with("mesh ")) {
      mesh = std::string(rest.substr(5, rest.find(' ', 5) - 5));
      rest.remove_prefix(rest.find("\": ") + 3);
    }
    if (const std::string_view fixed = FixedTextOf(rest); !fixed.empty()) {
      lines.push_back(mesh + "|" + std::string(fixed));
    } else if (rest.starts_with("warning: ")) {
      lines.push_back(mesh + "|" + std::string(rest));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// ---- The corpus ---------------------------------------------------------------------------------

#ifdef FBXBAKE_CORPUS_DIR
std::string CorpusFolder() { return FBXBAKE_CORPUS_DIR; }
#else
std::string CorpusFolder() { return "(the corpus is checked on this system by the program)"; }
#endif

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::ifstream manifest(CorpusFolder() + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // the header
  while (std::getline(manifest, line)) names.push_back(line.substr(0, line.find('\t')));
  return names;
}

// Every corpus file, converted by the program and baked in this process from its path and from its
// bytes: the same refusal, or the same scene, whose files are the program's to the byte and whose
// lines are the program's standard error.
TEST(ApiCorpus, EveryFileBakesAsTheProgramConvertsIt) {
  if (!fs::exists(CorpusFolder() + "/MANIFEST.tsv")) {
    GTEST_SKIP() << "the shared corpus is absent: " << CorpusFolder();
  }
  TempFolder folder("api_corpus");
  ASSERT_TRUE(folder.Made());
  size_t baked = 0;
  for (const std::string& name : CorpusFiles()) {
    SCOPED_TRACE(name);
    const fs::path own = folder.Path() / name;
    fs::create_directory(own);
    fs::copy_file(CorpusFolder() + "/fbx/" + name, own / name);
    const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {Utf8Of(own / name)}, own);
    const BakeResult fromPath = Bake(own / name);
    const std::string bytes = ReadWholeFile(Utf8Of(own / name)).value_or("");
    const BakeResult fromBytes = BakeBytes(BytesOf(bytes), {.name = name});
    if (run.status != 0) {
      EXPECT_EQ(run.status, 1);
      ASSERT_FALSE(fromPath.ok());
      // The program prints the reason after the file's name, which it then leaves out of it.
      const std::string path = Utf8Of(own / name);
      std::string reason = fromPath.error().message;
      if (reason.starts_with(path + ": ")) {
        reason.erase(0, path.size() + 2);
      } else if (const size_t at = reason.find(" " + path); at != std::string::npos) {
        reason.erase(at, path.size() + 1);
      }
      EXPECT_TRUE(run.diagnostics.starts_with("fbxbake: " + path + ": error: " + reason + "\n"))
          << run.diagnostics << "\n"
          << fromPath.error().message;
      ASSERT_FALSE(fromBytes.ok());
      EXPECT_EQ(fromBytes.error().status, fromPath.error().status);
      continue;
    }
    ASSERT_TRUE(fromPath.ok()) << fromPath.error().message;
    ASSERT_TRUE(fromBytes.ok()) << fromBytes.error().message;
    ExpectSameScene(fromPath.scene(), fromBytes.scene());
    EXPECT_EQ(SceneLines(fromPath.scene()), ProgramLines(run.diagnostics, Utf8Of(own / name)));

    const std::string stem = name.substr(0, name.size() - 4);
    std::string problem;
    ASSERT_TRUE(WriteFiles(fromPath.scene(), own / "api", &problem)) << problem;
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      const std::optional<std::string> program = ReadWholeFile(Utf8Of(own / (stem + extension)));
      const std::optional<std::string> library =
          ReadWholeFile(Utf8Of(own / (std::string("api") + extension)));
      ASSERT_TRUE(program && library) << extension;
      EXPECT_TRUE(*program == *library) << extension << " differs";
    }
    // The values themselves, not only their spelling: the counts the files begin with.
    const BakedScene& scene = fromPath.scene();
    std::istringstream oaf(*ReadWholeFile(Utf8Of(own / (stem + ".oaf"))));
    int64_t frameCount = 0, clusterCount = 0;
    oaf >> frameCount >> clusterCount;
    EXPECT_EQ(scene.frameCount, frameCount);
    EXPECT_EQ(scene.clusterCount, clusterCount);
    std::istringstream smo(*ReadWholeFile(Utf8Of(own / (stem + ".smo"))));
    size_t meshCount = 0;
    smo >> meshCount;
    EXPECT_EQ(scene.meshes.size(), meshCount);
    fs::remove_all(own);
    ++baked;
  }
  EXPECT_GT(baked, 0u);
}

// ---- Fixtures -----------------------------------------------------------------------------------

// A triangle skinned to one bone that turns a quarter about z over one second, in a take of one
// second, with a material that has no CGFX implementation; then a bare triangle on no node,
// without normals, UVs or skin.
SceneBuilder TurningTriangle(int64_t takeStop = kSecond) {
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  const int64_t node = AddNode(b, "body", "Mesh");
  const int64_t mesh = AddMesh(b, node,
                               {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0},
                                .polygons = {0, 1, ~2},
                                .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                                .uvs = {0, 0, 1, 0, 0, 1},
                                .uvIndex = {0, 1, 2}});
  AddCluster(b, AddSkin(b, mesh), bone, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
  AddMaterial(b, "plain", node);
  const int64_t stack = AddStack(b, "Take 001", 0, takeStop);
  const int64_t curves = AddCurveNode(b, AddLayer(b, stack), bone, "Lcl Rotation");
  AddCurve(b, curves, "d|Z", {.times = {0, kSecond}, .values = {0, 90}});
  AddTake(b, "Take 001", 0, takeStop);
  AddMesh(b, 0, {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}}, "bare");
  return b;
}

TEST(Api, BakesTheValuesTheFilesHold) {
  const BakeResult result = BakeBytes(BytesOf(TextOf(WriteBinaryScene(TurningTriangle()))));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const BakedScene& scene = result.scene();
  ASSERT_EQ(scene.meshes.size(), 2u);
  const BakedMesh& mesh = scene.meshes[0];
  ASSERT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(mesh.vertices[1].position, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(mesh.vertices[1].normal, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(mesh.vertices[2].uv, (std::array<float, 2>{0, 0}));  // v flipped: 1 - 1
  EXPECT_EQ(mesh.vertices[0].weights, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(mesh.vertices[0].bones, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(scene.frameCount, 60);
  EXPECT_EQ(scene.clusterCount, 1);
  ASSERT_EQ(scene.matrices.size(), 60u);
  EXPECT_EQ(scene.matrices[0],
            (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Frame 30 is half way: the bone has turned 45 degrees.
  EXPECT_NEAR(scene.matrices[30][0], std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(scene.matrices[30][1], std::sqrt(0.5), 1e-6);
  // The bare mesh has no skin: no matrices of its own, its vertices unmoved by any bone.
  EXPECT_EQ(scene.meshes[1].vertices[2].weights, (std::array<float, 4>{1, 0, 0, 0}));
  // A mesh is named by its node, one on no node by itself.
  EXPECT_EQ(scene.meshes[0].name, "body");
  EXPECT_EQ(scene.meshes[1].name, "bare");
  // The file's own diagnostic (the material) names no mesh, a mesh's own name it.
  const std::vector<std::pair<std::string_view, int32_t>> expected = {
      {kCgfxText, -1}, {kNormalCountText, 1}, {kNoUvText, 1}, {kNoSkinText, 1}};
  ASSERT_EQ(scene.diagnostics.size(), expected.size());
  for (size_t d = 0; d < expected.size(); ++d) {
    EXPECT_EQ(scene.diagnostics[d].text, expected[d].first) << d;
    EXPECT_EQ(scene.diagnostics[d].mesh, expected[d].second) << d;
  }
}

// The C interface hands out the library's own values: the same bytes of every mesh, the same
// matrices, the diagnostics and then the notes with the meshes they name.
TEST(Api, TheCInterfaceGivesTheLibrarysValues) {
  const std::string bytes = TextOf(WriteBinaryScene(TurningTriangle()));
  const BakeResult expected = BakeBytes(BytesOf(bytes));
  ASSERT_TRUE(expected.ok());
  fbxbake_result* result = nullptr;
  ASSERT_EQ(fbxbake_bake_bytes(bytes.data(), bytes.size(), nullptr, &result), FBXBAKE_OK);
  const std::unique_ptr<fbxbake_result, void (*)(fbxbake_result*)> held(result, fbxbake_result_free);
  const BakedScene& scene = expected.scene();
  ASSERT_EQ(fbxbake_mesh_count(result), scene.meshes.size());
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    SCOPED_TRACE(m);
    fbxbake_mesh mesh{};
    mesh.size = sizeof mesh;
    ASSERT_EQ(fbxbake_get_mesh(result, m, &mesh), FBXBAKE_OK);
    EXPECT_EQ(std::string(mesh.name, mesh.name_length), scene.meshes[m].name);
    ASSERT_EQ(mesh.vertex_count, scene.meshes[m].vertices.size());
    EXPECT_EQ(std::memcmp(mesh.vertices, scene.meshes[m].vertices.data(),
                          mesh.vertex_count * sizeof(fbxbake_vertex)),
              0);
    EXPECT_EQ(std::vector<uint32_t>(mesh.indices, mesh.indices + mesh.index_count),
              scene.meshes[m].indices);
  }
  fbxbake_frames frames{};
  frames.size = sizeof frames;
  ASSERT_EQ(fbxbake_get_frames(result, &frames), FBXBAKE_OK);
  EXPECT_EQ(frames.frame_count, scene.frameCount);
  EXPECT_EQ(frames.cluster_count, scene.clusterCount);
  EXPECT_EQ(frames.matrices_per_frame, 1u);
  ASSERT_EQ(frames.matrix_count, scene.matrices.size());
  EXPECT_EQ(std::memcmp(frames.matrices, scene.matrices.data(), frames.matrix_count * 64), 0);
  std::vector<std::tuple<int32_t, std::string, int32_t>> all;
  for (const Diagnostic& d : scene.diagnostics) all.emplace_back(FBXBAKE_DIAGNOSTIC_FIXED, d.text, d.mesh);
  for (const Diagnostic& d : scene.notes) all.emplace_back(FBXBAKE_DIAGNOSTIC_NOTE, d.text, d.mesh);
  ASSERT_EQ(fbxbake_diagnostic_count(result), all.size());
  for (size_t d = 0; d < all.size(); ++d) {
    fbxbake_diagnostic diagnostic{};
    diagnostic.size = sizeof diagnostic;
    ASSERT_EQ(fbxbake_get_diagnostic(result, d, &diagnostic), FBXBAKE_OK);
    EXPECT_EQ(std::make_tuple(diagnostic.kind, std::string(diagnostic.text, diagnostic.text_length),
                              diagnostic.mesh),
              all[d])
        << d;
  }
}

// A note about a mesh's arrays names the mesh, one about the file's records none; the values keep
// their fallbacks.
TEST(Api, NotesNameTheMeshTheyAreAbout) {
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  AddMesh(b, AddNode(b, "first", "Mesh"),
          {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
  const int64_t mesh = AddMesh(b, AddNode(b, "second", "Mesh"),
                               {.vertices = {1, 0, 0, 0, 1, 0, 0, 0, 1}, .polygons = {0, 1, ~7}},
                               "broken");
  AddCluster(b, AddSkin(b, mesh), bone, {.indices = {0, 1}, .weights = {1}});
  const BakeResult result = BakeBytes(BytesOf(WriteAsciiScene(b)));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"warning: PolygonVertexIndex of Geometry::broken: corner 2 names point 7 of 3 (1 of 3 "
       "corners; taken as (0, 0, 0), unskinned)",
       1},
      {"warning: Weights of SubDeformer::cluster: holds 1 weight for 2 indexes; the last 1 "
       "counted as 0",
       -1}};
  std::vector<std::pair<std::string, int32_t>> notes;
  for (const Diagnostic& note : result.scene().notes) notes.emplace_back(note.text, note.mesh);
  EXPECT_EQ(notes, expected);
  ASSERT_EQ(result.scene().meshes[1].vertices.size(), 3u);
  EXPECT_EQ(result.scene().meshes[1].vertices[2].position, (std::array<float, 3>{0, 0, 0}));
}

// Paths reach the file system as the program's do: Unicode names on every system.
TEST(Api, PathsAreUnicode) {
  TempFolder folder("api_paths");
  const std::string file = TextOf(WriteBinaryScene(TurningTriangle()));
  const fs::path input = folder.Path() / PathFromUtf8("キャラクター_歩き.fbx");
  std::ofstream(input, std::ios::binary) << file;
  const BakeResult fromPath = Bake(input);
  ASSERT_TRUE(fromPath.ok()) << fromPath.error().message;
  ExpectSameScene(fromPath.scene(), BakeBytes(BytesOf(file)).scene());
  ASSERT_TRUE(WriteFiles(fromPath.scene(), folder.Path() / PathFromUtf8("歩き")));
  EXPECT_EQ(folder.Entries(),
            (std::set<std::string>{"キャラクター_歩き.fbx", "歩き.amo", "歩き.oaf", "歩き.smo"}));
  const BakeResult missing = Bake(folder.Path() / PathFromUtf8("無い.fbx"));
  EXPECT_NE(missing.error().message.find(Utf8Of(folder.Path() / PathFromUtf8("無い.fbx"))),
            std::string::npos)
      << missing.error().message;
}

// ---- Refusals -----------------------------------------------------------------------------------

TEST(Api, RefusalsAreValues) {
  TempFolder folder("api_refusals");
  const std::string good = TextOf(WriteBinaryScene(TurningTriangle()));
  // A take of 10^6 seconds: 60 million frames of one matrix, 3.8 GB.
  const std::string longTake = TextOf(WriteBinaryScene(TurningTriangle(1'000'000 * kSecond)));
  struct Case {
    const char* what;
    std::string bytes;  // empty: Bake a path that does not exist
    uint64_t memoryLimit;
    BakeStatus status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a missing file", "", 0, BakeStatus::Unreadable, "input.fbx"},
      {"not an FBX file", "hello, world\n", 0, BakeStatus::Unreadable, "input.fbx"},
      {"a binary file cut in half", good.substr(0, good.size() / 2), 0, BakeStatus::Corrupted,
       "input.fbx"},
      {"a file over the memory limit", good, 1000, BakeStatus::Unreadable, "Not enough memory"},
      {"frames over the memory limit", longTake, 64 << 20, BakeStatus::OutOfMemory,
       "input.fbx: its 60000000 frames of 1 matrices need more than the 64 MB the bake may use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BakeOptions options{.memoryLimit = c.memoryLimit, .name = "input.fbx"};
    const BakeResult result = c.bytes.empty() ? Bake(folder.Path() / "input.fbx", options)
                                              : BakeBytes(BytesOf(c.bytes), options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().status, c.status);
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find("input.fbx"), std::string::npos) << "names the input";
    EXPECT_TRUE(result.scene().meshes.empty());
  }
}

// ---- Progress -----------------------------------------------------------------------------------

struct Cancelled {
  std::string phase;
};

TEST(Api, ProgressGoesPhaseByPhaseAndAThrowCancels) {
  const std::string file = TextOf(WriteBinaryScene(TurningTriangle()));
  std::vector<std::pair<std::string, double>> told;
  BakeOptions options;
  options.onProgress = [&](std::string_view phase, double fraction) {
    told.emplace_back(std::string(phase), fraction);
  };
  ASSERT_TRUE(BakeBytes(BytesOf(file), options).ok());
  const std::vector<std::pair<std::string, double>> expected = {
      {"reading", 0}, {"reading", 1},   {"meshes", 0},   {"meshes", 0.5},
      {"meshes", 1},  {"animation", 0}, {"animation", 1}};
  EXPECT_EQ(told, expected);

  for (const char* stopAt : {"reading", "meshes", "animation"}) {
    SCOPED_TRACE(stopAt);
    options.onProgress = [stopAt](std::string_view phase, double) {
      if (phase == stopAt) throw Cancelled{std::string(phase)};
    };
    try {
      (void)BakeBytes(BytesOf(file), options);
      ADD_FAILURE() << "not cancelled";
    } catch (const Cancelled& cancelled) {
      EXPECT_EQ(cancelled.phase, stopAt);
    }
  }
}

// ---- Writing ------------------------------------------------------------------------------------

TEST(Api, WriteFilesSaysWhatFailedAndKeepsTheOlderSet) {
  TempFolder folder("api_write");
  const BakeResult result = BakeBytes(BytesOf(TextOf(WriteBinaryScene(TurningTriangle()))));
  ASSERT_TRUE(result.ok());

  std::string problem;
  EXPECT_FALSE(WriteFiles(result.scene(), folder.Path() / "missing" / "walk", &problem));
  for (const char* extension : {".smo", ".amo", ".oaf"}) {
    EXPECT_NE(
        problem.find("cannot write " + Utf8Of(folder.Path() / "missing" / "walk") + extension),
        std::string::npos)
        << problem;
  }
  EXPECT_TRUE(folder.Entries().empty());

  // An animation file that cannot be put in place (a folder holds its name): the older mesh
  // files stay as they were, and the set is not half replaced.
  ASSERT_TRUE(WriteFile(Utf8Of(folder.Path() / "walk.smo"), "older\r\n"));
  fs::create_directory(folder.Path() / "walk.oaf");
  EXPECT_FALSE(WriteFiles(result.scene(), folder.Path() / "walk", &problem));
  EXPECT_NE(problem.find("walk.oaf"), std::string::npos) << problem;
  EXPECT_EQ(problem.find("walk.smo"), std::string::npos) << problem;
  EXPECT_EQ(folder.Entries(), (std::set<std::string>{"walk.oaf", "walk.smo"}));
  EXPECT_EQ(ReadWholeFile(Utf8Of(folder.Path() / "walk.smo")), "older\r\n");
  EXPECT_TRUE(fs::is_directory(folder.Path() / "walk.oaf"));
  EXPECT_TRUE(WriteFiles(result.scene(), folder.Path() / "other"));
}

}  // namespace
}  // namespace fbxbake::detail::testing
