// The program's takes over the shared corpus: every take of every file baked with --all-takes is
// the file --take of that take writes, byte for byte, beside the same mesh files; and the frames
// at 30 per second are every other frame at 60.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "corpus_support.h"
#include "fbx/scene/scene.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

bool CorpusPresent() { return fs::exists(CorpusFolder() + "/MANIFEST.tsv"); }

// What a corpus file's outputs are called in an output folder.
std::string Stem(const std::string& name) { return name.substr(0, name.size() - 4); }

struct TakenFile {
  std::string name;
  std::vector<std::string> takes;
  std::vector<std::string> safeNames;
};

// The corpus files that load, with their takes.
std::vector<TakenFile> LoadableFiles() {
  std::vector<TakenFile> files;
  for (const CorpusFile& file : ReadManifest()) {
    Scene scene;
    FbxError error;
    if (!LoadFbxScene(CorpusFolder() + "/fbx/" + file.name, scene, error)) continue;
    TakenFile taken{file.name, {}, {}};
    for (const TakeInfo& take : scene.takes) taken.takes.push_back(take.name);
    taken.safeNames = SafeTakeNames(taken.takes);
    files.push_back(std::move(taken));
  }
  return files;
}

// Runs the program on `files` with `options`, its outputs into `out` below `folder`.
void RunOn(const TempFolder& folder, const std::string& out, std::vector<std::string> options,
           const std::vector<std::string>& files) {
  options.insert(options.end(), {"-q", "-j", "4", "-o", out});
  for (const std::string& file : files) options.push_back(CorpusFolder() + "/fbx/" + file);
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, options, folder.Path());
  EXPECT_EQ(run.status, 0) << run.diagnostics;
}

TEST(TakesCorpus, EveryTakeOfAllTakesIsTheFileOfThatTakeByName) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent";
  TempFolder folder("fbxbake_takes_corpus");
  ASSERT_TRUE(folder.Made());
  const std::vector<TakenFile> files = LoadableFiles();
  std::vector<std::string> names;
  // The files of each take name, so that one run bakes a name in every file that has it.
  std::map<std::string, std::vector<std::string>> byTake;
  size_t takes = 0;
  size_t severalTakes = 0;
  for (const TakenFile& file : files) {
    names.push_back(file.name);
    severalTakes += file.takes.size() > 1;
    for (const std::string& take : file.takes) byTake[take].push_back(file.name);
    takes += file.takes.size();
  }
  RunOn(folder, "all", {"--all-takes"}, names);
  std::map<std::string, std::string> outFolderOf;
  for (const auto& [take, named] : byTake) {
    const std::string out = "take" + std::to_string(outFolderOf.size());
    outFolderOf[take] = out;
    RunOn(folder, out, {"--take", take}, named);
  }
  for (const TakenFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string all = folder.PathOf("all/" + Stem(file.name));
    EXPECT_FALSE(fs::exists(PathFromUtf8(all + ".oaf")));
    for (size_t t = 0; t < file.takes.size(); ++t) {
      SCOPED_TRACE(file.takes[t]);
      const std::string named = folder.PathOf(outFolderOf[file.takes[t]] + "/" + Stem(file.name));
      const std::optional<std::string> frames =
          ReadWholeFile(all + "@" + file.safeNames[t] + ".oaf");
      ASSERT_TRUE(frames.has_value());
      EXPECT_EQ(frames, ReadWholeFile(named + ".oaf"));
      EXPECT_EQ(ReadWholeFile(all + ".smo"), ReadWholeFile(named + ".smo"));
      EXPECT_EQ(ReadWholeFile(all + ".amo"), ReadWholeFile(named + ".amo"));
    }
  }
  std::printf("[ takes    ] %zu files (%zu of several takes), %zu takes, %zu take names\n",
              files.size(), severalTakes, takes, byTake.size());
  EXPECT_GT(severalTakes, 0u);
}

TEST(TakesCorpus, FramesAt30AreTheEvenFramesAt60) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus folder " << CorpusFolder() << " is absent";
  TempFolder folder("fbxbake_rates_corpus");
  ASSERT_TRUE(folder.Made());
  const std::vector<TakenFile> files = LoadableFiles();
  std::vector<std::string> names;
  for (const TakenFile& file : files) names.push_back(file.name);
  RunOn(folder, "at60", {}, names);
  RunOn(folder, "at30", {"--fps", "30"}, names);
  size_t compared = 0;
  for (const TakenFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::vector<std::string> at60 =
        Lines(ReadWholeFile(folder.PathOf("at60/" + Stem(file.name) + ".oaf")).value_or(""));
    const std::vector<std::string> at30 =
        Lines(ReadWholeFile(folder.PathOf("at30/" + Stem(file.name) + ".oaf")).value_or(""));
    ASSERT_GE(at60.size(), 2u);
    ASSERT_GE(at30.size(), 2u);
    const int64_t frames60 = std::stoll(at60[0]);
    const int64_t frames30 = std::stoll(at30[0]);
    // A whole 30-fps frame is two whole 60-fps frames, toward zero on either side.
    EXPECT_EQ(frames30, frames60 / 2);
    EXPECT_EQ(at30[1], at60[1]);
    if (frames30 <= 0) continue;
    const size_t perFrame = (at60.size() - 2) / static_cast<size_t>(frames60);
    ASSERT_EQ(at30.size() - 2, perFrame * static_cast<size_t>(frames30));
    for (size_t k = 0; k < static_cast<size_t>(frames30); ++k) {
      for (size_t line = 0; line < perFrame; ++line) {
        ASSERT_EQ(at30[2 + k * perFrame + line], at60[2 + 2 * k * perFrame + line])
            << "frame " << k << ", line " << line;
      }
    }
    compared += perFrame > 0;
  }
  std::printf("[ rates    ] %zu files with matrix lines compared\n", compared);
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace fbxbake::detail::testing
