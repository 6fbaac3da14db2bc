// Names made to act on a terminal or to forge a line of the log, in a file's objects and in the
// paths a run is given: standard error shows them escaped, one line per line the run meant, while
// the outputs keep the names' bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

// Every line of `diagnostics` is one the program began, and all of it shows as it is.
void ExpectProgramLinesOnly(const std::string& diagnostics) {
  EXPECT_EQ(FirstUnshownByte(diagnostics), std::string::npos) << diagnostics;
  std::istringstream lines(diagnostics);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("fbxbake: ", 0), 0u) << line;
  }
}

// A skinned triangle with no UV set (a diagnostic names its mesh) whose node, geometry, bone and
// cluster are named `name` after a word, and whose cluster holds a weight that is not a number
// (a warning names the cluster).
SceneBuilder NamedScene(const std::string& name) {
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone" + name, "LimbNode");
  const int64_t node = AddNode(b, "body" + name, "Mesh");
  const int64_t mesh = AddMesh(
      b, node, {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}}, "mesh" + name);
  AddCluster(b, AddSkin(b, mesh), bone,
             {.indices = {0, 1, 2},
              .weights = {1, std::numeric_limits<double>::quiet_NaN(), 1},
              .name = "hand" + name});
  AddTake(b, "Take 001", 0, kFrameDuration);
  return b;
}

TEST(HostileNamesTest, NamesInAFileAreShownEscaped) {
  TempFolder folder("hostile_names");
  const std::string input = folder.PathOf("walk.fbx");
  ASSERT_TRUE(WriteFile(input, WriteBinaryScene(NamedScene(kHostileName))));
  const RunResult run = RunInProcess({input});
  EXPECT_EQ(run.status, kExitConverted) << run.diagnostics;
  ExpectProgramLinesOnly(run.diagnostics);
  const std::string prefix = "fbxbake: " + input + ": ";
  for (const std::string& line :
       {prefix + "mesh 0 \"body" + kHostileNameShown + "\": warning: " + std::string(kNoUvText),
        prefix + "warning: Weights of SubDeformer::hand" + kHostileNameShown +
            ": holds 1 value that is not a number, counted as 0 [not-a-number]\n"}) {
    EXPECT_NE(run.diagnostics.find(line), std::string::npos) << line << "\n" << run.diagnostics;
  }
  // The forged totals line is part of a line, and the run's own is the only one.
  EXPECT_EQ(CountOf(run.diagnostics, "\nfbxbake: 1 file: "), 1) << run.diagnostics;

  // The outputs hold no names: they are the bytes of the same scene named plainly.
  TempFolder plain("plain_names");
  ASSERT_TRUE(WriteFile(plain.PathOf("walk.fbx"), WriteBinaryScene(NamedScene(""))));
  ASSERT_EQ(RunInProcess({plain.PathOf("walk.fbx")}).status, kExitConverted);
  for (const char* output : {"walk.smo", "walk.amo", "walk.oaf"}) {
    EXPECT_EQ(ReadWholeFile(folder.PathOf(output)), ReadWholeFile(plain.PathOf(output))) << output;
  }
}

#if !defined(_WIN32)

// Linux names are any bytes but "/" and NUL, so a path can hold all the name does (Windows names
// hold no control character).
TEST(HostileNamesTest, PathsThatHoldControlsCannotForgeALine) {
  TempFolder folder("hostile_paths");
  const std::string name = "a" + kHostileName;
  const std::string shown = "a" + kHostileNameShown;
  fs::create_directories(folder.Path() / "in");
  fs::create_directories(folder.Path() / "blocked" / (name + ".oaf"));
  const std::string input = folder.PathOf("in/" + name + ".fbx");
  ASSERT_TRUE(WriteFile(input, WriteBinaryScene(NamedScene(""))));
  ASSERT_TRUE(WriteFile(folder.PathOf("file" + kHostileName), "not a folder"));
  const std::string shownInput = folder.PathOf("in/") + shown + ".fbx";

  struct PathCase {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string line;  // a line the run prints, up to its reason
  };
  const PathCase cases[] = {
      {"a folder's file, into an output folder",
       {"-o", folder.PathOf("out"), folder.PathOf("in")},
       kExitConverted,
       "fbxbake: " + shownInput + ": mesh 0 \"body\": warning: "},
      {"the file itself, its outputs beside it",
       {input},
       kExitConverted,
       "fbxbake: " + shownInput + ": 1 mesh, "},
      {"a file that is not there",
       {folder.PathOf("missing" + kHostileName + ".fbx")},
       kExitInputRefused,
       "fbxbake: " + folder.PathOf("missing") + kHostileNameShown + ".fbx: error: "},
      {"an output folder that cannot be made",
       {"-o", folder.PathOf("file" + kHostileName + "/sub"), input},
       kExitOutputFailed,
       "fbxbake: " + shownInput + ": error: cannot make the output folder " +
           folder.PathOf("file") + kHostileNameShown + "/sub/: "},
      {"an output that cannot be written",
       {"-o", folder.PathOf("blocked"), input},
       kExitOutputFailed,
       "fbxbake: " + shownInput + ": error: cannot write " + folder.PathOf("blocked/") + shown +
           ".oaf: "},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = RunInProcess(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.diagnostics;
    ExpectProgramLinesOnly(run.diagnostics);
    EXPECT_NE(run.diagnostics.find(c.line), std::string::npos) << c.line << "\n" << run.diagnostics;
  }
  // The outputs are named by the path's bytes.
  for (const char* extension : {".smo", ".amo", ".oaf"}) {
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / "out" / (name + extension))) << extension;
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / "in" / (name + extension))) << extension;
  }

  // A usage error quotes the argument on its first line; the usage follows.
  const RunResult usage = RunInProcess({"--x" + kHostileName});
  EXPECT_EQ(usage.status, kExitUsage);
  EXPECT_EQ(FirstUnshownByte(usage.diagnostics), std::string::npos) << usage.diagnostics;
  EXPECT_EQ(usage.diagnostics.rfind("fbxbake: unknown option --x" + kHostileNameShown + "\n", 0),
            0u)
      << usage.diagnostics;
}

#endif

}  // namespace
}  // namespace fbxbake::detail::testing
