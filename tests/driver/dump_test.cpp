// fbxdump held to fbxbake's standard: the command line, the memory budget, allocations that fail,
// write errors on its output, and blocks nested deeper than the reader enters.
#include "dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "fbx/records/records.h"
#include "support/scene_builder.h"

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
      {"--scene", path_, path_}};
  for (const std::vector<std::string>& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    const RunResult run = DumpInProcess(line, kNoMemoryLimit);
    EXPECT_EQ(run.status, kDumpUsage);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics, "usage: fbxdump [--scene] FILE (fbxdump --help tells more)\n");
  }
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{path_}, {"--scene", path_}}) {
    EXPECT_EQ(DumpInProcess(line, kNoMemoryLimit).status, kDumpPrinted);
  }
}

// The file, and the arrays it declares, must fit in the run's memory, as for fbxbake.
TEST_F(DumpTest, AFileBeyondTheMemoryBudgetIsRefused) {
  for (const std::vector<std::string>& line :
       std::vector<std::vector<std::string>>{{path_}, {"--scene", path_}}) {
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
  EXPECT_EQ(scene.output,
            "mesh 0 node=" + quoted("body") + "\" control_points=3 polygons=1 normals=none "
            "uvs=none materials=0 skins=1 clusters=1\n  cluster 0 link=" + quoted("bone") +
            "\" mode=Normalize indices=1\nstack " + quoted("stack") +
            "\" layers=1 curve_nodes=0 curves=0\ntake " + quoted("take") +
            "\\x0atake forged local=0,0\" local=0," + std::to_string(kFrameDuration) + "\n");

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

}  // namespace
}  // namespace fbxbake::detail::testing
