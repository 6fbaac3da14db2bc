// Every take of a file at once against one run per take: a character of many takes (made by the
// test-side writer) converted by the whole program with --all-takes, and, side by side in the same
// process, once per take with --take NAME. Reading the file and welding its mesh once is what the
// first saves; the frames cost both the same.
//
//   takes_bench [--takes 100] [--quads 100000] [--frames 60] [--reps 3] [--dir DIR] [--keep]
//
// --keep leaves the file (DIR/takes_bench/takes.fbx) and the outputs, for measuring the program
// on it from outside (its peak memory at --fps 1000, say).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "character_scene.h"
#include "driver/driver.h"
#include "support/fbx_writer.h"
#include "support/temp_folder.h"
#include "timing.h"

namespace fbxbake::detail::bench {
namespace {

namespace fs = std::filesystem;

struct Settings {
  CharacterShape shape{100'000, 40, 60, 100};
  int reps = 3;
  std::string dir = fs::temp_directory_path().string();
  bool keep = false;
};

bool ParseSettings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--keep") {
      settings.keep = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (option == "--takes") {
      settings.shape.takes = std::atoi(value);
    } else if (option == "--quads") {
      settings.shape.quads = std::atoll(value);
    } else if (option == "--frames") {
      settings.shape.frames = std::atoi(value);
    } else if (option == "--reps") {
      settings.reps = std::atoi(value);
    } else if (option == "--dir") {
      settings.dir = value;
    } else {
      return false;
    }
  }
  return settings.shape.takes > 0 && settings.shape.quads > 0 && settings.shape.frames > 0 &&
         settings.reps > 0;
}

int Run(std::vector<std::string> arguments, std::FILE* null) {
  std::vector<const char*> argv = {"fbxbake"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return RunFbxbake(argv, ConsoleStreams{null, null, null});
}

}  // namespace
}  // namespace fbxbake::detail::bench

int main(int argc, char** argv) {
  using namespace fbxbake::detail;
  using namespace fbxbake::detail::bench;
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(
        stderr, "usage: takes_bench [--takes N] [--quads N] [--frames N] [--reps N] [--dir DIR]\n");
    return 2;
  }
  const fs::path folder = fs::path(settings.dir) / "takes_bench";
  fs::create_directories(folder / "all");
  fs::create_directories(folder / "one");
  const std::string input = (folder / "takes.fbx").string();
  if (!testing::WriteFile(input, testing::WriteBinaryScene(MakeCharacterScene(settings.shape)))) {
    std::fprintf(stderr, "takes_bench: cannot write %s\n", input.c_str());
    return 1;
  }
  std::FILE* null = std::fopen("/dev/null", "r+");
  if (null == nullptr) return 1;
  int status = 0;
  std::vector<double> allWalls, allCpus, eachWalls, eachCpus, ratios;
  for (int rep = 0; rep < settings.reps && status == 0; ++rep) {
    const Seconds all = Time([&] {
      status |= Run({"-q", "--all-takes", "-o", (folder / "all").string(), input}, null);
    });
    const Seconds each = Time([&] {
      for (int take = 0; take < settings.shape.takes; ++take) {
        status |=
            Run({"-q", "--take", CharacterTakeName(take), "-o", (folder / "one").string(), input},
                null);
      }
    });
    allWalls.push_back(all.wall);
    allCpus.push_back(all.cpu);
    eachWalls.push_back(each.wall);
    eachCpus.push_back(each.cpu);
    ratios.push_back(each.wall / all.wall);
  }
  std::fclose(null);
  // The last take's files must agree, or the figures compare different work.
  const auto allFrames = testing::ReadWholeFile(
      (folder / "all" / ("takes@" + CharacterTakeName(settings.shape.takes - 1) + ".oaf"))
          .string());
  const auto oneFrames = testing::ReadWholeFile((folder / "one" / "takes.oaf").string());
  if (status != 0 || !allFrames || allFrames != oneFrames) {
    std::fprintf(stderr, "takes_bench: the runs failed or their frame files differ\n");
    return 1;
  }
  std::printf(
      "%d takes of %d frames, %lld quads, %d bones (%.1f MB), median of %d: --all-takes %.3f s "
      "wall (%.3f s CPU), %d runs of --take %.3f s wall (%.3f s CPU), %.2f x\n",
      settings.shape.takes, settings.shape.frames, static_cast<long long>(settings.shape.quads),
      settings.shape.bones, static_cast<double>(fs::file_size(input)) / 1e6, settings.reps,
      Median(allWalls), Median(allCpus), settings.shape.takes, Median(eachWalls), Median(eachCpus),
      Median(ratios));
  if (!settings.keep) fs::remove_all(folder);
  return 0;
}
