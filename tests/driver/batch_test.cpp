// Runs of many files: a folder tree converted side by side into an output folder, each file's
// outputs as a run of that file alone writes them, and the lines of the run in the files' order.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "support/fbx_writer.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::testing {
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

  // Quiet: only the refusal is printed, and the warnings that mean something was lost.
  const RunResult quiet = RunProgram(FBXBAKE_EXECUTABLE, {"-q", "-o", "out", "in"}, folder.Path());
  EXPECT_EQ(quiet.status, 1);
  const std::string refusals = WithoutWarnings(quiet.diagnostics);
  EXPECT_EQ(CountOf(refusals, "\n"), 1) << quiet.diagnostics;
  EXPECT_EQ(refusals.rfind("fbxbake: in" + sep + "broken" + sep + "bad.fbx: error: ", 0), 0u)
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

// Whether names in a new folder here are told apart without regard to case (Windows; a
// case-folding file system elsewhere).
bool FolderFoldsCase() {
  TempFolder folder("batch_case");
  return WriteFile(folder.PathOf("probe.txt"), "probe") && fs::exists(folder.Path() / "PROBE.TXT");
}

// What a run of two inputs comes to: one file named twice converts once; two files whose outputs
// would be the same files, the second refused; two files with outputs of their own, both.
enum class Shared { Once, SecondRefused, Both };

// Outputs are compared by the files they name, not by how the paths spell them: a second
// spelling of the same output set is the same set, on every file system as it names files. The
// temporary folder decides the column: Windows folds case, a Linux disk most often does not.
TEST(BatchTest, OutputsAreComparedByTheFilesTheyName) {
  struct Row {
    std::string what;
    std::vector<std::string> files;  // each a scene of its own
    std::vector<std::string> arguments;
    Shared folding;       // in a folder that folds case
    Shared sensitive;     // in one that does not
    bool linked = false;  // with "l", a link to the folder "x"
  };
  const std::vector<Row> rows = {
      {"one file, two spellings", {"a.fbx"}, {"a.fbx", "./a.fbx"}, Shared::Once, Shared::Once},
      {"a folder and a file in it",
       {"d/m.fbx"},
       {"-o", "out", "d/", "./d/m.fbx"},
       Shared::Once,
       Shared::Once},
      {"a path through ..", {"d/m.fbx"}, {"d/m.fbx", "d/../d/m.fbx"}, Shared::Once, Shared::Once},
      {"two files, one base",
       {"a.fbx", "a.xyz"},
       {"a.fbx", "./a.xyz"},
       Shared::SecondRefused,
       Shared::SecondRefused},
      {"names that differ in case",
       {"a.fbx", "a.FBX"},
       {"a.fbx", "./a.FBX"},
       Shared::Once,
       Shared::SecondRefused},
      {"bases that differ in case",
       {"walk.fbx", "WALK.xyz"},
       {"walk.fbx", "WALK.xyz"},
       Shared::SecondRefused,
       Shared::Both},
      {"bases that differ in a case beyond ASCII",
       {"é.fbx", "É.xyz"},
       {"é.fbx", "É.xyz"},
       Shared::SecondRefused,
       Shared::Both},
      {"folders that differ in case",
       {"x/walk.fbx", "X/walk.xyz"},
       {"x/walk.fbx", "X/walk.xyz"},
       Shared::SecondRefused,
       Shared::Both},
      {"a file through a linked folder",
       {"x/walk.fbx"},
       {"x/walk.fbx", "l/walk.fbx"},
       Shared::Once,
       Shared::Once,
       true},
      {"two files, one base through a linked folder",
       {"x/walk.fbx", "x/walk.xyz"},
       {"x/walk.fbx", "l/walk.xyz"},
       Shared::SecondRefused,
       Shared::SecondRefused,
       true},
  };
  const bool folds = FolderFoldsCase();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder folder("batch_spelling");
    for (size_t i = 0; i < row.files.size(); ++i) {
      fs::create_directories((folder.Path() / PathFromUtf8(row.files[i])).parent_path());
      ASSERT_TRUE(WriteFile(folder.PathOf(row.files[i]),
                            WriteAsciiScene(MeshScene("Mesh" + std::to_string(i), kSecond))));
    }
    if (row.linked) {
      std::error_code error;
      fs::create_directory_symlink("x", folder.Path() / "l", error);
      if (error) {
        std::printf("skipped: links cannot be made here: %s\n", error.message().c_str());
        continue;
      }
    }
    const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, row.arguments, folder.Path());
    const Shared expected = folds ? row.folding : row.sensitive;
    const std::string first = row.arguments[row.arguments.size() - 2];
    const std::string second = row.arguments.back();
    SCOPED_TRACE(run.diagnostics);
    switch (expected) {
      case Shared::Once:
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.diagnostics.find("fbxbake: 1 file: 1 converted, 0 refused, 0 failed"),
                  std::string::npos);
        break;
      case Shared::SecondRefused:
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.diagnostics.find("fbxbake: " + second +
                                       ": error: its outputs would replace those of " + first +
                                       ", converted in this run\n"),
                  std::string::npos);
        EXPECT_NE(run.diagnostics.find("fbxbake: 2 files: 1 converted, 1 refused, 0 failed"),
                  std::string::npos);
        break;
      case Shared::Both:
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.diagnostics.find("fbxbake: 2 files: 2 converted, 0 refused, 0 failed"),
                  std::string::npos);
        break;
    }
  }
}

#if !defined(_WIN32)

// A folder of the walk that cannot be read is named, with its reason, and everything else is
// converted. Run as another user where this process may start one (root reads any folder);
// otherwise as this one, whom the modes stop.
TEST(BatchTest, AFolderThatCannotBeReadIsNamedAndTheRestConverts) {
  constexpr unsigned kNobody = 65534;
  const bool asNobody = ::geteuid() == 0;
  if (asNobody && !CanRunAs(kNobody)) GTEST_SKIP() << "root here, and cannot run as nobody";
  struct Row {
    std::string what;
    std::string locked;
    fs::perms mode;
    std::string lines;  // the errors: the walk's first, then the files' in their order
    std::vector<std::string> converted;
  };
  const std::vector<Row> rows = {
      {"a folder below",
       "in/b",
       fs::perms::none,
       "fbxbake: in/b: error: cannot read the folder: Permission denied\n",
       {"1", "a/2", "c/4"}},
      {"a folder that can be listed but not entered",
       "in/b",
       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
       "fbxbake: in/b/deeper: error: cannot read the folder: Permission denied\n"
       "fbxbake: in/b/3.fbx: error: cannot open the file: Permission denied\n",
       {"1", "a/2", "c/4"}},
      {"the folder named",
       "in",
       fs::perms::none,
       "fbxbake: in: error: cannot read the folder: Permission denied\n",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder folder("batch_unreadable");
    fs::permissions(folder.Path(), fs::perms::all);
    for (const char* name :
         {"in/1.fbx", "in/a/2.fbx", "in/b/3.fbx", "in/b/deeper/5.fbx", "in/c/4.fbx"}) {
      fs::create_directories((folder.Path() / name).parent_path());
      ASSERT_TRUE(WriteFile(folder.PathOf(name), WriteAsciiScene(MeshScene("Body", kSecond))));
    }
    // Readable by anyone, but for the folder locked.
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path() / "in")) {
      fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    }
    fs::permissions(folder.Path() / "in", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    fs::create_directory(folder.Path() / "out");
    fs::permissions(folder.Path() / "out", fs::perms::all);
    fs::permissions(folder.Path() / row.locked, row.mode);
    RunOptions options;
    if (asNobody) options.user = kNobody;
    const RunResult run =
        RunProgram(FBXBAKE_EXECUTABLE, {"-o", "out", "in"}, folder.Path(), options);
    fs::permissions(folder.Path() / row.locked, fs::perms::owner_all);

    EXPECT_EQ(run.status, 1) << run.diagnostics;
    std::string errors;
    for (size_t start = 0, end; (end = run.diagnostics.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = run.diagnostics.substr(start, end + 1 - start);
      if (line.find(": error: ") != std::string::npos) errors += line;
    }
    EXPECT_EQ(errors, row.lines) << run.diagnostics;
    // A folder that cannot be read counts among the refused, as a file does.
    const size_t refused = static_cast<size_t>(CountOf(row.lines, "\n"));
    const std::string totals = "fbxbake: " + std::to_string(row.converted.size() + refused) +
                               (row.converted.size() + refused == 1 ? " file: " : " files: ") +
                               std::to_string(row.converted.size()) + " converted, " +
                               std::to_string(refused) + " refused, 0 failed (";
    EXPECT_NE(run.diagnostics.find(totals), std::string::npos) << run.diagnostics;
    for (const std::string& base : row.converted) {
      EXPECT_TRUE(fs::exists(folder.Path() / "out" / (base + ".oaf"))) << base;
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "out" / "b"));
  }
}

#endif

#if defined(_WIN32)

// `path` (UTF-8, absolute) in the long form, which Windows takes as it is spelled: a name may end
// in a space or a dot, and the path may pass the classic limit.
std::wstring LongForm(const std::string& path) { return L"\\\\?\\" + PathFromUtf8(path).wstring(); }

bool PutLong(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return whole;
}

bool ExistsLong(const std::string& path) {
  return GetFileAttributesW(LongForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes the tree at `path` through long forms: the C++ library's own removal cannot reach the
// names it holds.
void RemoveLong(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveLong(path + L"\\" + name);
      } else {
        DeleteFileW((path + L"\\" + name).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A folder for trees made of long forms, removed the same way.
struct LongFormFolder {
  TempFolder folder{"batch_windows_walk"};
  ~LongFormFolder() {
    for (const char* tree : {"in", "out"}) RemoveLong(LongForm(folder.PathOf(tree)));
  }
};

// A walk names what Windows cannot reach by a path (a name ending in a space or a dot, which
// every path drops) as skipped, never reading another file in its place, and walks folders
// deeper than the classic path limit in the long form.
TEST(BatchTest, AWindowsWalkNamesWhatItSkipsAndReachesDeepFiles) {
  const LongFormFolder trees;
  const TempFolder& folder = trees.folder;
  const std::string in = folder.PathOf("in");
  std::string deep = in;
  for (int level = 0; level < 6; ++level)
    deep += "\\" + std::string(45, 'f') + std::to_string(level);
  ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
  std::string made = in;
  ASSERT_TRUE(CreateDirectoryW(LongForm(in).c_str(), nullptr));
  for (const std::string& name :
       {std::string("\\space "), std::string("\\dot."), std::string("\\dot")}) {
    ASSERT_TRUE(CreateDirectoryW(LongForm(in + name).c_str(), nullptr)) << name;
  }
  for (size_t at = in.size() + 1; at <= deep.size(); ++at) {
    if (at == deep.size() || deep[at] == '\\') {
      ASSERT_TRUE(CreateDirectoryW(LongForm(deep.substr(0, at)).c_str(), nullptr)) << at;
    }
  }
  const std::string dot = WriteAsciiScene(MeshScene("Dot", kSecond));
  const std::string other = WriteAsciiScene(MeshScene("Other", 0));
  ASSERT_TRUE(PutLong(in + "\\space \\t.fbx", other));
  ASSERT_TRUE(PutLong(in + "\\dot.\\t.fbx", other));
  ASSERT_TRUE(PutLong(in + "\\dot\\t.fbx", dot));
  ASSERT_TRUE(PutLong(deep + "\\deep.fbx", dot));

  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"-o", "out", "in"}, folder.Path());
  EXPECT_EQ(run.status, 1) << run.diagnostics;
  EXPECT_NE(run.diagnostics.find("fbxbake: in\\dot.: error: skipped: its name ends in a dot, which "
                                 "Windows drops from a path\n"),
            std::string::npos)
      << run.diagnostics;
  EXPECT_NE(run.diagnostics.find("fbxbake: in\\space : error: skipped: its name ends in a space, "
                                 "which Windows drops from a path\n"),
            std::string::npos)
      << run.diagnostics;
  // The names skipped count among the refused, so that the totals agree with the status.
  EXPECT_NE(run.diagnostics.find("fbxbake: 4 files: 2 converted, 2 refused, 0 failed"),
            std::string::npos)
      << run.diagnostics;
  // The folder "dot" is read once, as itself; nothing is written for the names skipped.
  EXPECT_EQ(CountOf(run.diagnostics, "dot\\t.fbx: 1 mesh"), 1) << run.diagnostics;
  EXPECT_FALSE(ExistsLong(folder.PathOf("out\\dot.")));
  EXPECT_FALSE(ExistsLong(folder.PathOf("out\\space ")));
  const std::string deepOutput = folder.PathOf("out") + deep.substr(in.size()) + "\\deep.oaf";
  EXPECT_TRUE(ExistsLong(deepOutput)) << deepOutput;
  // Both converted files are the scene "Dot": one frame a second, one mesh.
  EXPECT_EQ(ReadWholeFile(folder.PathOf("out\\dot\\t.oaf")).value_or("").substr(0, 4), "60\r\n");
}

// An output folder relative to a drive's current folder ("C:newdir") is made there.
TEST(BatchTest, ADriveRelativeOutputFolderIsMade) {
  TempFolder folder("batch_drive");
  ASSERT_TRUE(WriteFile(folder.PathOf("walk.fbx"), WriteAsciiScene(MeshScene("Body", kSecond))));
  const std::string drive = folder.PathOf("").substr(0, 2);
  ASSERT_EQ(drive[1], ':') << "the temporary folder is on a drive";
  const RunResult run =
      RunProgram(FBXBAKE_EXECUTABLE, {"-o", drive + "newdir", "walk.fbx"}, folder.Path());
  EXPECT_EQ(run.status, 0) << run.diagnostics;
  for (const char* name : {"newdir\\walk.smo", "newdir\\walk.amo", "newdir\\walk.oaf"}) {
    EXPECT_TRUE(fs::exists(folder.Path() / name)) << name;
  }
}

#endif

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
    EXPECT_EQ(CountOf(quiet ? WithoutWarnings(logged) : logged, "\n"), quiet ? 0 : 9) << logged;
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
  // On a terminal the message has its gloss.
  const std::string completed = std::string(kCompletedText) + " (converted)\n";
  EXPECT_NE(shown.find("\nfbxbake: 1 file: 1 converted, 0 refused, 0 failed ("), std::string::npos)
      << shown;
  EXPECT_EQ(shown.substr(shown.size() - completed.size()), completed) << shown;
  EXPECT_TRUE(fs::exists(folder.Path() / "out" / "walk.oaf"));
}

#endif

}  // namespace
}  // namespace fbxbake::detail::testing
