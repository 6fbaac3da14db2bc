// fbxdump held to fbxbake's standard: the command line, the memory budget, allocations that fail,
// write errors on its output, and blocks nested deeper than the reader enters; the record dump in
// file order; the scene view as fbxbake converts the file, and its JSON twin.
#include "dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "fbx/records/records.h"
#include "diagnostics/diagnostics.h"
#include "support/scene_builder.h"
#include "text/text.h"

namespace fbxbake::detail::testing {
namespace {

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneBuilder b;
    AddMesh(b, AddNode(b, "body", "Mesh"),
            {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
    AddTake(b, "Take 001", 0, kFrameDuration);
    ASSERT_TRUE(WriteFile(path_, WriteBinaryScene(b)));
  }

  TempFolder folder_{"dump_test"};
  const std::string path_ = folder_.PathOf("walk.fbx");
};

TEST_F(DumpTest, ACommandLineNotUnderstoodGivesTheUsage) {
  const std::vector<std::vector<std::string>> lines = {
      {}, {"--scene"}, {"-x"}, {"-x", path_}, {"--scene", "-x"}, {path_, path_},
      {"--scene", path_, path_}, {"--json"}, {"--json", "--json", path_},
      {"--scene", "--scene", path_}, {"--json", "-x", path_}};
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    const RunResult run = DumpInProcess(line, kNoMemoryLimit);
    EXPECT_EQ(run.status, kDumpUsage);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics, "usage: fbxdump [--scene] [--json] FILE (fbxdump --help tells more)\n");
  }
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{path_},
                                             {"--scene", path_},
                                             {"--json", path_},
                                             {"--scene", "--json", path_},
                                             {"--json", "--scene", path_}}) {
    SCOPED_TRACE(::testing::PrintToString(line));
    EXPECT_EQ(DumpInProcess(line, kNoMemoryLimit).status, kDumpPrinted);
  }
}

// The file, and the arrays it declares, must fit in the run's memory, as for fbxbake.
TEST_F(DumpTest, AFileBeyondTheMemoryBudgetIsRefused) {
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{path_}, {"--scene", path_}, {"--json", path_}}) {
    const RunResult run = DumpInProcess(line, 1024);
    EXPECT_EQ(run.status, kDumpFailed);
    EXPECT_EQ(run.diagnostics.rfind("fbxdump: " + path_ + ": error: not enough memory: ", 0), 0u)
        << run.diagnostics;
  }
}

// A dump that cannot be written is a failure, with the system's reason.
TEST_F(DumpTest, AnOutputThatCannotBeWrittenFailsTheDump) {
  // A stream opened for reading takes no writes.
  std::FILE* readOnly = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  const RunResult run = DumpInProcess({path_}, kNoMemoryLimit, readOnly);
  std::fclose(readOnly);
  EXPECT_EQ(run.status, kDumpFailed);
  EXPECT_EQ(run.diagnostics.rfind("fbxdump: " + path_ + ": error: cannot write the dump: ", 0), 0u)
      << run.diagnostics;
#if !defined(_WIN32)
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const RunResult onFull = DumpInProcess({"--scene", path_}, kNoMemoryLimit, full);
  std::fclose(full);
  EXPECT_EQ(onFull.status, kDumpFailed);
  EXPECT_EQ(onFull.diagnostics,
            "fbxdump: " + path_ + ": error: cannot write the dump: No space left on device\n");

  // A file size limit on the program's output is a write error too, not a signal.
  const RunResult limited =
      RunProgram(FBXDUMP_EXECUTABLE, {"walk.fbx"}, folder_.Path(), {.fileSizeLimit = 256});
  EXPECT_EQ(limited.status, kDumpFailed);
  EXPECT_EQ(limited.diagnostics, "fbxdump: walk.fbx: error: cannot write the dump: File too large\n");
#endif
}

// Blocks nested deeper than the reader enters are shown as not read, and the file is dumped as
// the converter reads it, which never enters them.
TEST_F(DumpTest, BlocksNestedTooDeeplyAreShownAsNotRead) {
  FbxRecord deep = Rec("L", {I32(70)});
  FbxRecord* inner = &deep;
  for (int depth = 69; depth >= 0; --depth) {
    inner->block = true;
    inner = &inner->children.emplace_back(Rec("L", {I32(depth)}));
  }
  SceneBuilder b;
  AddNode(b, "empty");
  for (const bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ASCII" : "binary");
    std::vector<FbxRecord> records = BuildSceneRecords(b, ascii);
    records.push_back(deep);
    const std::string path = folder_.PathOf("deep.fbx");
    ASSERT_TRUE(ascii ? WriteFile(path, WriteAsciiFbx(records)) : WriteFile(path, WriteBinaryFbx(records)));
    const RunResult dump = DumpInProcess({path}, kNoMemoryLimit);
    EXPECT_EQ(dump.status, kDumpPrinted) << dump.diagnostics;
    const std::string marker = std::string(130, ' ') + "# a block nested deeper than 64 is not read\n";
    EXPECT_EQ(CountOf(dump.output, marker), 1) << dump.output;
    EXPECT_EQ(CountOf(dump.output, "L: "), 65);
    EXPECT_EQ(RunInProcess({path}).status, kExitConverted);
  }
}

// Names made to act on a terminal or to forge a line show escaped in both views; every line of
// the scene view is one of its own kinds.
TEST_F(DumpTest, HostileNamesAreShownEscaped) {
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone" + kHostileName, "LimbNode");
  const int64_t mesh = AddMesh(b, AddNode(b, "body" + kHostileName, "Mesh"),
                               {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
  AddCluster(b, AddSkin(b, mesh), bone, {.indices = {0}, .weights = {1}});
  AddLayer(b, AddStack(b, "stack" + kHostileName));
  AddTake(b, "take" + kHostileName + "\ntake forged local=0,0", 0, kFrameDuration);
  ASSERT_TRUE(WriteFile(path_, WriteBinaryScene(b)));

  const RunResult scene = DumpInProcess({"--scene", path_}, kNoMemoryLimit);
  EXPECT_EQ(scene.status, kDumpPrinted) << scene.diagnostics;
  EXPECT_EQ(FirstUnshownByte(scene.output), std::string::npos) << scene.output;
  const auto quoted = [](const std::string& word) { return "\"" + word + kHostileNameShown; };
  const auto gloss = [](std::string_view text) {
    const DiagnosticGloss* g = GlossOf(text);
    return std::string(text) + " (" + std::string(g->english) + ")\n";
  };
  EXPECT_EQ(scene.output,
            "file binary version=7400 units=- up=- front=- coord=-\nmesh 0 node=" +
                quoted("body") + "\" path=" + quoted("body") +
                "\" control_points=3 polygons=1 vertices=3 triangles=1 normals=none uvs=none "
                "materials=- skins=1 clusters=1\n  cluster 0 bone=" + quoted("bone") +
                "\" mode=Normalize indices=1\n  expected material: " +
                gloss(kMaterialDiagnostic) + "  lossy normal-layers: " +
                gloss(kNormalCountDiagnostic) + "  lossy no-uv: " + gloss(kNoUvDiagnostic) +
                "stack " + quoted("stack") + "\" layers=1 curve_nodes=0 curves=0\ntake 0 " +
                quoted("take") +
                "\\x0atake forged local=0,0\": 0 s (frame 0) to 0.016667 s (frame 1), 1 frame\n"
                "totals meshes=1 vertices=3 triangles=1 materials=0 bones=1 takes=1 lossy=2 "
                "expected=1\n");

  const RunResult records = DumpInProcess({path_}, kNoMemoryLimit);
  EXPECT_EQ(records.status, kDumpPrinted) << records.diagnostics;
  EXPECT_EQ(FirstUnshownByte(records.output), std::string::npos) << records.output;
  EXPECT_NE(records.output.find("\"Model::body" + kHostileNameShown + "\""), std::string::npos)
      << records.output;
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// An allocation that fails while the file is read ends the dump with a message, not an abort.
// (The address sanitizer reserves more address space than the limit allows.)
TEST_F(DumpTest, AnAllocationThatFailsEndsTheDumpWithAMessage) {
  // An ASCII array of 16 million zeros: 32 MB of text within a 128 MB budget, whose 128 MB of
  // doubles do not fit beside it.
  std::string text = "; FBX 7.4.0 project file\nBig: *16000000 {\na: ";
  text.reserve(text.size() + 32'000'010);
  for (int i = 0; i < 16'000'000; ++i) text += i == 0 ? "0" : ",0";
  text += "\n}\n";
  ASSERT_TRUE(WriteFile(folder_.PathOf("big.fbx"), text));
  const RunResult run = RunProgram(FBXDUMP_EXECUTABLE, {"big.fbx"}, folder_.Path(),
                                   {.addressSpaceLimit = uint64_t{128} << 20});
  EXPECT_EQ(run.status, kDumpFailed);
  EXPECT_EQ(run.diagnostics, "fbxdump: big.fbx: error: not enough memory\n");
}
#endif


// A character: a skinned triangle under a parent node, moved by two named bones of a rig, beside
// an unskinned quad of two materials whose node's name is not UTF-8; two takes; units and axes.
std::vector<FbxRecord> CharacterRecords(bool ascii) {
  SceneBuilder b;
  const int64_t hips = AddNode(b, "hips", "LimbNode", {}, AddNode(b, "rig"));
  const int64_t spine = AddNode(b, "spine", "LimbNode", {}, hips);
  const int64_t body = AddNode(b, "body", "Mesh", {}, AddNode(b, "character"));
  const int64_t skin = AddSkin(b, AddMesh(b, body, {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                    .polygons = {0, 1, ~2}}));
  AddCluster(b, skin, hips, {.indices = {0, 1}, .weights = {1, 1}});
  AddCluster(b, skin, spine, {.indices = {2}, .weights = {1}});
  const int64_t prop = AddNode(b, "caf\xe9", "Mesh");
  AddMesh(b, prop, {.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, .polygons = {0, 1, 2, ~3}});
  AddMaterial(b, "wood", prop);
  AddMaterial(b, "metal", prop);
  AddTake(b, "Walk", 0, kTimeUnitsPerSecond);
  AddTake(b, "Run", kTimeUnitsPerSecond / 2, 2 * kTimeUnitsPerSecond);
  std::vector<FbxRecord> records = BuildSceneRecords(b, ascii);
  for (FbxRecord& record : records) {
    if (record.name != "GlobalSettings") continue;
    record.children.push_back(Properties70(
        {P("UnitScaleFactor", "double", "Number", "", {F64(2.54)}),
         P("UpAxis", "int", "Integer", "", {I32(2)}), P("UpAxisSign", "int", "Integer", "", {I32(1)}),
         P("FrontAxis", "int", "Integer", "", {I32(1)}),
         P("FrontAxisSign", "int", "Integer", "", {I32(-1)}),
         P("CoordAxis", "int", "Integer", "", {I32(0)}),
         P("CoordAxisSign", "int", "Integer", "", {I32(1)})}));
  }
  return records;
}

std::string Glossed(std::string_view text) {
  return std::string(text) + " (" + std::string(GlossOf(text)->english) + ")";
}

// The scene view tells, in this order, what fbxbake makes of the file and says about it.
TEST_F(DumpTest, TheSceneViewTellsWhatTheConversionMakes) {
  const std::vector<std::string> lines = {
      "file {container} version=7400 units=2.54 up=+Z front=-Y coord=+X",
      "mesh 0 node=body path=character/body control_points=3 polygons=1 vertices=3 triangles=1 "
      "normals=none uvs=none materials=- skins=1 clusters=2",
      "  cluster 0 bone=hips mode=Normalize indices=2",
      "  cluster 1 bone=spine mode=Normalize indices=1",
      "  expected material: " + Glossed(kMaterialDiagnostic),
      "  lossy no-uv: " + Glossed(kNoUvDiagnostic),
      "mesh 1 node=\"caf\\xe9\" path=\"caf\\xe9\" control_points=4 polygons=1 vertices=4 "
      "triangles=2 normals=none uvs=none materials=wood,metal skins=0 clusters=0",
      "  expected material: " + Glossed(kMaterialDiagnostic),
      "  expected no-skin: " + Glossed(kNoSkinDiagnostic),
      "take 0 Walk: 0 s (frame 0) to 1 s (frame 60), 60 frames",
      "take 1 Run: 0.5 s (frame 30) to 2 s (frame 120), 120 frames",
      "expected no-cgfx: " + Glossed(kCgfxDiagnostic),
      "lossy takes: " + Glossed(kTakeDiagnostic),
      "totals meshes=2 vertices=7 triangles=3 materials=2 bones=2 takes=2 lossy=5 expected=5",
  };
  for (const bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ASCII" : "binary");
    const std::vector<FbxRecord> records = CharacterRecords(ascii);
    ASSERT_TRUE(ascii ? WriteFile(path_, WriteAsciiFbx(records))
                      : WriteFile(path_, WriteBinaryFbx(records)));
    const RunResult dump = DumpInProcess({"--scene", path_}, kNoMemoryLimit);
    ASSERT_EQ(dump.status, kDumpPrinted) << dump.diagnostics;
    std::vector<std::string> shown;
    for (size_t at = 0, end; at < dump.output.size(); at = end + 1) {
      end = dump.output.find('\n', at);
      shown.push_back(dump.output.substr(at, end - at));
    }
    auto next = shown.begin();
    for (std::string line : lines) {
      if (line.starts_with("file ")) line.replace(5, 11, ascii ? "ASCII" : "binary");
      next = std::find(next, shown.end(), line);
      ASSERT_NE(next, shown.end()) << line << " in order in\n" << dump.output;
    }
    // The vertices and triangles are those fbxbake writes, and so are its warnings' codes.
    const RunResult bake = RunInProcess({path_});
    EXPECT_EQ(bake.status, kExitConverted) << bake.diagnostics;
    EXPECT_NE(bake.diagnostics.find("2 meshes, 7 vertices, 3 triangles, 2 bones"), std::string::npos)
        << bake.diagnostics;
  }
}

// Records are dumped in the order the file holds them, at the top level and within a block.
TEST_F(DumpTest, TheRecordDumpKeepsFileOrder) {
  for (const bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ASCII" : "binary");
    const std::vector<FbxRecord> records = CharacterRecords(ascii);
    ASSERT_TRUE(ascii ? WriteFile(path_, WriteAsciiFbx(records))
                      : WriteFile(path_, WriteBinaryFbx(records)));
    const RunResult dump = DumpInProcess({path_}, kNoMemoryLimit);
    ASSERT_EQ(dump.status, kDumpPrinted) << dump.diagnostics;
    std::vector<std::string> top, objects, expectedTop, expectedObjects;
    bool inObjects = false;
    for (size_t at = 0, end; at < dump.output.size(); at = end + 1) {
      end = dump.output.find('\n', at);
      const std::string line = dump.output.substr(at, end - at);
      const std::string name = line.substr(0, line.find(':'));
      if (line.starts_with("#")) continue;
      if (!line.starts_with(" ")) {
        // The writer's own header records, made around the scene's.
        if (name == "FileId" || name == "CreationTime" || name == "Creator" ||
            name == "FBXHeaderExtension") {
          continue;
        }
        top.push_back(name);
        inObjects = name == "Objects";
      } else if (inObjects && line.size() > 2 && line[2] != ' ') {
        objects.push_back(name.substr(2));
      }
    }
    for (const FbxRecord& record : records) {
      expectedTop.push_back(record.name);
      if (record.name != "Objects") continue;
      for (const FbxRecord& object : record.children) expectedObjects.push_back(object.name);
    }
    EXPECT_EQ(top, expectedTop) << dump.output;
    EXPECT_EQ(objects, expectedObjects) << dump.output;
  }
}

// ---- A small JSON reader, so that the document is read back as any JSON reader would ----------

struct Json {
  std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>,
               std::map<std::string, Json>>
      value;
  const Json& operator[](const std::string& key) const {
    static const Json none;
    const auto* object = std::get_if<std::map<std::string, Json>>(&value);
    if (object == nullptr || !object->contains(key)) return none;
    return object->at(key);
  }
  const std::vector<Json>& List() const { return std::get<std::vector<Json>>(value); }
  const std::string& Text() const { return std::get<std::string>(value); }
  double Number() const { return std::get<double>(value); }
};

struct JsonReader {
  std::string_view text;
  size_t at = 0;
  bool ok = true;

  void Space() {
    while (at < text.size() && std::string_view(" \t\r\n").find(text[at]) != std::string_view::npos)
      ++at;
  }
  bool Eat(char c) {
    Space();
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  std::string String() {
    std::string out;
    if (!Eat('"')) return ok = false, out;
    while (at < text.size() && text[at] != '"') {
      const char c = text[at++];
      if (static_cast<unsigned char>(c) < 0x20) return ok = false, out;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = at < text.size() ? text[at++] : 0;
      const std::string_view simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
      if (const size_t k = simple.find(e); e != 0 && k != std::string_view::npos) {
        out += meant[k];
      } else if (e == 'u' && at + 4 <= text.size()) {
        const auto code = static_cast<unsigned>(std::stoul(std::string(text.substr(at, 4)), nullptr, 16));
        at += 4;
        if (code >= 0x80) return ok = false, out;  // never needed by what fbxdump writes
        out += static_cast<char>(code);
      } else {
        return ok = false, out;
      }
    }
    if (!Eat('"')) ok = false;
    return out;
  }
  Json Value() {
    Space();
    if (at >= text.size()) return ok = false, Json{};
    const char c = text[at];
    if (c == '"') return {String()};
    if (c == '{') {
      ++at;
      std::map<std::string, Json> object;
      if (Eat('}')) return {object};
      do {
        std::string key = String();
        if (!Eat(':')) return ok = false, Json{};
        object[key] = Value();
      } while (ok && Eat(','));
      if (!Eat('}')) ok = false;
      return {object};
    }
    if (c == '[') {
      ++at;
      std::vector<Json> list;
      if (Eat(']')) return {list};
      do list.push_back(Value());
      while (ok && Eat(','));
      if (!Eat(']')) ok = false;
      return {list};
    }
    for (const auto& [word, meant] : {std::pair{"null", Json{}}, std::pair{"true", Json{true}},
                                      std::pair{"false", Json{false}}}) {
      if (text.substr(at).starts_with(word)) return at += std::strlen(word), meant;
    }
    size_t used = 0;
    const std::string number(text.substr(at, text.find_first_of(",]} \n", at) - at));
    const double value = std::stod(number, &used);
    if (used != number.size()) ok = false;
    at += used;
    return {value};
  }
};

// A name from the document as the lines show it: bare when plain, else between quotes.
std::string AsToken(const std::string& shown) {
  const bool plain = !shown.empty() && shown.find_first_of(" \"\\=,/") == std::string::npos;
  return plain ? shown : "\"" + shown + "\"";
}

std::string Joined(const std::vector<Json>& names, std::string_view separator) {
  if (names.empty()) return "-";
  std::string joined;
  for (const Json& name : names) joined += (joined.empty() ? "" : std::string(separator)) + AsToken(name.Text());
  return joined;
}

std::string Count(const Json& value) { return std::to_string(static_cast<int64_t>(value.Number())); }

// Seconds as the lines spell them: the number's shortest digits.
std::string Seconds(const Json& value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value.Number());
  return std::string(text, result.ptr) + " s";
}

// The lines of the scene view, rebuilt from the JSON document alone.
std::string LinesOf(const Json& doc) {
  std::string out = "file " + doc["container"].Text() + " version=" + Count(doc["version"]) +
                    " units=" + (std::holds_alternative<double>(doc["units"]["UnitScaleFactor"].value)
                                     ? "2.54" : "-");
  for (const char* axis : {"up", "front", "coord"}) out += std::string(" ") + axis + "=" + doc["axes"][axis].Text();
  out += "\n";
  const std::vector<Json>& meshes = doc["meshes"].List();
  for (size_t i = 0; i < meshes.size(); ++i) {
    const Json& m = meshes[i];
    out += "mesh " + std::to_string(i) + " node=" + AsToken(m["node"].Text()) +
           " path=" + Joined(m["path"].List(), "/") + " control_points=" + Count(m["controlPoints"]) +
           " polygons=" + Count(m["polygons"]) + " vertices=" + Count(m["vertices"]) +
           " triangles=" + Count(m["triangles"]) + " normals=" + m["normals"].Text() +
           " uvs=" + m["uvs"].Text() + " materials=" + Joined(m["materials"].List(), ",") +
           " skins=" + Count(m["skins"]) + " clusters=" + std::to_string(m["clusters"].List().size()) + "\n";
    const std::vector<Json>& clusters = m["clusters"].List();
    for (size_t j = 0; j < clusters.size(); ++j) {
      out += "  cluster " + std::to_string(j) + " bone=" + AsToken(clusters[j]["bone"].Text()) +
             " mode=" + clusters[j]["mode"].Text() + " indices=" + Count(clusters[j]["indices"]) + "\n";
    }
    for (const Json& d : m["diagnostics"].List()) {
      out += "  " + d["kind"].Text() + " " + d["code"].Text() + ": " + d["text"].Text() + " (" +
             d["english"].Text() + ")\n";
    }
  }
  const std::vector<Json>& takes = doc["takes"].List();
  for (size_t t = 0; t < takes.size(); ++t) {
    const Json& take = takes[t];
    out += "take " + std::to_string(t) + " " + AsToken(take["name"].Text()) + ": " +
           Seconds(take["start"]) + " (frame " + Count(take["startFrame"]) + ") to " +
           Seconds(take["stop"]) + " (frame " + Count(take["stopFrame"]) + "), " +
           Count(take["frames"]) + " frames\n";
  }
  for (const Json& d : doc["diagnostics"].List()) {
    out += d["kind"].Text() + " " + d["code"].Text() + ": " + d["text"].Text() + " (" +
           d["english"].Text() + ")\n";
  }
  const Json& totals = doc["totals"];
  out += "totals";
  for (const char* key : {"meshes", "vertices", "triangles", "materials", "bones", "takes", "lossy", "expected"}) {
    out += std::string(" ") + key + "=" + Count(totals[key]);
  }
  return out + "\n";
}

// --json holds the same facts as the lines, as one document any JSON reader takes: well-formed
// UTF-8, a name that is not shown as the lines show it between quotes.
TEST_F(DumpTest, TheJsonDocumentHoldsTheSameFacts) {
  const std::vector<FbxRecord> records = CharacterRecords(false);
  ASSERT_TRUE(WriteFile(path_, WriteBinaryFbx(records)));
  const RunResult text = DumpInProcess({"--scene", path_}, kNoMemoryLimit);
  const RunResult json = DumpInProcess({"--json", path_}, kNoMemoryLimit);
  ASSERT_EQ(json.status, kDumpPrinted) << json.diagnostics;
  EXPECT_EQ(EscapedText(json.output), [&] {
    std::string shown = json.output;
    for (size_t at = 0; (at = shown.find('\n', at)) != std::string::npos; at += 4) shown.replace(at, 1, "\\x0a");
    return shown;
  }()) << "the document is UTF-8 without a control character but its line ends";
  JsonReader reader{json.output};
  const Json doc = reader.Value();
  reader.Space();
  ASSERT_TRUE(reader.ok && reader.at == json.output.size()) << json.output;
  // Spelled as the text view spells it between quotes: a Windows path's backslashes doubled.
  const std::string quoted = EscapedText(path_, Quoting::Double);
  EXPECT_EQ(doc["file"].Text(), quoted.substr(1, quoted.size() - 2));
  EXPECT_EQ(doc["units"]["UnitScaleFactor"].Number(), 2.54);
  EXPECT_EQ(doc["meshes"].List()[1]["node"].Text(), "caf\\xe9");
  // Every line but a stack's (the fixture has none) is rebuilt from the document alone.
  EXPECT_EQ(LinesOf(doc), text.output) << json.output;
}

}  // namespace
}  // namespace fbxbake::detail::testing
