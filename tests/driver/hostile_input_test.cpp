// Whole runs on inputs made to hurt and on faults while writing: what is refused, what is
// reported, and that nothing is left half-done.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::testing {
namespace {

// A skinned triangle whose skin has `bones` clusters, animated until `stop`.
SceneBuilder SkinnedScene(int bones, int64_t stop) {
  SceneBuilder b;
  const int64_t root = AddNode(b, "root", "LimbNode");
  const int64_t node = AddNode(b, "body", "Mesh");
  const int64_t mesh =
      AddMesh(b, node, {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
  const int64_t skin = AddSkin(b, mesh);
  for (int i = 0; i < bones; ++i) {
    const int64_t bone = AddNode(b, "bone" + std::to_string(i), "LimbNode", {}, root);
    AddCluster(b, skin, bone, {.indices = {0}, .weights = {1}});
  }
  AddTake(b, "Take 001", 0, stop);
  return b;
}

class HostileRunTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(WriteFile(folder_.PathOf(name), bytes));
    return folder_.PathOf(name);
  }
  std::string PutScene(const SceneBuilder& b, const std::string& name = "walk.fbx") {
    return Put(name, WriteAsciiScene(b));
  }
  // An older set of walk.fbx's outputs, each file its own text; the folder's entries after it.
  std::set<std::string> PutOlderSet() {
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      Put(std::string("walk") + extension, std::string("earlier") + extension + "\r\n");
    }
    return folder_.Entries();
  }
  // The folder holds the older set byte for byte, and nothing else has come.
  void ExpectOlderSet(const std::set<std::string>& entries) {
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      EXPECT_EQ(ReadWholeFile(folder_.PathOf(std::string("walk") + extension)),
                std::string("earlier") + extension + "\r\n")
          << extension;
    }
    EXPECT_EQ(folder_.Entries(), entries);
  }

  TempFolder folder_{"hostile_run"};
};

TEST_F(HostileRunTest, AnArrayThatContradictsItsCountIsReadEmptyWithAWarning) {
  std::string text = WriteAsciiScene(SkinnedScene(1, kFrameDuration));
  const size_t count = text.find("Vertices: *9");
  ASSERT_NE(count, std::string::npos);
  text.replace(count, 12, "Vertices: *10");
  const RunResult run = RunInProcess({Put("walk.fbx", text)});
  EXPECT_EQ(run.status, kExitConverted);
  const std::string warning = "fbxbake: " + folder_.PathOf("walk.fbx") +
                              ": warning: Vertices of Geometry::mesh: declares 10 values but holds "
                              "9 [array-count]\n";
  EXPECT_NE(run.diagnostics.find(warning), std::string::npos) << run.diagnostics;
  EXPECT_EQ(CountOf(run.diagnostics, "warning: Vertices"), 1) << run.diagnostics;
  // Without positions the triangle's corners all lie at the origin and weld into one vertex.
  EXPECT_EQ(ReadWholeFile(folder_.PathOf("walk.smo")).value_or("").substr(0, 11),
            "1\r\n1\r\n0 0 0");
}

TEST_F(HostileRunTest, ACutOffAsciiFileIsRefused) {
  const std::string text = WriteAsciiScene(SkinnedScene(1, kFrameDuration));
  const std::string input = Put("walk.fbx", text.substr(0, text.size() * 6 / 10));
  const RunResult run = RunInProcess({input});
  EXPECT_EQ(run.status, kExitInputRefused);
  EXPECT_EQ(Reported(run.diagnostics),
            "fbxbake: " + input + ": error: the FBX file is cut off: a block is still open at its end\n");
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{"walk.fbx"});
}

TEST_F(HostileRunTest, AnInputNamedLikeItsOwnOutputIsRefused) {
  const std::string text = WriteAsciiScene(SkinnedScene(1, kFrameDuration));
  const std::string input = Put("walk.smo", text);
  const RunResult run = RunInProcess({input});
  EXPECT_EQ(run.status, kExitInputRefused);
  EXPECT_EQ(Reported(run.diagnostics),
            "fbxbake: " + input + ": error: the output " + input + " would replace the input\n");
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{"walk.smo"});
  EXPECT_EQ(ReadWholeFile(input), text);
}

// An input that is a link to one of its own outputs is refused: the link is followed to what it
// names. An output that is a link is replaced itself, never what it leads to.
TEST_F(HostileRunTest, AnInputLinkedToItsOwnOutputIsRefused) {
  const std::string scene = WriteAsciiScene(SkinnedScene(1, kFrameDuration));
  const std::string data = Put("m.smo", scene);
  std::error_code error;
  std::filesystem::create_symlink("m.smo", folder_.Path() / "m.fbx", error);
  if (error) GTEST_SKIP() << "links cannot be made here: " << error.message();
  const RunResult refused = RunInProcess({folder_.PathOf("m.fbx")});
  EXPECT_EQ(refused.status, kExitInputRefused);
  EXPECT_EQ(Reported(refused.diagnostics), "fbxbake: " + folder_.PathOf("m.fbx") +
                                               ": error: the output " + data +
                                               " would replace the input\n");
  EXPECT_EQ(ReadWholeFile(data), scene);
  EXPECT_EQ(folder_.Entries(), (std::set<std::string>{"m.fbx", "m.smo"}));

  const std::string input = PutScene(SkinnedScene(1, kFrameDuration), "walk.fbx");
  std::filesystem::create_symlink("walk.fbx", folder_.Path() / "walk.smo");
  const RunResult converted = RunInProcess({input});
  EXPECT_EQ(converted.status, kExitConverted) << converted.diagnostics;
  EXPECT_FALSE(std::filesystem::is_symlink(folder_.Path() / "walk.smo"));
  EXPECT_EQ(ReadWholeFile(input), scene);
}

// Dropping four characters must not reach into the folder part: the outputs would lie outside
// the input's folder, beside it or over unrelated files.
TEST_F(HostileRunTest, ANameShorterThanWhatIsDroppedIsRefused) {
  std::filesystem::create_directory(folder_.Path() / "sub");
  const std::string input = PutScene(SkinnedScene(1, kFrameDuration), "sub/a.f");
  const RunResult run = RunInProcess({input});
  EXPECT_EQ(run.status, kExitInputRefused);
  EXPECT_EQ(Reported(run.diagnostics), "fbxbake: " + input +
                                           ": error: the file name is shorter than the four characters replaced to "
                                 "name the outputs, which would then lie outside its folder\n");
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{"sub"});

  // In the working folder such a name keeps the empty base name.
  PutScene(SkinnedScene(1, kFrameDuration), "a.b");
  const RunResult bare = RunProgram(FBXBAKE_EXECUTABLE, {"a.b"}, folder_.Path());
  EXPECT_EQ(bare.status, kExitConverted) << bare.diagnostics;
  EXPECT_EQ(folder_.Entries(), (std::set<std::string>{"sub", "a.b", ".smo", ".amo", ".oaf"}));
}

// A lone carriage return ends a line, so that old Mac text converts exactly as its twins with
// line feeds and CR LF do.
TEST_F(HostileRunTest, CarriageReturnLineEndsConvertAsLineFeedsDo) {
  const std::string text = WriteAsciiScene(SkinnedScene(2, 3 * kFrameDuration));
  ASSERT_EQ(text.find('\r'), std::string::npos);
  std::string carriageReturns = text;
  std::replace(carriageReturns.begin(), carriageReturns.end(), '\n', '\r');
  std::string crLf;
  for (char c : text) crLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::vector<std::string> outputs;
  for (const std::string& form : {text, carriageReturns, crLf}) {
    TempFolder folder("line_ends");
    ASSERT_TRUE(WriteFile(folder.PathOf("walk.fbx"), form));
    const RunResult run = RunInProcess({folder.PathOf("walk.fbx")});
    EXPECT_EQ(run.status, kExitConverted);
    // Each run names its own folder: the lines are compared without it.
    std::string all = Reported(run.diagnostics);
    const std::string named = folder.PathOf("");
    for (size_t at = all.find(named); at != std::string::npos; at = all.find(named, at)) {
      all.erase(at, named.size());
    }
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      all += ReadWholeFile(folder.PathOf(std::string("walk") + extension)).value_or("missing");
    }
    outputs.push_back(all);
  }
  EXPECT_NE(outputs[0].find("1\r\n3\r\n"), std::string::npos);  // one mesh of three vertices
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[2], outputs[0]);
}

// A scene told apart by its outputs' first lines: `meshes` meshes (the mesh files' first line) and
// `frames` frames (the animation file's).
SceneBuilder CountedScene(int meshes, int frames) {
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  for (int m = 0; m < meshes; ++m) {
    const int64_t mesh = AddMesh(b, AddNode(b, "body" + std::to_string(m), "Mesh"),
                                 {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}});
    AddCluster(b, AddSkin(b, mesh), bone, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
  }
  AddTake(b, "Take 001", 0, frames * kFrameDuration);
  return b;
}

std::string FirstLine(const std::optional<std::string>& text) {
  return text ? text->substr(0, text->find("\r\n")) : "missing";
}

// Two runs that put the same three names in place at the same moment leave the set of one of
// them, never a mix.
TEST_F(HostileRunTest, RunsRacingForOneOutputBaseLeaveOneRunsSet) {
#if defined(_WIN32)
  constexpr int kRounds = 8;  // each start costs about half a second under Wine
#else
  constexpr int kRounds = 30;
#endif
  PutScene(CountedScene(1, 2), "a.fbx");
  PutScene(CountedScene(2, 3), "a.xyz");
  const std::set<std::string> expected = {"a.fbx", "a.xyz", "a.smo", "a.amo", "a.oaf"};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    StartedProgram first = StartProgram(FBXBAKE_EXECUTABLE, {"a.fbx"}, folder_.Path());
    StartedProgram second = StartProgram(FBXBAKE_EXECUTABLE, {"a.xyz"}, folder_.Path());
    for (StartedProgram* run : {&first, &second}) {
      const RunResult result = WaitForProgram(*run);
      EXPECT_EQ(result.status, kExitConverted) << result.diagnostics;
    }
    const std::string meshes = FirstLine(ReadWholeFile(folder_.PathOf("a.smo")));
    const std::string set = meshes + " " + FirstLine(ReadWholeFile(folder_.PathOf("a.amo"))) +
                            " " + FirstLine(ReadWholeFile(folder_.PathOf("a.oaf")));
    EXPECT_TRUE(set == "1 1 2" || set == "2 2 3") << set;
    EXPECT_EQ(folder_.Entries(), expected);
  }
}

// A launcher may start the programs with a standard stream closed. The stream is then opened on
// the null device, so that no output can take its number: the files hold what they always hold,
// not the diagnostics.
TEST_F(HostileRunTest, ClosedStandardStreamsLeaveTheOutputsAlone) {
  const SceneBuilder scene = SkinnedScene(2, 2 * kFrameDuration);  // no material, UV or normal
  PutScene(scene);
  const RunResult reference = RunProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, folder_.Path());
  ASSERT_EQ(reference.status, kExitConverted);
  ASSERT_NE(reference.diagnostics, "");
  std::vector<std::string> expected;
  for (const char* extension : {".smo", ".amo", ".oaf"}) {
    expected.push_back(ReadWholeFile(folder_.PathOf(std::string("walk") + extension)).value_or(""));
  }
  for (const std::vector<int>& closed :
       std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1, 2}}) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    TempFolder folder("closed_streams");
    ASSERT_TRUE(WriteFile(folder.PathOf("walk.fbx"), WriteAsciiScene(scene)));
    const RunResult run =
        RunProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, folder.Path(), {.closedStreams = closed});
    EXPECT_EQ(run.status, kExitConverted);
    for (size_t i = 0; i < expected.size(); ++i) {
      const char* extension = std::array{".smo", ".amo", ".oaf"}[i];
      EXPECT_EQ(ReadWholeFile(folder.PathOf(std::string("walk") + extension)), expected[i])
          << extension;
    }
    EXPECT_EQ(folder.Entries().size(), 4u);
    // fbxdump prints into the null device, and still says whether the file was read.
    EXPECT_EQ(RunProgram(FBXDUMP_EXECUTABLE, {"walk.fbx"}, folder.Path(), {.closedStreams = closed})
                  .status,
              0);
    EXPECT_EQ(
        RunProgram(FBXDUMP_EXECUTABLE, {"missing.fbx"}, folder.Path(), {.closedStreams = closed})
            .status,
        1);
  }
}

// The refusal gives the figures that explain it, and the older set stays whole: the mesh files,
// written in full, are not put in place beside the older animation file.
TEST_F(HostileRunTest, FramesThatCannotFitOnTheDiskFailAtOnce) {
  // Near the largest time: twelve billion frames of 64 bones, tens of terabytes.
  const int64_t stop = INT64_MAX - kFrameDuration;
  const std::string input = PutScene(SkinnedScene(64, stop));
  const std::set<std::string> older = PutOlderSet();
  const RunResult run = RunInProcess({input});
  EXPECT_EQ(run.status, kExitOutputFailed);
  const std::string line =
      WriteErrorLines(input, folder_.PathOf("walk.oaf"),
                      "its " + std::to_string(FrameCountOf(stop, 0)) + " frames need at least ");
  const size_t at = run.diagnostics.find(line);
  ASSERT_NE(at, std::string::npos) << run.diagnostics;
  const size_t from = at + line.size();
  const std::string figures = run.diagnostics.substr(from, run.diagnostics.find('\n', from) - from);
  // Megabytes with a decimal, or bytes under one megabyte: never two equal figures.
  const std::regex explained(
      R"([0-9]+\.[0-9] MB, and its file system has ([0-9]+\.[0-9] MB|[0-9]+ bytes) free)");
  EXPECT_TRUE(std::regex_match(figures, explained)) << figures;
  ExpectOlderSet(older);
}

#if !defined(_WIN32)

TEST_F(HostileRunTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo(folder_.PathOf("pipe.fbx").c_str(), 0600), 0);
  struct Row {
    std::string path;
    std::string line;
  };
  const auto unable = [](const std::string& path, const std::string& reason) {
    return "fbxbake: " + path + ": error: cannot open the file: " + reason;
  };
  const std::vector<Row> rows = {
      // Opening it would wait for a writer.
      {folder_.PathOf("pipe.fbx"), unable(folder_.PathOf("pipe.fbx"), "it is a named pipe")},
      {"/dev/zero", unable("/dev/zero", "it is a device")},
      // A folder is searched, and a pipe found there is not taken for a file.
      {Utf8Of(folder_.Path()), "fbxbake: " + Utf8Of(folder_.Path()) + ": error: no .fbx file below this folder"},
      {folder_.PathOf("missing.fbx"),
       unable(folder_.PathOf("missing.fbx"), "No such file or directory")},
  };
  for (const Row& row : rows) {
    const RunResult run = RunInProcess({row.path});
    EXPECT_EQ(run.status, kExitInputRefused) << row.path;
    EXPECT_EQ(Reported(run.diagnostics), row.line + "\n");
  }
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{"pipe.fbx"});
}

// A file size limit makes writes fall short, then fail, as on a full disk. The run stops at the
// first failed write: the million frames after it are not computed.
TEST_F(HostileRunTest, AFullDiskFailsTheFileItHitsAndNothingIsLeftBehind) {
  const std::string input = PutScene(SkinnedScene(3, 1'000'000 * kFrameDuration));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const RunResult run = RunInProcess({input});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(run.status, kExitOutputFailed);
  const std::string failure =
      WriteErrorLines(input, folder_.PathOf("walk.oaf"), "File too large") + "\n";
  EXPECT_NE(run.diagnostics.find(failure), std::string::npos) << run.diagnostics;
  EXPECT_EQ(CountOf(run.diagnostics, "cannot write"), 1) << run.diagnostics;
  // The mesh files were complete, and are not put in place without their animation file.
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{"walk.fbx"});
}

// A file size limit (`ulimit -f`, as batch systems set) fails the write that passes it: the
// program says which file and why, keeps the whole older set byte for byte (the mesh files fit
// under the limit, the animation file does not), leaves nothing behind, and is not stopped by the
// signal the limit sends.
TEST_F(HostileRunTest, AFileSizeLimitIsAnErrorNotASignal) {
  PutScene(SkinnedScene(3, 100'000 * kFrameDuration));
  const std::set<std::string> older = PutOlderSet();
  const RunResult run =
      RunProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, folder_.Path(), {.fileSizeLimit = 64 * 1024});
  EXPECT_EQ(run.status, kExitOutputFailed);
  EXPECT_NE(run.diagnostics.find(WriteErrorLines("walk.fbx", "walk.oaf", "File too large")),
            std::string::npos)
      << run.diagnostics;
  EXPECT_EQ(CountOf(run.diagnostics, "cannot write"), 1) << run.diagnostics;
  ExpectOlderSet(older);
}

// Whether process `pid` has a file in `folder` open for writing, named or not.
bool WritesInto(pid_t pid, const std::filesystem::path& folder) {
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.starts_with(folder.string() + "/") && target.find("walk.fbx") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// A run stopped by a signal while it writes leaves no file of its own: its outputs have no name
// until the end.
TEST_F(HostileRunTest, ARunKilledWhileWritingLeavesNothingBehind) {
  // Ten million frames: far more than a run writes before the signal.
  PutScene(SkinnedScene(3, int64_t{10'000'000} * kFrameDuration));
  for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int nothing = ::open("/dev/null", O_RDWR);
      ::dup2(nothing, 0);
      ::dup2(nothing, 1);
      ::dup2(nothing, 2);
      ::execl(FBXBAKE_EXECUTABLE, "fbxbake", folder_.PathOf("walk.fbx").c_str(), nullptr);
      ::_exit(127);
    }
    // Stopped once it holds a file of the folder open for writing, and so is writing its outputs.
    for (int wait = 0; wait < 5000 && !WritesInto(child, folder_.Path()); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFSIGNALED(status)) GTEST_SKIP() << "the run ended before the signal";
    EXPECT_EQ(folder_.Entries(), std::set<std::string>{"walk.fbx"});
  }
}

// Starts fbxbake with `arguments` in `folder`, standard input at its end and its standard output
// and error on a pipe that nobody reads: closed already, as `2>&1 | head` leaves it once head is
// done.
pid_t StartIntoClosedPipe(const std::vector<std::string>& arguments,
                          const std::filesystem::path& folder) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  std::vector<char*> argv = {const_cast<char*>("fbxbake")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::string where = folder.string();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, 0);
    ::dup2(ends[1], 1);
    ::dup2(ends[1], 2);
    // As a shell starts a program: a broken pipe ends it.
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(where.c_str()) != 0) ::_exit(127);
    ::execv(FBXBAKE_EXECUTABLE, argv.data());
    ::_exit(127);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return child;
}

// What each of `bases` holds: "older" when the whole older set, "newer" when the whole set that
// `newer` holds, else what is wrong.
std::map<std::string, std::string> SetsOf(const TempFolder& folder,
                                          const std::vector<std::string>& bases,
                                          const std::map<std::string, std::string>& newer) {
  std::map<std::string, std::string> sets;
  for (const std::string& base : bases) {
    bool older = true, renewed = true;
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      const std::optional<std::string> bytes = ReadWholeFile(folder.PathOf(base + extension));
      older = older && bytes == "older " + base + extension;
      renewed = renewed && bytes == newer.at(extension);
    }
    sets[base] = older ? "older" : renewed ? "newer" : "mixed";
  }
  return sets;
}

// The outputs of `scene` as a run writes them, by extension.
std::map<std::string, std::string> OutputsOf(const SceneBuilder& scene) {
  TempFolder reference("reference_run");
  EXPECT_TRUE(WriteFile(reference.PathOf("walk.fbx"), WriteAsciiScene(scene)));
  EXPECT_EQ(RunProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, reference.Path()).status,
            kExitConverted);
  std::map<std::string, std::string> outputs;
  for (const char* extension : {".smo", ".amo", ".oaf"}) {
    outputs[extension] = ReadWholeFile(reference.PathOf(std::string("walk") + extension)).value_or("");
  }
  return outputs;
}

// Many files converted side by side, their lines going into a pipe closed already: the first
// line ends the run (SIGPIPE), but a set being put in place meanwhile is put in place whole, and
// no temporary file stays.
TEST_F(HostileRunTest, ABrokenPipeEndsTheRunWithEverySetWhole) {
  const SceneBuilder scene = SkinnedScene(3, 2000 * kFrameDuration);
  const std::map<std::string, std::string> newer = OutputsOf(scene);
  std::vector<std::string> bases;
  std::set<std::string> expected;
  for (char name = 'a'; name <= 'p'; ++name) {
    const std::string base(1, name);
    bases.push_back(base);
    PutScene(scene, base + ".fbx");
    expected.insert(base + ".fbx");
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      Put(base + extension, "older " + base + extension);
      expected.insert(base + extension);
    }
  }
  const std::string inputs = folder_.Path().string();
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = StartIntoClosedPipe({"-j", "8", inputs}, folder_.Path());
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    for (const auto& [base, set] : SetsOf(folder_, bases, newer)) {
      EXPECT_NE(set, "mixed") << base;
    }
    EXPECT_EQ(folder_.Entries(), expected);
  }
}

// A run ended by a signal at any moment leaves its input's set whole, the older one or the new
// one, and no temporary file of its own.
TEST_F(HostileRunTest, ARunEndedByASignalAtAnyMomentLeavesAWholeSet) {
  const SceneBuilder scene = SkinnedScene(3, 3000 * kFrameDuration);
  const std::map<std::string, std::string> newer = OutputsOf(scene);
  PutScene(scene);
  // How long a run lasts here: the signals come anywhere within it, the commit at its end too.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, folder_.Path()).status, kExitConverted);
  const auto lasted = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 random(12345);
  std::uniform_int_distribution<long long> moment(0, lasted.count() * 5 / 4);
  constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      Put(std::string("walk") + extension, std::string("older walk") + extension);
    }
    StartedProgram run = StartProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, folder_.Path());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(run.pid, kSignals[round % 3]);
    WaitForProgram(run);
    const std::string set = SetsOf(folder_, {"walk"}, newer).at("walk");
    EXPECT_NE(set, "mixed");
    EXPECT_EQ(folder_.Entries(),
              (std::set<std::string>{"walk.fbx", "walk.smo", "walk.amo", "walk.oaf"}));
  }
}

#else

// Whether `folder` holds a hidden temporary file of a run.
bool HoldsTemporary(const TempFolder& folder) {
  for (const std::string& name : folder.Entries()) {
    if (name.starts_with(".") && name.ends_with(".tmp")) return true;
  }
  return false;
}

// A run killed while it writes (TerminateProcess: nothing of the program runs after it) leaves no
// temporary file: the system removes each when its handle is closed with the process.
TEST_F(HostileRunTest, ARunKilledWhileWritingLeavesNothingBehind) {
  // Ten million frames: far more than a run writes before it is killed.
  PutScene(SkinnedScene(3, int64_t{10'000'000} * kFrameDuration));
  StartedProgram run = StartProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, folder_.Path());
  ASSERT_TRUE(run.started);
  for (int wait = 0; wait < 20000 && !HoldsTemporary(folder_); ++wait) Sleep(1);
  EXPECT_TRUE(HoldsTemporary(folder_)) << "the run wrote nothing";
  TerminateProcess(run.process.hProcess, 9);
  WaitForProgram(run);
  // The system may close the handles of a killed process a moment after it ends.
  for (int wait = 0; wait < 2000 && HoldsTemporary(folder_); ++wait) Sleep(1);
  EXPECT_EQ(folder_.Entries(), std::set<std::string>{"walk.fbx"});
}

#endif

}  // namespace
}  // namespace fbxbake::detail::testing
