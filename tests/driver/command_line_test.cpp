// The command line: options and inputs as read, wrong command lines that convert nothing, and the
// output folder and quiet run of a build rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/driver_test_helpers.h"
#include "support/fbx_writer.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::testing {
namespace {

CommandLine Parse(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"fbxbake"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return ParseCommandLine(argv);
}

TEST(CommandLineTest, OptionsAndInputsAreRead) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> inputs;
    std::string outputFolder;  // empty: none
    bool quiet;
    unsigned jobs;
    bool place = false;
    bool rigid = false;
    bool manifest = false;
  };
  const std::vector<Case> cases = {
      {{"a.fbx"}, {"a.fbx"}, "", false, 0},
      {{"a.fbx", "b.fbx", "in"}, {"a.fbx", "b.fbx", "in"}, "", false, 0},
      {{"-q", "-o", "out", "--", "a.fbx"}, {"a.fbx"}, "out", true, 0},
      {{"--output-dir=out", "--quiet", "--jobs", "3", "a.fbx"}, {"a.fbx"}, "out", true, 3},
      {{"-oout", "-j2", "a.fbx"}, {"a.fbx"}, "out", false, 2},
      // Options after an input; after "--" everything is an input, and "-" is one anyway.
      {{"a.fbx", "-q", "-"}, {"a.fbx", "-"}, "", true, 0},
      {{"--", "-q", "--help", "--"}, {"-q", "--help", "--"}, "", false, 0},
      // The last value given counts.
      {{"-o", "x", "-o", "y", "-j", "1", "a.fbx"}, {"a.fbx"}, "y", false, 1},
      // The layout and manifest options, anywhere before "--".
      {{"--place", "a.fbx", "--rigid", "--manifest"}, {"a.fbx"}, "", false, 0, true, true, true},
      {{"--rigid", "--", "--place"}, {"--place"}, "", false, 0, false, true, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.arguments);
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(line.action, CommandAction::Convert) << line.problem;
    EXPECT_EQ(line.inputs, c.inputs);
    EXPECT_EQ(line.outputFolder.value_or(""), c.outputFolder);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.jobs, c.jobs);
    EXPECT_EQ(line.place, c.place);
    EXPECT_EQ(line.rigid, c.rigid);
    EXPECT_EQ(line.manifest, c.manifest);
  }
  EXPECT_EQ(Parse({}).action, CommandAction::Prompt);
  EXPECT_EQ(Parse({"a.fbx", "--help"}).action, CommandAction::Help);
  EXPECT_EQ(Parse({"--version", "a.fbx"}).action, CommandAction::Version);
}

// A wrong command line says what is wrong, then the usage, on standard error, and converts nothing
// of what it names.
TEST(CommandLineTest, AWrongCommandLineConvertsNothing) {
  TempFolder folder("command_line_errors");
  SceneBuilder b;
  AddNode(b, "empty");
  const std::string input = folder.PathOf("walk.fbx");
  ASSERT_TRUE(WriteFile(input, WriteBinaryScene(b)));
  const std::string out = folder.PathOf("out");
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {{"--bogus", input}, "unknown option --bogus"},
      {{input, "-x"}, "unknown option -x"},
      {{"--strict=no-such-code", input}, "unknown warning code \"no-such-code\" in --strict="},
      {{"--strict=empty-mesh,", input}, "unknown warning code \"\" in --strict="},
      {{"--strict=", input}, "--strict= needs a code"},
      {{input, "-o"}, "the option -o needs a value"},
      {{"--output-dir=", input}, "the output folder's name is empty"},
      {{"-j", "0", input}, "the job count must be a whole number from 1 to 1024, not \"0\""},
      {{"--jobs=two", input}, "the job count must be a whole number from 1 to 1024, not \"two\""},
      {{"-j2x", input}, "not \"2x\""},
      {{"-q", "-o", out}, "no input was named"},
      {{"-q", "--"}, "no input was named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const RunResult run = RunInProcess(c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    const std::string first = run.diagnostics.substr(0, run.diagnostics.find('\n'));
    EXPECT_EQ(first.rfind("fbxbake: ", 0), 0u) << first;
    EXPECT_NE(first.find(c.problem), std::string::npos) << first;
    EXPECT_EQ(run.diagnostics.substr(first.size() + 1, 25), "usage: fbxbake [options] ");
    EXPECT_EQ(folder.Entries(), std::set<std::string>{"walk.fbx"});
  }
}

// What a build rule runs: the outputs in a folder made for them, nothing on the console and no
// key waited for; the input's folder stays as it was.
TEST(CommandLineTest, ABuildRuleWritesIntoItsOutputFolderQuietly) {
  TempFolder folder("command_line_output");
  SceneBuilder b;
  AddNode(b, "empty");
  AddTake(b, "Take 001", 0, kSecond);
  ASSERT_TRUE(WriteFile(folder.PathOf("-walk.fbx"), WriteBinaryScene(b)));
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"-q", "-o", "out/deep", "--", "-walk.fbx"},
                                   folder.Path());
  EXPECT_EQ(run.status, 0) << run.diagnostics;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.diagnostics, "");
  EXPECT_EQ(folder.Entries(), (std::set<std::string>{"-walk.fbx", "out"}));
  EXPECT_EQ(ReadWholeFile(folder.PathOf("out/deep/-walk.smo")), "0\r\n");
  EXPECT_EQ(ReadWholeFile(folder.PathOf("out/deep/-walk.amo")), "0\r\n");
  EXPECT_EQ(ReadWholeFile(folder.PathOf("out/deep/-walk.oaf")), "60\r\n0\r\n");

  // A file in the way of the output folder fails the output, and says so.
  ASSERT_TRUE(WriteFile(folder.PathOf("blocked"), std::string("a file")));
  const RunResult blocked =
      RunProgram(FBXBAKE_EXECUTABLE, {"-o", "blocked", "--", "-walk.fbx"}, folder.Path());
  EXPECT_EQ(blocked.status, 2);
  EXPECT_EQ(blocked.output, "");
  EXPECT_NE(blocked.diagnostics.find("cannot make the output folder"), std::string::npos)
      << blocked.diagnostics;

  // A name of four characters or fewer keeps the empty base name, inside the output folder.
  ASSERT_TRUE(WriteFile(folder.PathOf("abc"), WriteBinaryScene(b)));
  const RunResult bare = RunProgram(FBXBAKE_EXECUTABLE, {"-q", "-o", "short", "abc"}, folder.Path());
  EXPECT_EQ(bare.status, 0) << bare.diagnostics;
  EXPECT_EQ(ReadWholeFile(folder.PathOf("short/.oaf")), "60\r\n0\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "short.smo"));
}

}  // namespace
}  // namespace fbxbake::detail::testing
