// The run from the command line to the three files: output names, frame counts, refused inputs,
// outputs that cannot be written, and the mesh files of a whole run byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "support/containers.h"
#include "support/scene_builder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

// Four units are cut whether or not they spell an extension, so "walk.jpeg" keeps its dot and
// becomes "walk..smo". A name of four units or fewer gives an empty base instead of an
// underflowing length, and the outputs are then just ".smo", ".amo" and ".oaf".
TEST(DriverTest, OutputNamesDropTheLastFourCharacters) {
  struct Case {
    std::string input;
    NameUnit unit;
    std::string base;
  };
  // In "walk.歩き" the text is 5 + 6 = 11 bytes: cutting four leaves "walk." and the first two bytes
  // of 歩, which is not valid UTF-8 but is what byte counting must give. As code points it is seven
  // long, so "wal" is left.
  const std::vector<Case> cases = {
      {"C:\\data\\walk.fbx", NameUnit::Byte, "C:\\data\\walk"},
      {"walk.fbx", NameUnit::Byte, "walk"},
      {"walk.jpeg", NameUnit::Byte, "walk."},
      {"a.b", NameUnit::Byte, ""},
      {"abcd", NameUnit::Byte, ""},
      {"abcde", NameUnit::Byte, "a"},
      {"/data/dir.fbx/model", NameUnit::Byte, "/data/dir.fbx/m"},
      {"キャラクター_歩き.fbx", NameUnit::Byte, "キャラクター_歩き"},
      {"キャラクター_歩き.fbx", NameUnit::CodePoint, "キャラクター_歩き"},
      {"C:\\data\\walk.fbx", NameUnit::CodePoint, "C:\\data\\walk"},
      // Bytes drop what they drop; characters drop whole characters, a surrogate pair as one.
      {"walk.歩き", NameUnit::Byte, "walk.\xe6\xad"},
      {"walk.歩き", NameUnit::CodePoint, "wal"},
      {"モデル😀.fbx", NameUnit::CodePoint, "モデル😀"},
      {"モデル.f😀x", NameUnit::CodePoint, "モデル"},
      {"歩き", NameUnit::CodePoint, ""},
  };
  for (const Case& c : cases) {
    const OutputNames names = DeriveOutputNames(c.input, c.unit);
    EXPECT_EQ(names.staticMesh, c.base + ".smo") << c.input;
    EXPECT_EQ(names.skinnedMesh, c.base + ".amo") << c.input;
    EXPECT_EQ(names.animation, c.base + ".oaf") << c.input;
  }
}

// The answer is true when the four units to be cut include the separator that ends the folder. In
// "sub/a.f" the file name has three, so the fourth would be the slash and the outputs would land
// beside sub/, not in it. A short name with no folder before it, such as "a.b", has no separator
// to lose and is accepted.
TEST(DriverTest, OutputNamesMustStayInTheInputsFolder) {
  struct Case {
    std::string input;
    NameUnit unit;
    bool outside;
  };
  std::vector<Case> cases = {
      {"sub/a.f", NameUnit::Byte, true},   {"sub/abc", NameUnit::Byte, true},
      {"/a", NameUnit::Byte, true},        {"sub/", NameUnit::Byte, true},
      {"sub/abcd", NameUnit::Byte, false},  // the empty base name, in sub/
      {"a.b", NameUnit::Byte, false},       // the empty base name, in the working folder
      {"sub/walk.fbx", NameUnit::Byte, false},
      // Counted in characters, "歩き.f" is four; in bytes it is eight.
      {"sub/歩き.f", NameUnit::CodePoint, false}, {"sub/歩.f", NameUnit::CodePoint, true},
      {"sub/歩.f", NameUnit::Byte, false},
  };
#if defined(_WIN32)
  // A drive's colon ends a folder too.
  cases.push_back({"C:a.f", NameUnit::CodePoint, true});
  cases.push_back({"sub\\a.f", NameUnit::CodePoint, true});
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(NameReachesIntoFolder(c.input, c.unit), c.outside) << c.input;
  }
}

TEST(DriverTest, HelpAndVersionPrintAndExitWithoutWaiting) {
  for (const char* option : {"--help", "-h"}) {
    const RunResult run = RunInProcess({option});
    EXPECT_EQ(run.status, kExitConverted) << option;
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix: nothing may be printed before the usage line.
    EXPECT_EQ(run.output.rfind("usage: fbxbake [options] INPUT...\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("Exit status"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("versions 3.0 to 7.x"), std::string::npos) << run.output;
    for (const char* listed : {"--output-dir", "--jobs", "--quiet", "--help", "--version"}) {
      EXPECT_NE(run.output.find(listed), std::string::npos) << listed;
    }
    EXPECT_EQ(run.diagnostics, "");
  }
  const RunResult version = RunInProcess({"--version"});
  EXPECT_EQ(version.status, kExitConverted);
  EXPECT_EQ(version.output, "fbxbake " + std::string(ProgramVersion()) + "\n");
  // The comparison above has ProgramVersion() on both sides and would hold for an empty version
  // too; the dot makes sure there is something in it.
  EXPECT_NE(ProgramVersion().find('.'), std::string_view::npos);
}

// A scene of one empty node: a run writes the counts and nothing else.
SceneBuilder EmptyScene() {
  SceneBuilder b;
  AddNode(b, "empty");
  return b;
}

// Returns void because ASSERT_TRUE needs that. A failed write ends only this function: the test is
// marked as failed, but the caller runs on with the file missing or incomplete.
void WriteScene(const SceneBuilder& b, bool ascii, const std::string& path) {
  const bool written =
      ascii ? WriteFile(path, WriteAsciiScene(b)) : WriteFile(path, WriteBinaryScene(b));
  ASSERT_TRUE(written) << path;
}

// Each test runs once per container, with Ascii() choosing the format of the input. gtest makes a
// new fixture for every run, so the folder is new per test, but the cases looped over within a
// test share it and replace each other's walk.fbx and outputs.
class DriverRunTest : public ContainerTest {
 protected:
  // Converts `b` as walk.fbx and returns the run; the animation file's first line is `frames`.
  RunResult Convert(const SceneBuilder& b, std::string* frames = nullptr) {
    WriteScene(b, Ascii(), folder_.PathOf("walk.fbx"));
    RunResult run = RunInProcess({folder_.PathOf("walk.fbx")});
    // A missing animation file reads as empty text, so the caller's comparison fails with a plain
    // message instead of the test throwing. Text without a line end is returned whole.
    if (frames != nullptr) {
      const std::string text = ReadWholeFile(folder_.PathOf("walk.oaf")).value_or("");
      *frames = text.substr(0, text.find("\r\n"));
    }
    return run;
  }

  TempFolder folder_{"driver_test"};
};

// The take's start plays no part in the count: a take from one second to two gives 120 frames, not
// 60. A frame not reached in full is not counted, so a stop one unit short of the first frame
// gives 0, and a negative stop gives a negative count, not one held at zero.
TEST_P(DriverRunTest, FramesAreCountedFromTimeZeroToTheTakesStop) {
  struct Case {
    int64_t start, stop;
    std::string frames;
  };
  const std::vector<Case> cases = {
      {0, kSecond, "60"},           {0, kSecond / 2, "30"},
      {0, kFrameDuration - 1, "0"}, {kSecond, 2 * kSecond, "120"},
      {0, -1154653950, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    SceneBuilder b = EmptyScene();
    AddTake(b, "Take 001", c.start, c.stop);
    std::string frames;
    const RunResult run = Convert(b, &frames);
    EXPECT_EQ(run.status, kExitConverted);
    EXPECT_EQ(frames, c.frames);
    // Reported() takes out the summary and the totals, so an empty rest means that the run gave no
    // warning.
    EXPECT_EQ(Reported(run.diagnostics), "");
    // The space before the 0 keeps a count such as "10 bones" from matching. The singular belongs
    // to exactly 1, so -1 is expected with "frames".
    EXPECT_NE(run.diagnostics.find(" 0 bones, " + c.frames + (c.frames == "1" ? " frame" : " frames")),
              std::string::npos)
        << run.diagnostics;
    EXPECT_EQ(run.output, std::string(kCompletedText) + "\n");
  }
}

TEST_P(DriverRunTest, AnyTakeCountButOneIsReportedOnce) {
  SceneBuilder twoTakes = EmptyScene();
  AddTake(twoTakes, "first", 0, kSecond);
  AddTake(twoTakes, "second", 0, 2 * kSecond);
  // These two differ in the file: here the section for takes is written with nothing in it, while
  // below it is left out altogether. Both must give no frames and the same warning.
  SceneBuilder emptyTakes = EmptyScene();
  SceneBuilder noTakes = EmptyScene();
  noTakes.writeTakes = false;
  struct Case {
    std::string name;
    // Points at the builders above, which have to outlive the table.
    const SceneBuilder* b;
    std::string frames;
  };
  const std::vector<Case> cases = {
      {"two takes: the first counts", &twoTakes, "60"},
      {"an empty take list", &emptyTakes, "0"},
      {"no take section", &noTakes, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string frames;
    const RunResult run = Convert(*c.b, &frames);
    EXPECT_EQ(run.status, kExitConverted);
    EXPECT_EQ(frames, c.frames);
    // The whole text is compared, not searched, so a warning printed twice or a second kind of
    // warning fails the case.
    EXPECT_EQ(Reported(run.diagnostics),
              "fbxbake: " + folder_.PathOf("walk.fbx") + ": warning: " + std::string(kTakeText) +
                  " (the file does not have exactly one animation take) [takes]\n");
  }
}

TEST_P(DriverRunTest, ARefusedInputWritesNothing) {
  SceneBuilder b = EmptyScene();
  AddTake(b, "Take 001", 0, kSecond);
  std::vector<uint8_t> truncated = WriteBinaryScene(b);
  // Half of the file still holds the header, so the input is recognized as FBX and fails later, in
  // its blocks. The truncated file is binary in both runs of this test.
  truncated.resize(truncated.size() / 2);
  BinaryWriteOptions version2;
  version2.version = 2001;
  AsciiWriteOptions asciiVersion2;
  asciiVersion2.version = 2001;
  const std::vector<FbxRecord> records = BuildSceneRecords(b, Ascii());
  struct Case {
    std::string name;
    std::string bytes;  // empty: no input file at all
    std::string reason;
    fbxbake::BakeStatus status;  // the library's
  };
  const std::string other = "not an FBX file: it starts with neither FBX header, binary or text";
  // The picture's bytes are given with their length, 16, because they contain zeros at which a
  // plain string literal would end. The reasons are exact texts: changing the wording of a message
  // means changing it here as well.
  const std::vector<Case> cases = {
      {"missing", "", "cannot open the file: " + SystemErrorText(2), fbxbake::BakeStatus::Unreadable},
      {"text", "Hello, world.\n", other, fbxbake::BakeStatus::NotFbx},
      {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), other, fbxbake::BakeStatus::NotFbx},
      {"empty", std::string(1, '\0').substr(1), "", fbxbake::BakeStatus::NotFbx},
      {"version 2",
       Ascii() ? WriteAsciiFbx(records, asciiVersion2)
               : [&] {
                   const auto bytes = WriteBinaryFbx(records, version2);
                   return std::string(bytes.begin(), bytes.end());
                 }(),
       "FBX version 2.0.1 is not supported (versions 3.0 to 7.x are)",
       fbxbake::BakeStatus::UnsupportedVersion},
      {"no version", "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n}\n",
       "an FBX file that gives no version: its header gives version 0, or none",
       fbxbake::BakeStatus::UnsupportedVersion},
      {"truncated", std::string(truncated.begin(), truncated.end()),
       "the FBX file is damaged: a block of it cannot be read",
       fbxbake::BakeStatus::Corrupted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case, so that the listing at the end holds only what this case left behind.
    TempFolder folder("driver_refused");
    const std::string input = folder.PathOf("walk.fbx");
    // The case named "empty" is picked out by its name, because the bytes alone cannot tell a file
    // of no length from no file. Renaming it would turn it into a second missing file.
    if (!c.bytes.empty() || c.name == "empty") {
      ASSERT_TRUE(WriteFile(input, c.bytes));
    }
    const std::string reason = c.name == "empty" ? "not an FBX file: the file is empty" : c.reason;
    // An output of an earlier run stays as it was.
    ASSERT_TRUE(WriteFile(folder.PathOf("walk.amo"), std::string("earlier\r\n")));

    const RunResult run = RunInProcess({input});
    EXPECT_EQ(run.status, kExitInputRefused);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(CountOf(Reported(run.diagnostics), "\n"), 1) << run.diagnostics;
    // The same reason in the same words from the program, fbxdump and the library.
    EXPECT_EQ(Reported(run.diagnostics), "fbxbake: " + input + ": error: " + reason + "\n");
    const RunResult dump = DumpInProcess({"--scene", input}, kNoMemoryLimit);
    EXPECT_EQ(dump.status, kDumpFailed);
    EXPECT_EQ(dump.diagnostics, "fbxdump: " + input + ": error: " + reason + "\n");
    // The library's message is the path and the reason alone; the program name and "error: " are
    // put before them by the programs.
    const fbxbake::BakeResult baked = fbxbake::Bake(fs::path(input));
    EXPECT_EQ(baked.error().status, c.status);
    EXPECT_EQ(baked.error().message, input + ": " + reason);
    std::set<std::string> expected = {"walk.amo"};
    if (!c.bytes.empty() || c.name == "empty") expected.insert("walk.fbx");
    // Comparing the whole listing also catches temporary files left in the folder, not just
    // finished outputs.
    EXPECT_EQ(folder.Entries(), expected);
    EXPECT_EQ(ReadWholeFile(folder.PathOf("walk.amo")), "earlier\r\n");
  }
}

// An input whose set cannot be put in place keeps its whole older set (here: none); the other
// inputs of the run are still converted.
TEST_P(DriverRunTest, AnOutputThatCannotBeWrittenKeepsItsSetAndTheOtherInputsAreWritten) {
  SceneBuilder b = EmptyScene();
  AddTake(b, "Take 001", 0, kSecond);
  // A folder under the output's name cannot be replaced by a file, which makes the write fail
  // without relying on permissions.
  fs::create_directory(folder_.PathOf("walk.smo"));
  WriteScene(b, Ascii(), folder_.PathOf("walk.fbx"));
  WriteScene(b, Ascii(), folder_.PathOf("jump.fbx"));
  const RunResult run = RunInProcess({folder_.PathOf("walk.fbx"), folder_.PathOf("jump.fbx")});
  EXPECT_EQ(run.status, kExitOutputFailed);
  // The fixed diagnostic, then the output and the system's reason on a line of their own.
  const std::string reason =
      WriteErrorLines(folder_.PathOf("walk.fbx"), folder_.PathOf("walk.smo"), "");
  // The system's reason differs between platforms, so an empty one is passed and only the text
  // before it is compared. The count of two lines below then makes sure that nothing else was
  // reported.
  EXPECT_EQ(run.diagnostics.substr(0, reason.size()), reason);
  EXPECT_EQ(CountOf(Reported(run.diagnostics), "\n"), 2) << run.diagnostics;
  EXPECT_NE(run.diagnostics.find(": 1 converted, 0 refused, 1 failed ("), std::string::npos)
      << run.diagnostics;
  // Not every file was written: no completion message, and no key waited for.
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(fs::is_directory(folder_.PathOf("walk.smo")));
  // walk.amo and walk.oaf are missing although only walk.smo was blocked: the three outputs of an
  // input appear together or not at all.
  EXPECT_EQ(folder_.Entries(), (std::set<std::string>{"walk.fbx", "walk.smo", "jump.fbx",
                                                      "jump.smo", "jump.amo", "jump.oaf"}));
  EXPECT_EQ(ReadWholeFile(folder_.PathOf("jump.amo")), "0\r\n");
  // Sixty frames for the one-second take, then no bones, so no lines of bone data follow.
  EXPECT_EQ(ReadWholeFile(folder_.PathOf("jump.oaf")), "60\r\n0\r\n");
}

// The parameterized test further down is covered as well: gtest joins tests and parameters when
// the program starts, not in the order they stand here.
INSTANTIATE_TEST_SUITE_P(Containers, DriverRunTest, kBothContainers, ContainerName);

// The mesh files' worked example, made by the whole program from a scene that holds it: one
// triangle, one material with a CGFX implementation, three bones whose clusters give the weights.
SceneBuilder WorkedExampleScene() {
  SceneBuilder b;
  const int64_t root = AddNode(b, "root", "LimbNode");
  const std::vector<int64_t> bones = {root, AddNode(b, "upper", "LimbNode", {}, root),
                                      AddNode(b, "lower", "LimbNode", {}, root)};
  const int64_t node = AddNode(b, "body", "Mesh");
  // The last index of a polygon is stored as its complement, so ~2 both names vertex 2 and closes
  // the triangle.
  const int64_t mesh = AddMesh(b, node,
                               {.vertices = {0, 0, 0, 1.5, 0, 0, 1.0 / 3, 123456, -0.00001},
                                .polygons = {0, 1, ~2},
                                .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                                // Stored as (u, 1 - v) of the texture coordinates written.
                                .uvs = {0, 0, 1, 0, 0, 0.5},
                                .uvIndex = {0, 1, 2}});
  // The run's diagnostics are compared in full, so the scene must give no cause for a warning;
  // this is why it has a material with an implementation, normals, texture coordinates and exactly
  // one take.
  AddImplementation(b, AddMaterial(b, "skin", node), "CGFX");
  const int64_t skin = AddSkin(b, mesh);
  // Vertex 2 gets 0.25, 0.5 and 0.25 from bones 0, 1 and 2. It is written as weights "0.5 0.25
  // 0.25 0" and bones "1 0 2 0": largest first, equal weights in bone order, unused places filled
  // with zeros.
  AddCluster(b, skin, bones[0], {.indices = {0, 1, 2}, .weights = {1, 0.7, 0.25}});
  AddCluster(b, skin, bones[1], {.indices = {1, 2}, .weights = {0.3, 0.5}});
  AddCluster(b, skin, bones[2], {.indices = {2}, .weights = {0.25}});
  AddTake(b, "Take 001", 0, 2 * kFrameDuration);
  return b;
}

// The last line gets its line end too, as in the files compared.
std::string CrLfLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) (text += line) += "\r\n";
  return text;
}

TEST_P(DriverRunTest, TheProgramWritesTheWorkedExample) {
  WriteScene(WorkedExampleScene(), Ascii(), folder_.PathOf("walk.fbx"));
  // Relative to the working folder, as a user types it.
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"walk.fbx"}, folder_.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(kCompletedText) + "\n");
  // The times vary from run to run, so they are copied out of the output itself: six characters
  // such as "0.01 s" for the file and five such as "0.1 s" for the totals. These widths fit times
  // below ten seconds.
  EXPECT_EQ(run.diagnostics,
            "fbxbake: walk.fbx: 1 mesh, 3 vertices, 1 triangle, 3 bones, 2 frames (" +
                run.diagnostics.substr(run.diagnostics.find('(') + 1, 6) +
                ")\nfbxbake: 1 file: 1 converted, 0 refused, 0 failed (" +
                run.diagnostics.substr(run.diagnostics.rfind('(') + 1, 5) + ")\n");
  // Numbers have five significant digits and a three-digit exponent on every platform: 1/3 becomes
  // 0.33333 and 123456 becomes 1.2346e+005. The space that ends the index line is part of the
  // format.
  EXPECT_EQ(ReadWholeFile(folder_.PathOf("walk.smo")),
            CrLfLines({"1", "3", "0 0 0", "0 0 1", "0 1", "1.5 0 0", "0 0 1", "1 1",
                       "0.33333 1.2346e+005 -1e-005", "0 0 1", "0 0.5", "3", "0 1 2 "}));
  EXPECT_EQ(ReadWholeFile(folder_.PathOf("walk.amo")),
            CrLfLines({"1", "3", "0 0 0", "0 0 1", "0 1", "1 0 0 0", "0 0 0 0 ", "1.5 0 0", "0 0 1",
                       "1 1", "0.7 0.3 0 0", "0 1 0 0 ", "0.33333 1.2346e+005 -1e-005", "0 0 1",
                       "0 0.5", "0.5 0.25 0.25 0", "1 0 2 0 ", "3", "0 1 2 "}));
  // Two frames of three bones follow the two count lines.
  const std::string animation = ReadWholeFile(folder_.PathOf("walk.oaf")).value_or("");
  EXPECT_EQ(animation.substr(0, 6), "2\r\n3\r\n");
  // Two count lines and one line per bone and frame, 2 + 2 * 3 = 8. The values on those lines are
  // not compared here.
  EXPECT_EQ(CountOf(animation, "\r\n"), 2 + 2 * 3);
}

// The programs take their argument as the system gives it (UTF-16 on Windows) and open, write and
// rename files under that name; an option's name is a file's when its folder comes first.
TEST(DriverProgramTest, FilesConvertUnderTheirOwnNames) {
  TempFolder folder("driver_names");
  for (const std::string name : {"キャラクター_歩き.fbx", "--help"}) {
    SCOPED_TRACE(name);
    WriteScene(WorkedExampleScene(), false, folder.PathOf(name));
    const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"./" + name}, folder.Path());
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    EXPECT_EQ(run.output, std::string(kCompletedText) + "\n");
    // Cutting four bytes is right for both names: ".fbx" is plain ASCII, and "--help" leaves "--",
    // so its outputs are "--.smo", "--.amo" and "--.oaf".
    const std::string base = name.substr(0, name.size() - 4);
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      EXPECT_TRUE(ReadWholeFile(folder.PathOf(base + extension)).has_value()) << extension;
    }
  }
  // Two inputs with three outputs each; any temporary file left over would raise the number.
  EXPECT_EQ(folder.Entries().size(), 8u);

  // A refused input names the file as given, in the bytes a redirected standard error gets.
  const RunResult refused = RunProgram(FBXBAKE_EXECUTABLE, {"見つからない.fbx"}, folder.Path());
  EXPECT_EQ(refused.status, kExitInputRefused);
  EXPECT_NE(refused.diagnostics.find("見つからない.fbx"), std::string::npos) << refused.diagnostics;
}

TEST(DriverProgramTest, AMissingArgumentPromptsAndWritesNothing) {
  TempFolder folder("driver_no_argument");
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {}, folder.Path());
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.output, std::string(kPromptText) + "\n");
  EXPECT_EQ(run.diagnostics, "");
  EXPECT_TRUE(folder.Entries().empty());
}

#ifdef FBXDUMP_EXECUTABLE
TEST(DumpProgramTest, HelpVersionAndFilesNamedLikeOptions) {
  TempFolder folder("fbxdump_options");
  for (const char* option : {"--help", "-h"}) {
    const RunResult run = RunProgram(FBXDUMP_EXECUTABLE, {option}, folder.Path());
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_EQ(run.output.rfind("usage: fbxdump [--scene] FILE\n", 0), 0u) << run.output;
  }
  const RunResult version = RunProgram(FBXDUMP_EXECUTABLE, {"--version"}, folder.Path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "fbxdump " + std::string(ProgramVersion()) + "\n");

  // With the folder in front, the name is opened as a file, so the output starts as a dump does
  // and not with the program's version.
  WriteScene(EmptyScene(), false, folder.PathOf("--version"));
  const RunResult dump = RunProgram(FBXDUMP_EXECUTABLE, {"./--version"}, folder.Path());
  EXPECT_EQ(dump.status, 0) << dump.diagnostics;
  EXPECT_EQ(dump.output.rfind("# binary FBX", 0), 0u) << dump.output;
  // Neither file exists, yet the status is not that of an unreadable input: two names are already
  // refused as a command line.
  EXPECT_EQ(RunProgram(FBXDUMP_EXECUTABLE, {"a", "b"}, folder.Path()).status, 2);
}
#endif

}  // namespace
}  // namespace fbxbake::detail::testing
