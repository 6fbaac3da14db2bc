// The whole conversion of a file of many tiny meshes: what a run pays per mesh beyond its content.
//
// Run (Release build):
//   cmake --build build -j2 --target many_meshes_bench
//   ./build/bench/many_meshes_bench [--meshes 100000] [--reps 5] [--dir /tmp] [--keep]
//
// Writes a binary FBX 7400 file of --meshes one-triangle meshes (normals and a UV set each, every
// node carrying one material with a CGFX implementation), then converts it --reps times with the
// whole program in this process (RunFbxbake, its standard error to the null device) and prints
// the median wall and CPU seconds and the median wall microseconds per mesh. With --keep the file
// stays, to time other builds of the program on it (/usr/bin/time fbxbake FILE).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "support/fbx_writer.h"
#include "support/scene_builder.h"
#include "timing.h"

namespace fbxbake::bench {
namespace {

namespace fs = std::filesystem;

struct Settings {
  int meshes = 100000;
  int reps = 5;
  std::string dir = "/tmp";
  bool keep = false;
};

bool ParseSettings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--meshes" && hasValue) {
      settings.meshes = std::atoi(argv[++i]);
    } else if (option == "--reps" && hasValue) {
      settings.reps = std::atoi(argv[++i]);
    } else if (option == "--dir" && hasValue) {
      settings.dir = argv[++i];
    } else if (option == "--keep") {
      settings.keep = true;
    } else {
      return false;
    }
  }
  return settings.meshes > 0 && settings.reps > 0;
}

std::vector<uint8_t> ManyMeshes(int count) {
  testing::SceneBuilder b;
  const int64_t material = testing::AddMaterial(b, "shared", 0);
  testing::AddImplementation(b, material, "CGFX");
  const testing::MeshSpec triangle = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0},
                                      .polygons = {0, 1, ~2},
                                      .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                                      .uvs = {0, 0, 1, 0, 0, 1},
                                      .uvIndex = {0, 1, 2}};
  for (int m = 0; m < count; ++m) {
    const std::string name = "m" + std::to_string(m);
    const int64_t node = testing::AddNode(b, name, "Mesh");
    testing::Connect(b, material, node);
    testing::AddMesh(b, node, triangle, name);
  }
  return testing::WriteBinaryScene(b);
}

}  // namespace
}  // namespace fbxbake::bench

int main(int argc, char** argv) {
  using namespace fbxbake;
  using namespace fbxbake::bench;
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr, "usage: many_meshes_bench [--meshes N] [--reps N] [--dir DIR] [--keep]\n");
    return 2;
  }
  const std::string input =
      (fs::path(settings.dir) / ("many_meshes_" + std::to_string(settings.meshes) + ".fbx"))
          .string();
  if (!testing::WriteFile(input, ManyMeshes(settings.meshes))) {
    std::fprintf(stderr, "many_meshes_bench: cannot write %s\n", input.c_str());
    return 1;
  }
  std::FILE* null = std::fopen("/dev/null", "r+");
  if (null == nullptr) return 1;
  const char* arguments[] = {"fbxbake", input.c_str()};
  int status = 0;
  const Seconds taken = TimeMedian(settings.reps, [&] {
    status = RunFbxbake(arguments, ConsoleStreams{null, null, null});
  });
  std::fclose(null);
  std::printf(
      "%d one-triangle meshes, median of %d runs: %.3f s wall, %.3f s CPU, %.1f us per mesh\n",
      settings.meshes, settings.reps, taken.wall, taken.cpu, taken.wall * 1e6 / settings.meshes);
  if (!settings.keep) {
    const std::string base = input.substr(0, input.size() - 4);
    for (const char* extension : {".fbx", ".smo", ".amo", ".oaf"}) fs::remove(base + extension);
  }
  return status == 0 ? 0 : 1;
}
