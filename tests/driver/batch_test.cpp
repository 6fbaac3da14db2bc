// Runs of many files: a folder tree converted side by side into an output folder, each file's
// outputs as a run of that file alone writes them, and the lines of the run in the files' order.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "anim/scene_animation.h"
#include "driver/driver_test_helpers.h"
#include "support/fbx_writer.h"
#include "support/scene_builder.h"

namespace fbxbake::testing {
namespace {

namespace fs = std::filesystem;

SceneBuilder MeshScene(const std::string& name, int64_t stop) {
  SceneBuilder b;
  const int64_t node = AddNode(b, name, "Mesh");
  AddMesh(b, node, {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
  AddTake(b, "Take 001", 0, stop);
  return b;
}

// The tree: files in and under the folder, an extension in capitals, a file that is not FBX at
// all and one that is cut short.
std::map<std::string, std::string> TreeFiles() {
  SceneBuilder empty;
  AddNode(empty, "empty");
  AddTake(empty, "Take 001", 0, kSecond);
  const std::vector<uint8_t> binary = WriteBinaryScene(MeshScene("Body", 2 * kFrameDuration));
  return {
      {"a.fbx", WriteAsciiScene(empty)},
      {"broken/bad.fbx", std::string(binary.begin(), binary.begin() + binary.size() / 2)},
      {"maya/Walk.FBX", std::string(binary.begin(), binary.end())},
      {"maya/notes.txt", "not a scene"},
      {"sub/deeper/c.fbx", WriteAsciiScene(MeshScene("Head", kSecond))},
  };
}

TEST(BatchTest, AFolderTreeConvertsSideBySideAsEachFileAlone) {
  TempFolder folder("batch_tree");
  for (const auto& [name, bytes] : TreeFiles()) {
    fs::create_directories((folder.Path() / "in" / PathFromUtf8(name)).parent_path());
    ASSERT_TRUE(WriteFile(folder.PathOf("in/" + name), bytes)) << name;
  }
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"-j", "2", "-o", "out", "in"},
                                   folder.Path());
  EXPECT_EQ(run.status, 1) << run.diagnostics;
  // A file was refused: no completion message, and no key waited for.
  EXPECT_EQ(run.output, "");

  // Each output as a run of the file alone, in a folder of its own, writes it.
  const std::vector<std::string> converted = {"a", "maya/Walk", "sub/deeper/c"};
  for (const std::string& base : converted) {
    SCOPED_TRACE(base);
    const std::string name = base + (base == "maya/Walk" ? ".FBX" : ".fbx");
    TempFolder alone("batch_alone");
    fs::copy_file(folder.Path() / "in" / PathFromUtf8(name), alone.Path() / "file.fbx");
    ASSERT_EQ(RunProgram(FBXBAKE_EXECUTABLE, {"file.fbx"}, alone.Path()).status, 0);
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      const auto batch = ReadWholeFile(folder.PathOf("out/" + base + extension));
      ASSERT_TRUE(batch.has_value()) << extension;
      EXPECT_EQ(batch, ReadWholeFile(alone.PathOf(std::string("file") + extension))) << extension;
    }
  }
  // Nothing of the refused file, and nothing beside the inputs.
  EXPECT_FALSE(fs::exists(folder.Path() / "out" / "broken"));
  EXPECT_EQ(folder.Entries(), (std::set<std::string>{"in", "out"}));
  EXPECT_FALSE(fs::exists(folder.Path() / "in" / "a.smo"));

  // The lines come in the files' sorted order, each naming its file.
  const std::string sep(1, kFolderSeparator);
  const std::vector<std::string> expected = {
      "fbxbake: in" + sep + "a.fbx: 0 meshes, 0 vertices, 0 triangles, 0 bones, 60 frames (",
      "fbxbake: in" + sep + "broken" + sep + "bad.fbx: error: ",
      "fbxbake: in" + sep + "maya" + sep + "Walk.FBX: mesh 0 \"Body\": warning: ",
      "fbxbake: in" + sep + "maya" + sep + "Walk.FBX: 1 mesh, 3 vertices, 1 triangle, 0 bones, "
      "2 frames (",
      "fbxbake: in" + sep + "sub" + sep + "deeper" + sep + "c.fbx: mesh 0 \"Head\": warning: ",
      "fbxbake: in" + sep + "sub" + sep + "deeper" + sep + "c.fbx: 1 mesh, ",
      "fbxbake: 4 files: 3 converted, 1 refused, 0 failed (",
  };
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = run.diagnostics.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(run.diagnostics.substr(start, end - start));
  }
  size_t line = 0;
  for (const std::string& prefix : expected) {
    while (line < lines.size() && lines[line].rfind(prefix, 0) != 0) ++line;
    ASSERT_LT(line, lines.size()) << prefix << "\nin\n" << run.diagnostics;
  }
  EXPECT_EQ(line, lines.size() - 1) << "the totals are the last line";
  for (const std::string& each : lines) EXPECT_EQ(each.rfind("fbxbake: ", 0), 0u) << each;

  // Quiet: only the refusal is printed.
  const RunResult quiet = RunProgram(FBXBAKE_EXECUTABLE, {"-q", "-o", "out", "in"}, folder.Path());
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(CountOf(quiet.diagnostics, "\n"), 1) << quiet.diagnostics;
  EXPECT_EQ(quiet.diagnostics.rfind("fbxbake: in" + sep + "broken" + sep + "bad.fbx: error: ", 0),
            0u)
      << quiet.diagnostics;
}

// Two inputs whose outputs would share names: the later one is refused, the earlier one's files
// stay its own. The same file named twice is converted once.
TEST(BatchTest, InputsThatWouldShareOutputsAreRefused) {
  TempFolder folder("batch_shared");
  fs::create_directories(folder.Path() / "x");
  fs::create_directories(folder.Path() / "y");
  const std::string first = WriteAsciiScene(MeshScene("First", kSecond));
  ASSERT_TRUE(WriteFile(folder.PathOf("x/walk.fbx"), first));
  ASSERT_TRUE(WriteFile(folder.PathOf("y/walk.fbx"), WriteAsciiScene(MeshScene("Second", 0))));
  const std::string x = "x" + std::string(1, kFolderSeparator) + "walk.fbx";
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"-o", "out", "x", x, "y"}, folder.Path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.diagnostics.find(": error: its outputs would replace those of " + x),
            std::string::npos)
      << run.diagnostics;
  EXPECT_NE(run.diagnostics.find("fbxbake: 2 files: 1 converted, 1 refused, 0 failed"),
            std::string::npos)
      << run.diagnostics;
  EXPECT_EQ(ReadWholeFile(folder.PathOf("out/walk.oaf")).value_or("").substr(0, 4), "60\r\n");
}

#if !defined(_WIN32)

// Standard error of a run in this process on `stream`, progress shown from the start.
int RunOnStream(const std::vector<std::string>& arguments, FILE* stream) {
  std::vector<const char*> argv = {"fbxbake"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  FILE* input = std::tmpfile();
  FILE* output = std::tmpfile();
  const int status = RunFbxbake(argv, {input, output, stream, std::chrono::milliseconds(0)});
  std::fclose(input);
  std::fclose(output);
  return status;
}

// A pseudo-terminal, raw (no line feed turned into CR LF), its far end read back.
struct PseudoTerminal {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  FILE* near = nullptr;

  PseudoTerminal() {
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    near = ::fdopen(slave, "w");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (near != nullptr) std::fclose(near);
    if (master >= 0) ::close(master);
  }
  std::string Shown() const {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }
};

// The progress line is drawn on a terminal only, redrawn in place and cleared before any line;
// a log file or a quiet run never gets it.
TEST(BatchTest, ProgressIsShownOnATerminalOnly) {
  TempFolder folder("batch_progress");
  fs::create_directories(folder.Path() / "in");
  for (const char* name : {"in/a.fbx", "in/b.fbx"}) {
    ASSERT_TRUE(WriteFile(folder.PathOf(name), WriteAsciiScene(MeshScene("Body", kSecond))));
  }
  const std::vector<std::string> arguments = {"-j", "1", "-o", folder.PathOf("out"),
                                              folder.PathOf("in")};
  PseudoTerminal terminal;
  ASSERT_NE(terminal.near, nullptr);
  EXPECT_EQ(RunOnStream(arguments, terminal.near), 0);
  const std::string shown = terminal.Shown();
  // Drawn as the first file is read, then covered with spaces before the file's lines, which
  // start where the line started; the totals end the run.
  const std::string drawn = "\rfbxbake: file 1 of 2, reading 0%: ...";
  ASSERT_EQ(shown.rfind(drawn, 0), 0u) << shown;
  const size_t end = shown.find('\r', 1);
  ASSERT_NE(end, std::string::npos);
  const std::string cleared = "\r" + std::string(end - 1, ' ') + "\rfbxbake: " +
                              folder.PathOf("in/a.fbx") + ": mesh 0 \"Body\": warning: ";
  EXPECT_EQ(shown.substr(end, cleared.size()), cleared) << shown;
  EXPECT_NE(shown.find("\nfbxbake: 2 files: 2 converted, 0 refused, 0 failed ("),
            std::string::npos)
      << shown;

  for (const bool quiet : {false, true}) {
    FILE* log = std::tmpfile();
    std::vector<std::string> quietArguments = arguments;
    if (quiet) quietArguments.insert(quietArguments.begin(), "-q");
    PseudoTerminal quietTerminal;
    EXPECT_EQ(RunOnStream(quietArguments, quiet ? quietTerminal.near : log), 0);
    const std::string logged = quiet ? quietTerminal.Shown() : ReadBack(log);
    EXPECT_EQ(logged.find('\r'), std::string::npos) << logged;
    EXPECT_EQ(CountOf(logged, "\n"), quiet ? 0 : 11) << logged;
    std::fclose(log);
  }
}

// The progress line names the file being read as every other line does, escaped: the only
// controls on the terminal are the carriage returns that redraw the line and the line feeds
// that end the run's lines.
TEST(BatchTest, TheProgressLineShowsAHostileNameEscaped) {
  TempFolder folder("batch_progress_name");
  const std::string input = folder.PathOf("a\x1b[2J\x07\n\xc2\x9b\xff.fbx");
  ASSERT_TRUE(WriteFile(input, WriteAsciiScene(MeshScene("Body", kSecond))));
  PseudoTerminal terminal;
  ASSERT_NE(terminal.near, nullptr);
  EXPECT_EQ(RunOnStream({"-o", folder.PathOf("out"), input}, terminal.near), 0);
  const std::string shown = terminal.Shown();
  const size_t drawnEnd = shown.find('\r', 1);
  ASSERT_EQ(shown.rfind("\rfbxbake: file 1 of 1, reading 0%: ", 0), 0u) << shown;
  ASSERT_NE(drawnEnd, std::string::npos) << shown;
  EXPECT_TRUE(shown.substr(0, drawnEnd).ends_with("/a\\x1b[2J\\x07\\x0a\\u009b\\xff.fbx")) << shown;
  std::string lines = shown;
  std::erase(lines, '\r');
  EXPECT_EQ(FirstUnshownByte(lines), std::string::npos) << shown;
}

// The program under `script`, standard error a pseudo-terminal: whatever progress it drew, every
// line of the run is there whole.
TEST(BatchTest, UnderATerminalTheLinesStayWhole) {
  if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script here";
  TempFolder folder("batch_script");
  ASSERT_TRUE(WriteFile(folder.PathOf("walk.fbx"), WriteAsciiScene(MeshScene("Body", kSecond))));
  const std::string command = "script -qec '" + std::string(FBXBAKE_EXECUTABLE) +
                              " -o out walk.fbx </dev/null' /dev/null";
  const RunResult run = RunProgram("/bin/sh", {"-c", command}, folder.Path());
  EXPECT_EQ(run.status, 0);
  std::string shown = run.output;
  // What was drawn and then cleared (text, spaces over it, a return) is dropped.
  for (size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.replace(at, 2, "\n");
  const std::string completed = std::string(kCompletedText) + "\n";
  EXPECT_NE(shown.find("\nfbxbake: 1 file: 1 converted, 0 refused, 0 failed ("), std::string::npos)
      << shown;
  EXPECT_EQ(shown.substr(shown.size() - completed.size()), completed) << shown;
  EXPECT_TRUE(fs::exists(folder.Path() / "out" / "walk.oaf"));
}

#endif

}  // namespace
}  // namespace fbxbake::testing
