// The takes on the command line: every take into a frame file of its own, each the one that
// naming the take gives, with names any file system takes; a take by name, refused where it is
// missing; the rate and the start; the listing; the usage errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "support/take_scenes.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

// Writes small scenes with several takes into temporary folders, runs the converter on them
// through RunInProcess, and checks the exit status, the messages and the files left behind. The
// takes in kTakes are the common input: kLayouts writes them in two file layouts, and the expected
// names and frame counts follow from their names and times. Baked frames are mostly checked
// against another run of the converter, by whole files or line by line, so few tests need numbers
// worked out by hand. Each test has its own folders, so no test depends on another having run.
constexpr int64_t kSecond = kTimeUnitsPerSecond;

// Names that a file system refuses (":" and "/" everywhere or on Windows), outside ASCII, and two
// that one folding case makes the same.
const TakeMotion kTakes[] = {
    {"Walk", 0, kSecond, 90},    {"a/b:c", kSecond / 2, kSecond, 45}, {"歩く", 0, 2 * kSecond, 30},
    {"Run", 0, kSecond / 4, 10}, {"run", 0, kSecond / 3, 20},
};
const std::vector<std::string> kTakeFiles = {"scene@Walk.oaf", "scene@a_b_c.oaf", "scene@歩く.oaf",
                                             "scene@Run.oaf", "scene@run~2.oaf"};

// Lists folders as well as files, without descending into them. Comparing the whole set finds a
// file left over as well as one that is missing.
std::set<std::string> FilesIn(const TempFolder& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
    names.insert(Utf8Of(entry.path().filename()));
  }
  return names;
}

// One way to write kTakes as a file; `write` is a plain function pointer, so the lambdas below
// must capture nothing.
struct Layout {
  const char* name;
  std::string (*write)();
};
const Layout kLayouts[] = {
    {"version 7, binary",
     [] {
       const std::vector<uint8_t> bytes = WriteBinaryScene(TakesScene(kTakes));
       // Built from a range and not from a C string, so zero bytes in the binary file are kept.
       return std::string(bytes.begin(), bytes.end());
     }},
    {"version 6, ASCII", [] { return WriteAsciiScene(TakesScene6(kTakes)); }},
};

TEST(AllTakes, EachTakeGetsTheFileThatNamingItGives) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    TempFolder folder("takes_all");
    const std::string input = folder.PathOf("scene.fbx");
    ASSERT_TRUE(WriteFile(input, layout.write()));
    const RunResult all = RunInProcess({"--all-takes", input});
    ASSERT_EQ(all.status, 0) << all.diagnostics;
    // The take diagnostic is not news to a run that asked for takes.
    EXPECT_EQ(CountOf(all.diagnostics, kTakeText), 0) << all.diagnostics;
    // The frames count from time 0 to the take's end: "a/b:c" starts at 0.5 s but ends at 1 s, so
    // it has 60 frames, not 30. "Run" has 0.25 * 60 = 15 and "run" has 60 / 3 = 20.
    EXPECT_NE(all.diagnostics.find(
                  "1 bone, 5 takes at 60 fps: \"Walk\" 60 frames -> scene@Walk.oaf, \"a/b:c\" 60 "
                  "frames -> scene@a_b_c.oaf, \"歩く\" 120 frames -> scene@歩く.oaf, \"Run\" 15 "
                  "frames -> scene@Run.oaf, \"run\" 20 frames -> scene@run~2.oaf ("),
              std::string::npos)
        << all.diagnostics;
    std::set<std::string> expected = {"scene.fbx", "scene.smo", "scene.amo"};
    expected.insert(kTakeFiles.begin(), kTakeFiles.end());
    EXPECT_EQ(FilesIn(folder), expected);

    // The mesh file does not depend on the take, so this one reading serves for the comparison
    // with each single run.
    const std::optional<std::string> smo = ReadWholeFile(folder.PathOf("scene.smo"));
    std::set<std::string> frameFiles;
    for (size_t t = 0; t < kTakeFiles.size(); ++t) {
      SCOPED_TRACE(kTakes[t].name);
      // The single run writes a plain scene.oaf, so it gets a folder of its own and leaves the set
      // of --all-takes untouched.
      TempFolder alone("takes_one");
      const std::string one = alone.PathOf("scene.fbx");
      fs::copy_file(PathFromUtf8(input), PathFromUtf8(one));
      const RunResult named = RunInProcess({"--take", kTakes[t].name, one});
      ASSERT_EQ(named.status, 0) << named.diagnostics;
      EXPECT_EQ(CountOf(named.diagnostics, kTakeText), 0);
      const std::optional<std::string> oaf = ReadWholeFile(alone.PathOf("scene.oaf"));
      ASSERT_TRUE(oaf.has_value());
      EXPECT_EQ(ReadWholeFile(folder.PathOf(kTakeFiles[t])), oaf);
      EXPECT_EQ(ReadWholeFile(alone.PathOf("scene.smo")), smo);
      // Equal contents fall together in the set. Without this check, a converter that baked the
      // same take whatever it was asked for would pass the comparisons above.
      frameFiles.insert(*oaf);
    }
    // Each take moved the bone its own way.
    EXPECT_EQ(frameFiles.size(), kTakeFiles.size());

    // The first take by default is the first take named, with the diagnostic for five takes.
    const RunResult first = RunInProcess({input});
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(CountOf(first.diagnostics, kTakeText), 1);
    EXPECT_EQ(ReadWholeFile(folder.PathOf("scene.oaf")),
              ReadWholeFile(folder.PathOf(kTakeFiles[0])));
  }
}

// The files of one input are one set: a frame file that cannot be put in place leaves the older
// set as it was, the mesh files included.
TEST(AllTakes, TheSetIsPutInPlaceWholeOrNotAtAll) {
  TempFolder folder("takes_set");
  const std::string input = folder.PathOf("scene.fbx");
  ASSERT_TRUE(WriteFile(input, kLayouts[0].write()));
  ASSERT_TRUE(WriteFile(folder.PathOf("scene.smo"), "older"));
  // A folder holding the name of the fourth frame file keeps that file from being put in place,
  // while the names of the others are free.
  fs::create_directory(folder.Path() / PathFromUtf8("scene@Run.oaf"));
  const RunResult run = RunInProcess({"-q", "--all-takes", input});
  EXPECT_EQ(run.status, 2) << run.diagnostics;
  EXPECT_NE(run.diagnostics.find("scene@Run.oaf"), std::string::npos) << run.diagnostics;
  EXPECT_EQ(ReadWholeFile(folder.PathOf("scene.smo")), "older");
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"scene.fbx", "scene.smo", "scene@Run.oaf"}));
}

// Splits at CRLF. A closing CRLF adds no empty line ("2\r\n1\r\n" gives "2" and "1"), a last line
// without one is kept, and empty text gives no lines. Without a CRLF, `end - at` is too large a
// count, which substr cuts to the rest of the text.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

TEST(Rates, AFrameAtAnotherRateIsTheFrameOfItsTimeAt60) {
  TempFolder folder("takes_rate");
  const std::string input = folder.PathOf("scene.fbx");
  ASSERT_TRUE(WriteFile(input, kLayouts[0].write()));
  // Each call overwrites scene.oaf, so the lines are taken out before the next run. An unreadable
  // file gives no lines, and the size checks below then stop the test before it indexes them.
  const auto framesOf = [&](const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back(input);
    EXPECT_EQ(RunInProcess(arguments).status, 0);
    return LinesOf(ReadWholeFile(folder.PathOf("scene.oaf")).value_or(""));
  };
  // Take "歩く" runs two seconds from time 0; take "a/b:c" from 0.5 s (frame 30) to 1 s.
  const std::vector<std::string> at60 = framesOf({"--take", "歩く"});
  // Two count lines, then one line per frame, as the scene has one bone: 2 s * 60 = 120.
  ASSERT_EQ(at60.size(), 2u + 120);
  const std::vector<std::string> at30 = framesOf({"--take", "歩く", "--fps", "30"});
  ASSERT_EQ(at30.size(), 2u + 60);
  EXPECT_EQ(at30[0], "60");
  // Frame k at 30 fps is at k / 30 s, which is frame 2k at 60 fps: frame 10 must equal frame 20.
  // The 2 added to both indexes skips the count lines.
  for (size_t k = 0; k < 60; ++k) EXPECT_EQ(at30[2 + k], at60[2 + 2 * k]) << "frame " << k;
  const std::vector<std::string> at1 = framesOf({"--take", "歩く", "--fps", "1"});
  // At 1 fps, two seconds give the frames at 0 s and 1 s, which are frames 0 and 60 at 60 fps;
  // before them stand the counts, 2 frames and 1 bone.
  EXPECT_EQ(at1, (std::vector<std::string>{"2", "1", at60[2], at60[2 + 60]}));
  const std::vector<std::string> fromStart = framesOf({"--take", "a/b:c", "--from-start"});
  const std::vector<std::string> fromZero = framesOf({"--take", "a/b:c"});
  ASSERT_EQ(fromStart.size(), 2u + 30);
  ASSERT_EQ(fromZero.size(), 2u + 60);
  // The take starts at 0.5 s, 30 frames after time 0, so frame k from its start is frame 30 + k
  // from zero.
  for (size_t k = 0; k < 30; ++k) EXPECT_EQ(fromStart[2 + k], fromZero[2 + 30 + k]) << k;
  // The default rate is the default's bytes.
  EXPECT_EQ(framesOf({"--fps", "60"}), framesOf({}));
}

TEST(TakeByName, AFileWithoutItIsRefusedAndTheOthersConvert) {
  TempFolder folder("takes_missing");
  const std::string with = folder.PathOf("with.fbx");
  const std::string without = folder.PathOf("without.fbx");
  ASSERT_TRUE(WriteFile(with, kLayouts[0].write()));
  const TakeMotion other[] = {{"Idle", 0, kSecond, 5}, {"Jump", 0, kSecond, 5}};
  ASSERT_TRUE(WriteFile(without, WriteAsciiScene(TakesScene(other))));
  const RunResult run = RunInProcess({"--take", "Run", with, without});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Reported(run.diagnostics),
            "fbxbake: " + without +
                ": error: no take \"Run\" in the file; its takes: \"Idle\", \"Jump\"\n");
  // A single named take goes to plain with.oaf, without the take in the name, and the refused file
  // leaves no output at all.
  EXPECT_EQ(FilesIn(folder),
            (std::set<std::string>{"with.fbx", "with.smo", "with.amo", "with.oaf", "without.fbx"}));
}

TEST(ListTakes, EachTakeWithItsTimesAndFramesAtTheRate) {
  TempFolder folder("takes_list");
  const std::string input = folder.PathOf("scene.fbx");
  ASSERT_TRUE(WriteFile(input, kLayouts[1].write()));
  const RunResult run = RunInProcess({"--list-takes", "--fps", "24", "--from-start", input});
  EXPECT_EQ(run.status, 0) << run.diagnostics;
  // The counts run from each take's own start here: "a/b:c" lasts 0.5 s, so 0.5 * 24 = 12 frames,
  // and "run" lasts a third of a second, so 8.
  EXPECT_EQ(run.output, input +
                            ": 5 takes, frames at 24 fps from each take's start\n"
                            "  0 \"Walk\": 0 s to 1 s, 24 frames -> scene@Walk.oaf\n"
                            "  1 \"a/b:c\": 0.5 s to 1 s, 12 frames -> scene@a_b_c.oaf\n"
                            "  2 \"歩く\": 0 s to 2 s, 48 frames -> scene@歩く.oaf\n"
                            "  3 \"Run\": 0 s to 0.25 s, 6 frames -> scene@Run.oaf\n"
                            "  4 \"run\": 0 s to 0.333333 s, 8 frames -> scene@run~2.oaf\n");
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"scene.fbx"}));
  // A file that cannot be read is refused as a conversion refuses it; the others are listed.
  ASSERT_TRUE(WriteFile(folder.PathOf("bad.fbx"), "not a scene"));
  const RunResult some = RunInProcess({"--list-takes", folder.PathOf("bad.fbx"), input});
  EXPECT_EQ(some.status, 1);
  // Without --fps and --from-start the listing falls back to 60 fps and time 0, and the good file
  // is listed although the one before it was refused.
  EXPECT_NE(some.output.find("5 takes, frames at 60 fps from time 0\n"), std::string::npos);
  EXPECT_NE(some.diagnostics.find("bad.fbx: error: "), std::string::npos);
}

// The rates 0 and 1001 lie just outside the range at either end, and "-5" must be read as the
// value of --fps, not as an option. The test never creates a.fbx, so the arguments have to be
// judged before the file is looked for.
TEST(TakeOptions, WrongCombinationsAndRatesAreUsageErrors) {
  const struct {
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {{"--take", "Run", "--all-takes", "a.fbx"}, "--take and --all-takes exclude each other"},
      {{"--list-takes", "--take=Run", "a.fbx"},
       "--list-takes lists every take: it takes no --take or --all-takes"},
      {{"--fps", "0", "a.fbx"}, "the frame rate must be a whole number from 1 to 1000, not \"0\""},
      {{"--fps=1001", "a.fbx"},
       "the frame rate must be a whole number from 1 to 1000, not \"1001\""},
      {{"--fps", "29.97", "a.fbx"},
       "the frame rate must be a whole number from 1 to 1000, not \"29.97\""},
      {{"--fps", "-5", "a.fbx"},
       "the frame rate must be a whole number from 1 to 1000, not \"-5\""},
      {{"a.fbx", "--take"}, "the option --take needs a value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const RunResult run = RunInProcess(c.arguments);
    EXPECT_EQ(run.status, kExitUsage);
    // Only the start is compared, as more text may follow the problem's line.
    EXPECT_TRUE(run.diagnostics.starts_with("fbxbake: " + c.problem + "\n")) << run.diagnostics;
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
