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
#include "support/take_scenes.h"
#include "support/temp_folder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

// The result is a view, not a copy, so the string must outlive its use. Passing a temporary is
// fine inside one call expression, since the temporary lives until that full expression ends.
std::span<const std::byte> BytesOf(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Builds the string from the iterator pair, so zero bytes in a binary scene are kept and do not
// end the text.
std::string TextOf(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Whether two arrays hold the same bits.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  // Compares raw memory instead of using ==, so 0.0 and -0.0 count as different and a NaN equals a
  // NaN of the same bits. An element type with padding bytes would make the result unreliable.
  const std::span<const std::byte> bytesA = std::as_bytes(std::span(a));
  const std::span<const std::byte> bytesB = std::as_bytes(std::span(b));
  // The four-iterator form also returns false when the lengths differ, so callers need no size
  // check first.
  return std::equal(bytesA.begin(), bytesA.end(), bytesB.begin(), bytesB.end());
}

// Everything two bakes give, bit for bit.
void ExpectSameScene(const BakedScene& a, const BakedScene& b) {
  // The sizes are asserted first because the loops index b by a's counts. An ASSERT here leaves
  // only this helper; the calling test carries on with its next statement.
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
  // Reduces each line to its text and mesh, so the comparison keeps the order of the lines and
  // leaves their codes out.
  auto texts = [](const std::vector<Diagnostic>& lines) {
    std::vector<std::pair<std::string, int32_t>> pairs;
    for (const Diagnostic& line : lines) pairs.emplace_back(line.text, line.mesh);
    return pairs;
  };
  EXPECT_EQ(texts(a.diagnostics), texts(b.diagnostics));
  EXPECT_EQ(texts(a.notes), texts(b.notes));
}

// A scene's lines as "MESH|TEXT|CODE", sorted: the fixed diagnostics and the notes with the mesh
// they are about (-1 for the file as a whole) and their code.
std::vector<std::string> SceneLines(const BakedScene& scene) {
  std::vector<std::string> lines;
  for (const Diagnostic& d : scene.diagnostics)
    lines.push_back(std::to_string(d.mesh) + "|" + d.text + "|" + d.code);
  for (const Diagnostic& n : scene.notes)
    lines.push_back(std::to_string(n.mesh) + "|" + n.text + "|" + n.code);
  // Sorting drops the order but keeps duplicates, so a line given twice on one side and once on
  // the other still shows as a difference.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A fixed text with its mark and gloss as the program prints it ("warning: TEXT (GLOSS)"): the
// text; empty for a note.
std::string_view FixedTextOf(std::string_view printed) {
  // Rebuilds the whole printed line for each table entry and compares it in full, so a text that
  // only begins like a fixed one is not taken for it. The returned view points into the table, not
  // into `printed`.
  for (const DiagnosticGloss& gloss : kDiagnosticGlosses) {
    const std::string line = std::string(gloss.error ? "error: " : "warning: ") +
                             std::string(gloss.text) + " (" + std::string(gloss.english) + ")";
    if (printed == line) return gloss.text;
  }
  // The empty view doubles as "not a fixed text", which is how ProgramLines tells the two kinds
  // apart.
  return {};
}

// The program's standard error (of a run with -v, which prints every line) about `path` in the
// scene's form: each line's file prefix, mesh name, mark and gloss taken off, its code put last,
// the summary and the totals left out. The order between the fixed texts and the notes is the
// program's own, so both sides are compared sorted.
std::vector<std::string> ProgramLines(const std::string& printed, const std::string& path) {
  std::vector<std::string> lines;
  const std::string prefix = "fbxbake: " + path + ": ";
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(prefix)) continue;  // the totals
    // This view points into `line`, which the next getline overwrites, so everything pushed into
    // the result is copied to a string first.
    std::string_view rest = std::string_view(line).substr(prefix.size());
    std::string mesh = "-1";
    if (rest.starts_with("mesh ")) {
      // For `mesh 12 "bare": warning: ...` the space after the number is at 7, so 7 - 5 = 2
      // characters give "12". The next step then cuts everything up to and including the `": `
      // that closes the name.
      mesh = std::string(rest.substr(5, rest.find(' ', 5) - 5));
      rest.remove_prefix(rest.find("\": ") + 3);
    }
    // The code used when a line carries no bracketed one at its end.
    std::string code = "write-error";
    // Searches from the end because the text itself may hold brackets. For `text [abc]`, of 10
    // characters, `open` is 4, and the code is the 10 - 4 - 3 = 3 characters from position 6:
    // "abc".
    if (const size_t open = rest.rfind(" ["); open != std::string_view::npos && rest.ends_with(']')) {
      code = std::string(rest.substr(open + 2, rest.size() - open - 3));
      rest = rest.substr(0, open);
    }
    // The code must be off before this lookup, since the rebuilt table lines carry none. A match
    // is stored as the bare fixed text, the form that BakedScene's diagnostics have.
    if (const std::string_view fixed = FixedTextOf(rest); !fixed.empty()) {
      lines.push_back(mesh + "|" + std::string(fixed) + "|" + code);
    } else if (rest.starts_with("warning: ")) {
      // A note keeps its "warning: " because the library's note texts begin with it too. Lines
      // that are neither fixed nor a warning, such as the summary, fall through and are dropped.
      lines.push_back(mesh + "|" + std::string(rest) + "|" + code);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// ---- The corpus ---------------------------------------------------------------------------------

#ifdef FBXBAKE_CORPUS_DIR
std::string CorpusFolder() { return FBXBAKE_CORPUS_DIR; }
#else
// This is not meant to be a path: the test looks for a manifest under it, finds none and skips,
// showing this text as the reason.
std::string CorpusFolder() { return "(the corpus is checked on this system by the program)"; }
#endif

// Takes the first tab-separated column of each row; a row without a tab is taken whole. A manifest
// that cannot be opened gives an empty list, which the corpus test catches by its final count.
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
  // Counts only the files that were accepted and compared to the end, not the refused ones.
  size_t baked = 0;
  for (const std::string& name : CorpusFiles()) {
    SCOPED_TRACE(name);
    // Each file gets a folder of its own, because the program puts its output beside the input and
    // the library's output is then written next to it. The copy keeps the corpus folder itself
    // unchanged.
    const fs::path own = folder.Path() / name;
    fs::create_directory(own);
    fs::copy_file(CorpusFolder() + "/fbx/" + name, own / name);
    const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"-v", Utf8Of(own / name)}, own);
    const BakeResult fromPath = Bake(own / name);
    const std::string bytes = ReadWholeFile(Utf8Of(own / name)).value_or("");
    // The bytes are given the bare file name while the path bake reports the full path. That is
    // why a refusal is compared below by status only, not by message.
    const BakeResult fromBytes = BakeBytes(BytesOf(bytes), {.name = name});
    if (run.status != 0) {
      EXPECT_EQ(run.status, 1);
      ASSERT_FALSE(fromPath.ok());
      // The program prints the reason after the file's name, as the library's message does.
      const std::string path = Utf8Of(own / name);
      // The library says "PATH: REASON" and the program "fbxbake: PATH: error: REASON". Cutting
      // the path and the two characters after it leaves the reason that both must share.
      std::string reason = fromPath.error().message;
      ASSERT_TRUE(reason.starts_with(path + ": ")) << reason;
      reason.erase(0, path.size() + 2);
      EXPECT_TRUE(run.diagnostics.starts_with("fbxbake: " + path + ": error: " + reason + "\n"))
          << run.diagnostics << "\n"
          << fromPath.error().message;
      ASSERT_FALSE(fromBytes.ok());
      EXPECT_EQ(fromBytes.error().status, fromPath.error().status);
      // A refused file has no scene and no output, so the comparisons below do not apply to it.
      continue;
    }
    ASSERT_TRUE(fromPath.ok()) << fromPath.error().message;
    ASSERT_TRUE(fromBytes.ok()) << fromBytes.error().message;
    ExpectSameScene(fromPath.scene(), fromBytes.scene());
    // Works only because the run used -v: without it the program might leave out lines that the
    // scene holds.
    EXPECT_EQ(SceneLines(fromPath.scene()), ProgramLines(run.diagnostics, Utf8Of(own / name)));

    // Takes off a four-character ending, so "walk.fbx" gives "walk", the name the program builds
    // its output names from. Corpus names must therefore have an extension of three letters.
    const std::string stem = name.substr(0, name.size() - 4);
    std::string problem;
    // WriteFiles gets a path without an extension and adds its own, so this makes api.smo, api.amo
    // and api.oaf beside the program's files without overwriting them.
    ASSERT_TRUE(WriteFiles(fromPath.scene(), own / "api", &problem)) << problem;
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      const std::optional<std::string> program = ReadWholeFile(Utf8Of(own / (stem + extension)));
      const std::optional<std::string> library =
          ReadWholeFile(Utf8Of(own / (std::string("api") + extension)));
      ASSERT_TRUE(program && library) << extension;
      // The comparison is done inside EXPECT_TRUE so that a failure names the extension and does
      // not print both files in full.
      EXPECT_TRUE(*program == *library) << extension << " differs";
    }
    // The values themselves, not only their spelling: the counts the files begin with.
    const BakedScene& scene = fromPath.scene();
    // Reading the optional without a check is sound here: the loop above has asserted that each of
    // the three files exists.
    std::istringstream oaf(*ReadWholeFile(Utf8Of(own / (stem + ".oaf"))));
    int64_t frameCount = 0, clusterCount = 0;
    oaf >> frameCount >> clusterCount;
    EXPECT_EQ(scene.frameCount, frameCount);
    EXPECT_EQ(scene.clusterCount, clusterCount);
    std::istringstream smo(*ReadWholeFile(Utf8Of(own / (stem + ".smo"))));
    size_t meshCount = 0;
    smo >> meshCount;
    EXPECT_EQ(scene.meshes.size(), meshCount);
    // Removing the folder after each file keeps the temporary space from growing with the whole
    // corpus.
    fs::remove_all(own);
    ++baked;
  }
  // Without this the test would pass on an empty manifest, or if every file were refused by both
  // sides.
  EXPECT_GT(baked, 0u);
}

// ---- Fixtures -----------------------------------------------------------------------------------

// A triangle skinned to one bone that turns a quarter about z over one second, in a take of one
// second, with a material that has no CGFX implementation; then a bare triangle on no node,
// without normals, UVs or skin.
SceneBuilder TurningTriangle(int64_t takeStop = kSecond) {
  // The objects are made in dependency order, since each Add call returns the id that the later
  // ones link to: nodes before meshes, the mesh before its skin, the stack before its layer and
  // curves. Meshes are baked in the order added here, so "body" is mesh 0 and "bare" is mesh 1.
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  const int64_t node = AddNode(b, "body", "Mesh");
  // FBX marks the last corner of a polygon by storing the bitwise complement of its index, so ~2,
  // which is -3, means point 2 and closes the triangle.
  const int64_t mesh = AddMesh(b, node,
                               {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0},
                                .polygons = {0, 1, ~2},
                                .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                                .uvs = {0, 0, 1, 0, 0, 1},
                                .uvIndex = {0, 1, 2}});
  // All three points follow the bone with full weight, so a vertex must come out with the weights
  // 1, 0, 0, 0 and the whole triangle turns with the bone.
  AddCluster(b, AddSkin(b, mesh), bone, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
  AddMaterial(b, "plain", node);
  const int64_t stack = AddStack(b, "Take 001", 0, takeStop);
  const int64_t curves = AddCurveNode(b, AddLayer(b, stack), bone, "Lcl Rotation");
  // The keys stay at 0 and one second whatever `takeStop` is. A longer take only adds frames,
  // which is what the memory limit case needs.
  AddCurve(b, curves, "d|Z", {.times = {0, kSecond}, .values = {0, 90}});
  // The take is recorded a second time beside the stack, with the same name and span; both must
  // change together.
  AddTake(b, "Take 001", 0, takeStop);
  // Node 0 links the mesh to no node. The missing arrays are deliberate: each one brings a
  // diagnostic that the tests below count on.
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
  // Unused influence slots hold weight 0 and bone 0, so the weights have to be read to know which
  // slots count.
  EXPECT_EQ(mesh.vertices[0].weights, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(mesh.vertices[0].bones, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  // One second at the default 60 frames per second gives frames 0 to 59. The frame at the stop
  // time itself is not included, or there would be 61.
  EXPECT_EQ(scene.frameCount, 60);
  EXPECT_EQ(scene.clusterCount, 1);
  ASSERT_EQ(scene.matrices.size(), 60u);
  // At frame 0 the bone has not turned yet, so its skinning matrix is the identity and leaves the
  // vertices where the file has them.
  EXPECT_EQ(scene.matrices[0],
            (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // Frame 30 is half way: the bone has turned 45 degrees.
  EXPECT_NEAR(scene.matrices[30][0], std::sqrt(0.5), 1e-6);
  // 90 degrees times 30/60 is 45. A positive sine in element 1 also pins the layout: the turned x
  // axis lies in the first elements of the array, and a transposed matrix would have the negative
  // sine here.
  EXPECT_NEAR(scene.matrices[30][1], std::sqrt(0.5), 1e-6);
  // The bare mesh has no skin: no matrices of its own, its vertices unmoved by any bone.
  EXPECT_EQ(scene.meshes[1].vertices[2].weights, (std::array<float, 4>{1, 0, 0, 0}));
  // A mesh is named by its node, one on no node by itself.
  EXPECT_EQ(scene.meshes[0].name, "body");
  // This name comes from the geometry itself, as given in the last AddMesh call of
  // TurningTriangle.
  EXPECT_EQ(scene.meshes[1].name, "bare");
  // The file's own diagnostic (the material) names no mesh, a mesh's own name it.
  const std::vector<std::pair<std::string_view, int32_t>> expected = {
      {kCgfxText, -1}, {kNormalCountText, 1}, {kNoUvText, 1}, {kNoSkinText, 1}};
  // The exact count shows that mesh 0, which has normals, UVs and a skin, adds nothing. The order
  // is part of the check too: the file's line first, then those of mesh 1.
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
  // Null options must mean the same defaults as the BakeOptions left out in the C++ call above, or
  // the two results could not agree.
  ASSERT_EQ(fbxbake_bake_bytes(bytes.data(), bytes.size(), nullptr, &result), FBXBAKE_OK);
  // Takes ownership at once, so a failing ASSERT below still frees the result. The pointers read
  // from the getters are used only while this holder lives.
  const std::unique_ptr<fbxbake_result, void (*)(fbxbake_result*)> held(result, fbxbake_result_free);
  const BakedScene& scene = expected.scene();
  ASSERT_EQ(fbxbake_mesh_count(result), scene.meshes.size());
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    SCOPED_TRACE(m);
    fbxbake_mesh mesh{};
    // The caller states the size of its struct before each getter call, so that the library knows
    // how much of it may be filled in.
    mesh.size = sizeof mesh;
    ASSERT_EQ(fbxbake_get_mesh(result, m, &mesh), FBXBAKE_OK);
    EXPECT_EQ(std::string(mesh.name, mesh.name_length), scene.meshes[m].name);
    ASSERT_EQ(mesh.vertex_count, scene.meshes[m].vertices.size());
    // One memcmp over the whole array demands that fbxbake_vertex and the C++ vertex have the same
    // size and field layout, as well as the same values.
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
  // One cluster gives one matrix a frame; the bare mesh adds none, because it has no skin and no
  // rigid matrices were asked for.
  EXPECT_EQ(frames.matrices_per_frame, 1u);
  ASSERT_EQ(frames.matrix_count, scene.matrices.size());
  // 64 is the size of one matrix in bytes, 16 floats of 4. The count was asserted equal just
  // before, so the read stays inside both arrays.
  EXPECT_EQ(std::memcmp(frames.matrices, scene.matrices.data(), frames.matrix_count * 64), 0);
  std::vector<std::tuple<int32_t, std::string, int32_t>> all;
  // The C interface numbers both kinds in one list, the fixed ones first, so the expected list has
  // to be joined in that order for the index to match.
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
  // ~7 ends the triangle on point 7 although only points 0 to 2 exist. The good mesh added before
  // it makes the broken one mesh 1, so a note that wrongly named mesh 0 would be noticed.
  const int64_t mesh = AddMesh(b, AddNode(b, "second", "Mesh"),
                               {.vertices = {1, 0, 0, 0, 1, 0, 0, 0, 1}, .polygons = {0, 1, ~7}},
                               "broken");
  // Two indexes with a single weight leave the second point without one. The bake must count it as
  // 0 and go on, not refuse the file.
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
  // Corners are counted from 0, so "corner 2" is the third. The cluster's note carries -1 because
  // it speaks of a record in the file, even though that cluster belongs to the broken mesh.
  EXPECT_EQ(notes, expected);
  ASSERT_EQ(result.scene().meshes[1].vertices.size(), 3u);
  // The bad corner still gives a vertex, so the triangle keeps its three corners and only this one
  // falls back to the origin.
  EXPECT_EQ(result.scene().meshes[1].vertices[2].position, (std::array<float, 3>{0, 0, 0}));
}

// Paths reach the file system as the program's do: Unicode names on every system.
TEST(Api, PathsAreUnicode) {
  TempFolder folder("api_paths");
  const std::string file = TextOf(WriteBinaryScene(TurningTriangle()));
  const fs::path input = folder.Path() / PathFromUtf8("キャラクター_歩き.fbx");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // Bake opens the file.
  std::ofstream(input, std::ios::binary) << file;
  const BakeResult fromPath = Bake(input);
  ASSERT_TRUE(fromPath.ok()) << fromPath.error().message;
  // The second scene belongs to a temporary result, which lives just long enough for this call; it
  // could not be kept by reference beyond it.
  ExpectSameScene(fromPath.scene(), BakeBytes(BytesOf(file)).scene());
  ASSERT_TRUE(WriteFiles(fromPath.scene(), folder.Path() / PathFromUtf8("歩き")));
  // Comparing the whole folder also shows that writing leaves no temporary files behind under
  // other names.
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
  // A case matches when its status is equal and its message is contained, so a bare "input.fbx"
  // leaves the reason open. The 64 << 20 limit is 67,108,864 bytes, which the message calls 64 MB.
  const std::vector<Case> cases = {
      {"a missing file", "", 0, BakeStatus::Unreadable, "input.fbx"},
      {"not an FBX file", "hello, world\n", 0, BakeStatus::NotFbx, "input.fbx: not an FBX file"},
      {"a binary file cut in half", good.substr(0, good.size() / 2), 0, BakeStatus::Corrupted,
       "input.fbx"},
      {"a file over the memory limit", good, 1000, BakeStatus::OutOfMemory,
       "input.fbx: not enough memory: "},
      {"frames over the memory limit", longTake, 64 << 20, BakeStatus::OutOfMemory,
       "input.fbx: not enough memory: its 60000000 frames of 1 matrices need more than the 64 MB "
       "the bake may use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name stands in for a path when baking from bytes. In the missing file case the path ends
    // in the same name, so the check that the message names the input holds for both ways.
    const BakeOptions options{.memoryLimit = c.memoryLimit, .name = "input.fbx"};
    const BakeResult result = c.bytes.empty() ? Bake(folder.Path() / "input.fbx", options)
                                              : BakeBytes(BytesOf(c.bytes), options);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().status, c.status);
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find("input.fbx"), std::string::npos) << "names the input";
    // The scene of a refused result may still be read and is empty, so nothing half baked can
    // reach a caller who forgets to check ok().
    EXPECT_TRUE(result.scene().meshes.empty());
  }
}

// ---- Progress -----------------------------------------------------------------------------------

struct Cancelled {
  // Not derived from std::exception, so it arrives in the test with its phase only if the bake
  // lets the caller's own exception pass through unchanged.
  std::string phase;
};

TEST(Api, ProgressGoesPhaseByPhaseAndAThrowCancels) {
  const std::string file = TextOf(WriteBinaryScene(TurningTriangle()));
  std::vector<std::pair<std::string, double>> told;
  BakeOptions options;
  options.onProgress = [&](std::string_view phase, double fraction) {
    // The phase arrives as a view, so it is copied into a string to be kept after the callback
    // returns.
    told.emplace_back(std::string(phase), fraction);
  };
  ASSERT_TRUE(BakeBytes(BytesOf(file), options).ok());
  // The scene has two meshes, so that phase reports 0/2, 1/2 and 2/2. The fractions are exact in
  // binary, which makes plain equality sound. Adding a mesh to TurningTriangle would change this
  // list.
  const std::vector<std::pair<std::string, double>> expected = {
      {"reading", 0}, {"reading", 1},   {"meshes", 0},   {"meshes", 0.5},
      {"meshes", 1},  {"animation", 0}, {"animation", 1}};
  EXPECT_EQ(told, expected);

  for (const char* stopAt : {"reading", "meshes", "animation"}) {
    SCOPED_TRACE(stopAt);
    // Throws at the first report of the phase, when its fraction is still 0, so each phase is
    // cancelled at its very start. The same options and bytes are used again after a cancelled
    // bake.
    options.onProgress = [stopAt](std::string_view phase, double) {
      if (phase == stopAt) throw Cancelled{std::string(phase)};
    };
    try {
      (void)BakeBytes(BytesOf(file), options);
      // Reached only if the bake returned normally, which would mean that the exception was
      // swallowed or the phase was not reported.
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
  // WriteFiles does not create the missing parent folder. It reports all three files in the one
  // text, not just the first that failed.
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
  // A file cannot replace a folder of the same name, so putting walk.oaf in place fails on every
  // system, without relying on access rights.
  fs::create_directory(folder.Path() / "walk.oaf");
  EXPECT_FALSE(WriteFiles(result.scene(), folder.Path() / "walk", &problem));
  EXPECT_NE(problem.find("walk.oaf"), std::string::npos) << problem;
  // The same string held "walk.smo" from the failed write above, so this also shows that
  // WriteFiles replaces the text and does not append to it.
  EXPECT_EQ(problem.find("walk.smo"), std::string::npos) << problem;
  // walk.amo did not exist before and must not appear: a set that fails leaves neither new members
  // nor temporary files.
  EXPECT_EQ(folder.Entries(), (std::set<std::string>{"walk.oaf", "walk.smo"}));
  EXPECT_EQ(ReadWholeFile(Utf8Of(folder.Path() / "walk.smo")), "older\r\n");
  EXPECT_TRUE(fs::is_directory(folder.Path() / "walk.oaf"));
  // The failed write has not used up the scene; it can still be written elsewhere, here without
  // asking for the problem text.
  EXPECT_TRUE(WriteFiles(result.scene(), folder.Path() / "other"));
}

// ---- Takes --------------------------------------------------------------------------------------

const TakeMotion kApiTakes[] = {
    {"Idle", 0, kSecond, 10},
    {"Walk", kSecond / 2, 2 * kSecond, 90},
    {"a:b", 0, kSecond / 2, 45},
};

// The default rate matches the library's own, so naming a take alone changes nothing but the take.
BakeOptions TakeNamed(std::string name, int32_t rate = 60) {
  BakeOptions options;
  options.take = std::move(name);
  options.framesPerSecond = rate;
  return options;
}

TEST(Api, BakesTheTakeAskedForAtTheRateAskedFor) {
  const std::string file = TextOf(WriteBinaryScene(TakesScene(kApiTakes)));
  const BakeResult first = BakeBytes(BytesOf(file));
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.scene().take.name, "Idle");
  EXPECT_TRUE(first.scene().take.inFile);
  // With several takes and none named, the bake picks the first and says so. Naming one, as below,
  // removes the line.
  EXPECT_EQ(first.scene().diagnostics.size(), 1u);  // three takes: the take diagnostic

  const BakeResult walk = BakeBytes(BytesOf(file), TakeNamed("Walk"));
  ASSERT_TRUE(walk.ok()) << walk.error().message;
  const BakedScene& scene = walk.scene();
  EXPECT_TRUE(scene.diagnostics.empty());
  EXPECT_EQ(scene.take.name, "Walk");
  EXPECT_EQ(scene.take.start, kSecond / 2);
  EXPECT_EQ(scene.take.stop, 2 * kSecond);
  EXPECT_EQ(scene.take.framesPerSecond, 60);
  // Frames are counted from time 0, not from the take's start: the stop at 2 seconds times 60
  // gives 120, though the take itself spans only 1.5 seconds, or 90 frames.
  EXPECT_EQ(scene.frameCount, 120);
  EXPECT_EQ(scene.take.frameCount, 120);
  // Frame 75 is at 75 / 60 = 1.25 seconds, the middle of 0.5 to 2. The take turns the bone by 90
  // degrees, so half of that is 45; a bake driven by another take's stack would give a different
  // angle.
  ASSERT_EQ(scene.matrices.size(), 120u);
  // The take's own stack drives it: half way through its span the bone has turned 45 degrees.
  EXPECT_NEAR(scene.matrices[75][0], std::sqrt(0.5), 1e-6);

  const BakeResult slow = BakeBytes(BytesOf(file), TakeNamed("Walk", 30));
  ASSERT_TRUE(slow.ok());
  EXPECT_EQ(slow.scene().frameCount, 60);
  EXPECT_EQ(slow.scene().take.framesPerSecond, 30);
  // Frame k at 30 a second falls on the same time as frame 2k at 60. Exact equality holds because
  // each frame is evaluated from its time, not built up from the one before.
  for (size_t k = 0; k < 60; ++k) EXPECT_EQ(slow.scene().matrices[k], scene.matrices[2 * k]) << k;

  BakeOptions fromStart = TakeNamed("Walk");
  fromStart.fromStart = true;
  const BakeResult started = BakeBytes(BytesOf(file), fromStart);
  ASSERT_TRUE(started.ok());
  // From the start, only the span counts: (2 - 0.5) * 60 = 90. Frame 0 is then at 0.5 seconds,
  // which is frame 30 of the bake counted from time 0.
  EXPECT_EQ(started.scene().frameCount, 90);
  EXPECT_TRUE(started.scene().take.fromStart);
  EXPECT_EQ(started.scene().matrices[0], scene.matrices[30]);
}

TEST(Api, AllTakesGiveAFrameSetEachAndTheProgramsFiles) {
  TempFolder folder("api_takes");
  const std::string file = TextOf(WriteBinaryScene(TakesScene(kApiTakes)));
  ASSERT_TRUE(WriteFile(Utf8Of(folder.Path() / "scene.fbx"), file));
  BakeOptions options;
  options.allTakes = true;
  const BakeResult all = Bake(folder.Path() / "scene.fbx", options);
  ASSERT_TRUE(all.ok()) << all.error().message;
  const BakedScene& scene = all.scene();
  EXPECT_TRUE(scene.allTakes);
  EXPECT_TRUE(scene.diagnostics.empty());
  // With all takes the frames live in `takes`, one set each, and the scene's own matrix array
  // stays empty.
  EXPECT_TRUE(scene.matrices.empty());
  ASSERT_EQ(scene.takes.size(), 3u);
  // The colon of "a:b" is not allowed in Windows file names, so the file name gets an underscore
  // while the take keeps its real name.
  const std::vector<std::string> fileNames = {"Idle", "Walk", "a_b"};
  for (size_t t = 0; t < scene.takes.size(); ++t) {
    SCOPED_TRACE(kApiTakes[t].name);
    const BakedFrames& frames = scene.takes[t];
    EXPECT_EQ(frames.take.name, kApiTakes[t].name);
    EXPECT_EQ(frames.take.fileName, fileNames[t]);
    // Each set must equal a separate bake of that take alone, so nothing may carry over from one
    // take to the next within a single bake.
    const BakeResult one = BakeBytes(BytesOf(file), TakeNamed(kApiTakes[t].name));
    EXPECT_EQ(frames.take.frameCount, one.scene().frameCount);
    EXPECT_EQ(frames.clusterCount, one.scene().clusterCount);
    EXPECT_TRUE(SameBits(frames.matrices, one.scene().matrices));
  }

  ASSERT_TRUE(WriteFiles(scene, folder.Path() / "library"));
  // The program runs inside the folder, so the relative name resolves there and its files are
  // named after "scene", next to the library's "library" set.
  const RunResult run =
      RunProgram(FBXBAKE_EXECUTABLE, {"-q", "--all-takes", "scene.fbx"}, folder.Path());
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  for (const std::string name : {".smo", ".amo", "@Idle.oaf", "@Walk.oaf", "@a_b.oaf"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> written =
        ReadWholeFile(Utf8Of(folder.Path() / "library") + name);
    // Checked before the comparison, since two missing files would give two empty optionals, and
    // those compare as equal.
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written, ReadWholeFile(Utf8Of(folder.Path() / "scene") + name));
  }
  // Each take has its own @NAME.oaf, so no animation file without a take name may appear.
  EXPECT_FALSE(fs::exists(folder.Path() / "library.oaf"));
}

// Text without its lines that hold `key`.
std::string WithoutLinesOf(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    // Each kept line gets a line feed, even a last one that had none. Two texts that differ only
    // in their final line break therefore come out equal.
    if (line.find(key) == std::string::npos) kept += line + "\n";
  }
  return kept;
}

// The library's manifest of every take, with the meshes laid out, is the program's, but for the
// input's path (the program's is as it was named).
TEST(Api, TheManifestOfEveryTakeLaidOutIsTheProgramsOwn) {
  TempFolder folder("api_manifest");
  SceneBuilder b = TakesScene(kApiTakes);
  // The mesh has no skin and its node is moved, so it gives the place and rigid options something
  // to act on.
  AddMesh(b, AddNode(b, "Prop", "Mesh", {PNumbers("Lcl Translation", {1, 2, 3})}),
          {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}}, "PropShape");
  ASSERT_TRUE(WriteFile(Utf8Of(folder.Path() / "scene.fbx"), TextOf(WriteBinaryScene(b))));
  BakeOptions options;
  // Each option here has its flag in the program's command line below. The two lists must be
  // changed together, or the manifests will differ for that reason alone.
  options.allTakes = true;
  options.place = true;
  options.rigid = true;
  options.framesPerSecond = 30;
  options.fromStart = true;
  const BakeResult all = Bake(folder.Path() / "scene.fbx", options);
  ASSERT_TRUE(all.ok()) << all.error().message;
  // One matrix for the cluster of the takes scene and one for the rigid prop, which without the
  // rigid option would have none.
  EXPECT_EQ(all.scene().matricesPerFrame, 2u);
  ASSERT_EQ(all.scene().meshes.size(), 2u);
  EXPECT_TRUE(all.scene().meshes[1].rigid);
  std::string problem;
  // The last argument asks for the manifest, which is written beside the other files as
  // library.json.
  ASSERT_TRUE(WriteFiles(all.scene(), folder.Path() / "library", &problem, true)) << problem;
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE,
                                   {"-q", "--all-takes", "--place", "--rigid", "--fps", "30",
                                    "--from-start", "--manifest", "scene.fbx"},
                                   folder.Path());
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const std::optional<std::string> library = ReadWholeFile(Utf8Of(folder.Path() / "library.json"));
  const std::optional<std::string> program = ReadWholeFile(Utf8Of(folder.Path() / "scene.json"));
  ASSERT_TRUE(library.has_value());
  ASSERT_TRUE(program.has_value());
  EXPECT_NE(library->find("\"file\": \"library@a_b.oaf\""), std::string::npos) << *library;
  // The program wrote its files under "scene", so its manifest is first renamed to the library's
  // base name. Lines with the input's path are then dropped from both sides, since one run was
  // given a full path and the other a relative one.
  EXPECT_EQ(WithoutLinesOf(*library, "\"path\": "),
            WithoutLinesOf(
                [&] {
                  std::string text = *program;
                  for (size_t at; (at = text.find("\"scene")) != std::string::npos;) {
                    text.replace(at, 6, "\"library");
                  }
                  return text;
                }(),
                "\"path\": "));
}

TEST(Api, ListsTheTakesWithoutBaking) {
  TempFolder folder("api_list");
  ASSERT_TRUE(
      WriteFile(Utf8Of(folder.Path() / "scene.fbx"), WriteAsciiScene(TakesScene6(kApiTakes))));
  BakeOptions options;
  options.framesPerSecond = 24;
  const TakeListResult listed = ListTakes(folder.Path() / "scene.fbx", options);
  ASSERT_TRUE(listed.ok()) << listed.error.message;
  ASSERT_EQ(listed.takes.size(), 3u);
  // The stops of 1, 2 and 0.5 seconds at 24 frames a second. As in a bake, the second take counts
  // from time 0, giving 48 and not the 36 of its own span.
  const std::vector<int64_t> frames = {24, 48, 12};
  for (size_t t = 0; t < listed.takes.size(); ++t) {
    SCOPED_TRACE(kApiTakes[t].name);
    EXPECT_EQ(listed.takes[t].name, kApiTakes[t].name);
    EXPECT_EQ(listed.takes[t].start, kApiTakes[t].start);
    EXPECT_EQ(listed.takes[t].stop, kApiTakes[t].stop);
    EXPECT_EQ(listed.takes[t].frameCount, frames[t]);
    EXPECT_EQ(listed.takes[t].framesPerSecond, 24);
  }
  EXPECT_EQ(listed.takes[2].fileName, "a_b");
  const TakeListResult missing = ListTakes(folder.Path() / "missing.fbx");
  EXPECT_EQ(missing.error.status, BakeStatus::Unreadable);
  EXPECT_TRUE(missing.takes.empty());
}

// The C interface's take options are the library's: the same take facts, frames, statuses,
// messages and diagnostic codes for each choice, and every take's frames with all takes.
TEST(Api, TheCInterfaceBakesTheTakesTheLibraryBakes) {
  const std::string file = TextOf(WriteBinaryScene(TakesScene(kApiTakes)));
  BakeOptions all;
  all.allTakes = true;
  BakeOptions started = TakeNamed("Walk", 24);
  started.fromStart = true;
  // Each row says the same choice twice, once in C fields and once as BakeOptions. A rate of 0 in
  // the C struct means the default, so it is paired with options that leave the rate alone.
  const struct {
    const char* name;
    const char* take;
    int32_t allTakes, rate, fromStart;
    BakeOptions options;
  } cases[] = {
      {"the first take", nullptr, 0, 0, 0, {}},
      {"a take by name", "Walk", 0, 0, 0, TakeNamed("Walk")},
      {"at a rate, from its start", "Walk", 0, 24, 1, started},
      {"a name not in the file", "walk", 0, 0, 0, TakeNamed("walk")},
      {"a rate past the last", "Walk", 0, 1001, 0, TakeNamed("Walk", 1001)},
      {"every take", nullptr, 1, 0, 0, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fbxbake_options options;
    fbxbake_options_init(&options);
    options.take = c.take;
    options.all_takes = c.allTakes;
    options.frames_per_second = c.rate;
    options.from_start = c.fromStart;
    fbxbake_result* result = nullptr;
    const fbxbake_status status = fbxbake_bake_bytes(file.data(), file.size(), &options, &result);
    // Refused bakes hand out a result too, as it carries the message, so it is held before the
    // status is looked at.
    const std::unique_ptr<fbxbake_result, void (*)(fbxbake_result*)> held(result,
                                                                          fbxbake_result_free);
    const BakeResult expected = BakeBytes(BytesOf(file), c.options);
    // The cast works because both status enumerations use the same numbers; a new status has to be
    // added to both with one value.
    EXPECT_EQ(status, static_cast<fbxbake_status>(expected.error().status));
    EXPECT_EQ(fbxbake_result_message(result), expected.error().message);
    if (!expected.ok()) continue;
    const BakedScene& scene = expected.scene();
    const auto sameTake = [](const fbxbake_take& take, const BakedTake& baked) {
      EXPECT_EQ(take.in_file != 0, baked.inFile);
      EXPECT_EQ(std::string(take.name, take.name_length), baked.name);
      EXPECT_EQ(std::make_tuple(take.start, take.stop, take.frames_per_second,
                                take.from_start != 0, take.frame_count),
                std::make_tuple(baked.start, baked.stop, baked.framesPerSecond, baked.fromStart,
                                baked.frameCount));
      EXPECT_EQ(std::string(take.file_name, take.file_name_length), baked.fileName);
    };
    const auto sameFrames = [](const fbxbake_frames& frames, int64_t count, int32_t clusters,
                               const std::vector<std::array<float, 16>>& matrices) {
      EXPECT_EQ(frames.frame_count, count);
      EXPECT_EQ(frames.cluster_count, clusters);
      ASSERT_EQ(frames.matrix_count, matrices.size());
      // With all takes the scene's own matrices are empty and the pointers may be null, and memcmp
      // must not be given a null pointer even for a length of 0.
      if (!matrices.empty()) {
        EXPECT_EQ(std::memcmp(frames.matrices, matrices.data(), frames.matrix_count * 64), 0);
      }
    };
    fbxbake_take take{};
    take.size = sizeof take;
    ASSERT_EQ(fbxbake_get_take(result, &take), FBXBAKE_OK);
    sameTake(take, scene.take);
    fbxbake_frames frames{};
    frames.size = sizeof frames;
    ASSERT_EQ(fbxbake_get_frames(result, &frames), FBXBAKE_OK);
    sameFrames(frames, scene.frameCount, scene.clusterCount, scene.matrices);
    ASSERT_EQ(fbxbake_take_count(result), scene.takes.size());
    for (size_t t = 0; t < scene.takes.size(); ++t) {
      SCOPED_TRACE(t);
      // The same two structs are filled again on each turn. Their size fields were set above and
      // must still be right for every call.
      ASSERT_EQ(fbxbake_get_take_at(result, t, &take, &frames), FBXBAKE_OK);
      sameTake(take, scene.takes[t].take);
      sameFrames(frames, scene.takes[t].take.frameCount, scene.takes[t].clusterCount,
                 scene.takes[t].matrices);
    }
    // The index just past the last take is refused with a status, so a caller's loop that runs one
    // too far gets an error and no stale take.
    EXPECT_EQ(fbxbake_get_take_at(result, scene.takes.size(), &take, nullptr),
              FBXBAKE_INVALID_ARGUMENT);
    std::vector<std::tuple<std::string, std::string, bool>> diagnostics;
    for (const Diagnostic& d : scene.diagnostics) diagnostics.emplace_back(d.text, d.code, d.expected);
    for (const Diagnostic& d : scene.notes) diagnostics.emplace_back(d.text, d.code, d.expected);
    ASSERT_EQ(fbxbake_diagnostic_count(result), diagnostics.size());
    for (size_t d = 0; d < diagnostics.size(); ++d) {
      fbxbake_diagnostic diagnostic{};
      diagnostic.size = sizeof diagnostic;
      ASSERT_EQ(fbxbake_get_diagnostic(result, d, &diagnostic), FBXBAKE_OK);
      EXPECT_EQ(std::make_tuple(std::string(diagnostic.text, diagnostic.text_length),
                                std::string(diagnostic.code, diagnostic.code_length),
                                diagnostic.expected != 0),
                diagnostics[d]);
    }
  }
}

// A caller built against the first options (without the take fields) gets the first take, and
// one that reads diagnostics of the first size gets them without their codes.
TEST(Api, TheCInterfaceTakesTheFirstOptionsAndDiagnostics) {
  const std::string file = TextOf(WriteBinaryScene(TakesScene(kApiTakes)));
  fbxbake_options options;
  fbxbake_options_init(&options);
  // What such a caller leaves past its struct is not read.
  options.take = "no such take";
  options.frames_per_second = 5000;
  // Set after the init call, which fills in the size of the current struct. This smaller size
  // marks the later fields as absent.
  options.size = FBXBAKE_OPTIONS_FIRST_SIZE;
  fbxbake_result* result = nullptr;
  ASSERT_EQ(fbxbake_bake_bytes(file.data(), file.size(), &options, &result), FBXBAKE_OK);
  const std::unique_ptr<fbxbake_result, void (*)(fbxbake_result*)> held(result, fbxbake_result_free);
  fbxbake_take take{};
  take.size = sizeof take;
  ASSERT_EQ(fbxbake_get_take(result, &take), FBXBAKE_OK);
  EXPECT_EQ(std::string(take.name), "Idle");
  EXPECT_EQ(take.frames_per_second, 60);
  ASSERT_EQ(fbxbake_diagnostic_count(result), 1u);  // the take diagnostic: three takes
  fbxbake_diagnostic diagnostic{};
  // A marker in a field that lies past the first size. It must survive the call, since writing
  // there would overrun the memory of a caller with the smaller struct.
  diagnostic.code = "untouched";
  diagnostic.size = FBXBAKE_DIAGNOSTIC_FIRST_SIZE;
  ASSERT_EQ(fbxbake_get_diagnostic(result, 0, &diagnostic), FBXBAKE_OK);
  EXPECT_EQ(std::string(diagnostic.code), "untouched");
  // One byte short of the first layout cannot be any known version of the options, so it is
  // refused and not read in part.
  options.size = FBXBAKE_OPTIONS_FIRST_SIZE - 1;
  fbxbake_result* refused = nullptr;
  EXPECT_EQ(fbxbake_bake_bytes(file.data(), file.size(), &options, &refused),
            FBXBAKE_INVALID_ARGUMENT);
  fbxbake_result_free(refused);
}

// The C take list is the library's, and a conversion with all takes puts the program's files in
// place.
TEST(Api, TheCInterfaceListsAndConvertsTakesAsTheProgramDoes) {
  TempFolder folder("api_c_takes");
  ASSERT_TRUE(WriteFile(Utf8Of(folder.Path() / "scene.fbx"),
                        TextOf(WriteBinaryScene(TakesScene(kApiTakes)))));
  const std::string input = Utf8Of(folder.Path() / "scene.fbx");
  fbxbake_options options;
  fbxbake_options_init(&options);
  options.frames_per_second = 24;
  fbxbake_result* result = nullptr;
  ASSERT_EQ(fbxbake_list_takes(input.c_str(), &options, &result), FBXBAKE_OK);
  std::unique_ptr<fbxbake_result, void (*)(fbxbake_result*)> held(result, fbxbake_result_free);
  BakeOptions rate;
  rate.framesPerSecond = 24;
  const TakeListResult listed = ListTakes(folder.Path() / "scene.fbx", rate);
  ASSERT_EQ(fbxbake_take_count(result), listed.takes.size());
  for (size_t t = 0; t < listed.takes.size(); ++t) {
    fbxbake_take take{};
    take.size = sizeof take;
    fbxbake_frames frames{};
    frames.size = sizeof frames;
    // A list holds no baked frames, so asking for them is an error, while passing null for the
    // frames gives the take's facts.
    EXPECT_EQ(fbxbake_get_take_at(result, t, &take, &frames), FBXBAKE_INVALID_ARGUMENT);
    ASSERT_EQ(fbxbake_get_take_at(result, t, &take, nullptr), FBXBAKE_OK);
    EXPECT_EQ(std::make_tuple(std::string(take.name), take.frame_count, std::string(take.file_name)),
              std::make_tuple(listed.takes[t].name, listed.takes[t].frameCount,
                              listed.takes[t].fileName));
  }
  // Listing does not bake, so the result has no meshes although the scene does.
  EXPECT_EQ(fbxbake_mesh_count(result), 0u);

  // The rate of 24 set for the list is still in the options, which is why the program's run below
  // is given --fps 24.
  options.all_takes = 1;
  // The test does not create this folder: the conversion makes it and names the files in it after
  // the input, as in c/scene.smo.
  const std::string out = Utf8Of(folder.Path() / "c");
  fbxbake_result* converted = nullptr;
  ASSERT_EQ(fbxbake_convert_file(input.c_str(), out.c_str(), nullptr, &options, &converted),
            FBXBAKE_OK)
      << fbxbake_result_message(converted);
  // Frees the list result and takes over the new one. The strings compared earlier were copies, so
  // nothing still points into the old result.
  held.reset(converted);
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE,
                                   {"-q", "--all-takes", "--fps", "24", "scene.fbx"}, folder.Path());
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  for (const std::string name : {".smo", ".amo", "@Idle.oaf", "@Walk.oaf", "@a_b.oaf"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> written = ReadWholeFile(out + "/scene" + name);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written, ReadWholeFile(Utf8Of(folder.Path() / "scene") + name));
  }
  // Cleared because naming a take while asking for all of them is refused for another reason than
  // the one tested here.
  options.all_takes = 0;
  options.take = "Jump";
  ASSERT_EQ(fbxbake_convert_file(input.c_str(), out.c_str(), nullptr, &options, &converted),
            FBXBAKE_TAKE_NOT_FOUND);
  held.reset(converted);
  // A take that is not found ends with the same exit status, 1, that the corpus test expects of
  // the program for a refused file.
  EXPECT_EQ(fbxbake_result_exit_status(converted), 1);
  EXPECT_EQ(std::string(fbxbake_result_message(converted)),
            input + ": no take \"Jump\" in the file; its takes: \"Idle\", \"Walk\", \"a:b\"");
}

TEST(Api, TakeOptionsThatCannotBeBakedAreRefused) {
  const std::string file = TextOf(WriteBinaryScene(TakesScene(kApiTakes)));
  BakeOptions both = TakeNamed("Walk");
  both.allTakes = true;
  // The first case shows that take names are matched by case, and the rates 0 and 1001 lie just
  // outside the allowed range of 1 to 1000. The messages begin with "FBX bytes" because these
  // options give the input no name.
  const struct {
    BakeOptions options;
    BakeStatus status;
    std::string message;
  } cases[] = {
      {TakeNamed("walk"), BakeStatus::TakeNotFound,
       "FBX bytes: no take \"walk\" in the file; its takes: \"Idle\", \"Walk\", \"a:b\""},
      {both, BakeStatus::Failed, "FBX bytes: a take is named and all takes are asked for"},
      {TakeNamed("Walk", 0), BakeStatus::Failed,
       "FBX bytes: the frame rate must be a whole number from 1 to 1000, not 0"},
      {TakeNamed("Walk", 1001), BakeStatus::Failed,
       "FBX bytes: the frame rate must be a whole number from 1 to 1000, not 1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const BakeResult result = BakeBytes(BytesOf(file), c.options);
    EXPECT_EQ(result.error().status, c.status);
    EXPECT_EQ(result.error().message, c.message);
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
