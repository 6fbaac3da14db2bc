// What an artist and a build see: the two kinds of warnings (expected notes counted once per file,
// lossy warnings always printed), --strict, the prompt's typed path, a refused run that waits in a
// console of its own, and the glosses of the console messages on a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/driver_test_helpers.h"
#include "support/scene_builder.h"
#include "support/texts.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

// Two meshes without a skin, one of them with no polygon at all: two expected notes and one
// lossy warning.
SceneBuilder TwoStaticMeshesOneEmpty() {
  SceneBuilder b;
  AddMesh(b, AddNode(b, "Body", "Mesh"),
          {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
  AddMesh(b, AddNode(b, "Hollow", "Mesh"), {.vertices = {}, .polygons = {}}, "hollow");
  AddTake(b, "Take 001", 0, kSecond);
  return b;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFile(input_, WriteAsciiScene(TwoStaticMeshesOneEmpty())));
  }
  TempFolder folder_{"console"};
  std::string input_ = folder_.PathOf("walk.fbx");
};

TEST_F(ConsoleTest, ExpectedNotesAreCountedAndLossyWarningsAlwaysPrinted) {
  const std::string noSkin = ": warning: " + std::string(kNoSkinText) + " (the mesh has no skin) [no-skin]";
  const std::string empty =
      "mesh 1 \"Hollow\": warning: the mesh converts to no vertex: its files hold it as empty "
      "lists [empty-mesh]";
  const std::string summary =
      ": note: 2 meshes without a skin, 2 meshes without exactly one material (-v lists them)";
  const struct {
    std::vector<std::string> options;
    int noSkinLines;
    bool summarised;
  } rows[] = {
      {{}, 0, true},
      {{"-q"}, 0, false},
      {{"-v"}, 2, false},
      {{"-q", "-v"}, 2, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.options));
    std::vector<std::string> arguments = row.options;
    arguments.push_back(input_);
    const RunResult run = RunInProcess(arguments);
    EXPECT_EQ(run.status, kExitConverted) << run.diagnostics;
    EXPECT_EQ(CountOf(run.diagnostics, noSkin), row.noSkinLines) << run.diagnostics;
    EXPECT_EQ(CountOf(run.diagnostics, summary), row.summarised ? 1 : 0) << run.diagnostics;
    // What was lost is said whatever the options.
    EXPECT_EQ(CountOf(run.diagnostics, "fbxbake: " + input_ + ": " + empty + "\n"), 1)
        << run.diagnostics;
  }
}

TEST_F(ConsoleTest, StrictFailsAFileThatRaisedWhatItNamesAndKeepsItsOutputs) {
  const struct {
    std::vector<std::string> options;
    int status;
    std::string codes;  // named in the line that fails the file
  } rows[] = {
      {{}, kExitConverted, ""},
      // The meshes have no normals nor UVs either, which are lost as much.
      {{"--strict"}, kExitOutputFailed, "normal-layers, no-uv, empty-mesh"},
      {{"--strict=no-skin"}, kExitOutputFailed, "no-skin"},
      {{"--strict=array-count,takes"}, kExitConverted, ""},
      {{"--strict=array-count,no-skin", "--strict"}, kExitOutputFailed,
       "no-skin, normal-layers, no-uv, empty-mesh"},
      {{"-q", "--strict=empty-mesh"}, kExitOutputFailed, "empty-mesh"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.options));
    fs::remove(folder_.PathOf("walk.oaf"));
    std::vector<std::string> arguments = row.options;
    arguments.push_back(input_);
    const RunResult run = RunInProcess(arguments);
    EXPECT_EQ(run.status, row.status) << run.diagnostics;
    const std::string failed = "fbxbake: " + input_ + ": error: --strict fails it for its warnings " +
                               row.codes + " (its outputs are written)\n";
    EXPECT_EQ(CountOf(run.diagnostics, failed), row.codes.empty() ? 0 : 1) << run.diagnostics;
    EXPECT_TRUE(fs::exists(folder_.PathOf("walk.oaf")));
    // The completion message only when it is true.
    EXPECT_EQ(run.output.find(kCompletedText) != std::string::npos,
              row.status == kExitConverted && (row.options.empty() || row.options[0] != "-q"))
        << run.output;
  }
}

// RunFbxbake with no argument, `typed` at the prompt.
RunResult RunWithTyped(const std::string& typed, bool ownConsole = false) {
  FILE* input = std::tmpfile();
  FILE* output = std::tmpfile();
  FILE* diagnostics = std::tmpfile();
  std::fputs(typed.c_str(), input);
  std::rewind(input);
  const std::vector<const char*> argv = {"fbxbake"};
  ConsoleStreams streams{input, output, diagnostics};
  streams.ownConsole = ownConsole;
  RunResult result;
  result.status = RunFbxbake(argv, streams);
  result.output = ReadBack(output);
  result.diagnostics = ReadBack(diagnostics);
  for (FILE* file : {input, output, diagnostics}) std::fclose(file);
  return result;
}

TEST_F(ConsoleTest, ALineTypedAtThePromptIsConvertedAsIfNamed) {
  const struct {
    std::string what;
    std::string typed;
    int status;
  } rows[] = {
      {"a path", input_ + "\n", kExitConverted},
      {"a dropped path, quoted, with a carriage return", "\"" + input_ + "\"\r\n", kExitConverted},
      {"spaces around it, and no line feed", "  " + input_ + " ", kExitConverted},
      {"an empty line", "\n", kExitNoArgument},
      {"the end of input", "", kExitNoArgument},
      {"a file that is not there", folder_.PathOf("none.fbx") + "\n", kExitInputRefused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(folder_.PathOf("walk.smo"));
    const RunResult run = RunWithTyped(row.typed);
    EXPECT_EQ(run.status, row.status) << run.diagnostics;
    // The prompt first, alone on its line: the output is no terminal, so without its gloss.
    EXPECT_EQ(run.output.rfind(std::string(kPromptText) + "\n", 0), 0u) << run.output;
    EXPECT_EQ(fs::exists(folder_.PathOf("walk.smo")), row.status == kExitConverted);
  }
}

#if !defined(_WIN32)

// A pseudo-terminal for a run's standard input or output; what is typed is queued before the run.
struct Terminal {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  FILE* near = nullptr;

  Terminal() {
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    near = ::fdopen(slave, "r+");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    if (near != nullptr) std::fclose(near);
    if (master >= 0) ::close(master);
  }
  void Type(const std::string& keys) const {
    EXPECT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What is left of what was typed once the run has read what it reads.
  std::string Unread() const {
    const int flags = ::fcntl(::fileno(near), F_GETFL);
    ::fcntl(::fileno(near), F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(::fileno(near), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::fcntl(::fileno(near), F_SETFL, flags);
    return text;
  }
  std::string Shown() const {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
};

// A refused run keeps its reasons on screen when its console is its own: it waits for a key (here
// one queued before it), never with -q, never in a console it shares with its launcher.
TEST_F(ConsoleTest, ARefusedRunWaitsForAKeyInAConsoleOfItsOwn) {
  const std::string missing = folder_.PathOf("none.fbx");
  const struct {
    std::vector<std::string> arguments;
    bool ownConsole;
    bool waits;
  } rows[] = {
      {{missing}, true, true},
      {{"-q", missing}, true, false},
      {{missing}, false, false},
      // A success waits after its message wherever it runs, as it always has.
      {{input_}, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.arguments) + (row.ownConsole ? " own" : " shared"));
    Terminal terminal;
    ASSERT_NE(terminal.near, nullptr);
    terminal.Type("x");
    FILE* output = std::tmpfile();
    FILE* diagnostics = std::tmpfile();
    std::vector<const char*> argv = {"fbxbake"};
    for (const std::string& argument : row.arguments) argv.push_back(argument.c_str());
    ConsoleStreams streams{terminal.near, output, diagnostics};
    streams.ownConsole = row.ownConsole;
    RunFbxbake(argv, streams);
    EXPECT_EQ(terminal.Unread(), row.waits ? "" : "x");
    const std::string shown = ReadBack(output);
    const bool refused = row.arguments.back() == missing;
    EXPECT_EQ(shown.find("Press a key to close this window.") != std::string::npos,
              refused && row.waits)
        << shown;
    std::fclose(output);
    std::fclose(diagnostics);
  }
}

// On a terminal the two console messages carry their English gloss; a pipe or a file gets the
// fixed text alone, as scripts have always read it.
TEST_F(ConsoleTest, TheConsoleMessagesAreGlossedOnATerminal) {
  for (const bool onTerminal : {true, false}) {
    SCOPED_TRACE(onTerminal ? "terminal" : "file");
    Terminal terminal;
    ASSERT_NE(terminal.near, nullptr);
    FILE* file = std::tmpfile();
    FILE* input = std::tmpfile();
    FILE* diagnostics = std::tmpfile();
    FILE* output = onTerminal ? terminal.near : file;
    const std::vector<const char*> convert = {"fbxbake", input_.c_str()};
    RunFbxbake(convert, {input, output, diagnostics});
    const std::vector<const char*> prompt = {"fbxbake"};
    RunFbxbake(prompt, {input, output, diagnostics});
    std::fflush(output);
    const std::string shown = onTerminal ? terminal.Shown() : ReadBack(file);
    const std::string end = "\n";  // the terminal is raw: no carriage return is added
    const std::string expected =
        onTerminal ? std::string(kCompletedText) + " (converted)" + end + std::string(kPromptText) +
                         " (enter the name of the file to convert)" + end
                   : std::string(kCompletedText) + end + std::string(kPromptText) + end;
    EXPECT_EQ(shown, expected);
    for (FILE* f : {file, input, diagnostics}) std::fclose(f);
  }
}

#endif

// A folder with no FBX file below it: one line naming it, and totals that agree with the status.
TEST_F(ConsoleTest, AFolderWithoutAnFbxFileIsOneRefusal) {
  fs::create_directory(folder_.Path() / "nothing");
  ASSERT_TRUE(WriteFile(folder_.PathOf("nothing/notes.txt"), std::string("not a scene")));
  const RunResult run = RunInProcess({folder_.PathOf("nothing")});
  EXPECT_EQ(run.status, kExitInputRefused);
  EXPECT_EQ(run.diagnostics.rfind("fbxbake: " + folder_.PathOf("nothing") +
                                      ": error: no .fbx file below this folder\n"
                                      "fbxbake: 1 file: 0 converted, 1 refused, 0 failed (",
                                  0),
            0u)
      << run.diagnostics;
}

}  // namespace
}  // namespace fbxbake::detail::testing
