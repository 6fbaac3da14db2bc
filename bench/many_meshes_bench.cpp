// The whole conversion of a file of many tiny meshes: what a run pays per mesh beyond its content.
//
// Run (Release build):
//   cmake --build build -j2 --target many_meshes_bench
//   ./build/bench/many_meshes_bench [--meshes 1000,10000,100000] [--reps 5] [--dir /tmp] [--keep]
//
// For each count of --meshes it writes a binary FBX 7400 file of that many one-triangle meshes
// (normals and a UV set each, every node carrying one material with a CGFX implementation), then,
// --reps times side by side in this process, loads it (LoadFbxScene) and converts it with the
// whole program (RunFbxbake, its standard error to the null device, outputs beside the input). It
// prints the medians of the load's and the conversion's wall seconds, the conversion's CPU
// seconds, its wall microseconds per mesh and the median, run by run, of the ratio conversion /
// load: the load is the floor, since the outputs of such a file are small. With --keep the files
// stay, to time other builds of the program on them (/usr/bin/time fbxbake FILE).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "fbx/scene/scene.h"
#include "support/fbx_writer.h"
#include "support/scene_builder.h"
#include "timing.h"

namespace fbxbake::detail::bench {
namespace {

namespace fs = std::filesystem;

struct Settings {
  std::vector<int> meshes = {1000, 10000, 100000};
  int reps = 5;
  std::string dir = "/tmp";
  bool keep = false;
};

bool ParseSettings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--meshes" && hasValue) {
      settings.meshes.clear();
      for (std::string list = argv[++i]; !list.empty();) {
        const size_t comma = list.find(',');
        settings.meshes.push_back(std::atoi(list.substr(0, comma).c_str()));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
      }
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
  for (int count : settings.meshes) {
    if (count <= 0) return false;
  }
  return !settings.meshes.empty() && settings.reps > 0;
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

// Loads and converts the file of `count` meshes side by side and prints the figures.
bool MeasureCount(const Settings& settings, int count, std::FILE* null) {
  const std::string input =
      (fs::path(settings.dir) / ("many_meshes_" + std::to_string(count) + ".fbx")).string();
  if (!testing::WriteFile(input, ManyMeshes(count))) {
    std::fprintf(stderr, "many_meshes_bench: cannot write %s\n", input.c_str());
    return false;
  }
  const char* arguments[] = {"fbxbake", input.c_str()};
  int status = 0;
  std::vector<double> loads, walls, cpus, ratios;
  for (int rep = 0; rep < settings.reps && status == 0; ++rep) {
    const Seconds load = Time([&] {
      Scene scene;
      FbxError error;
      if (!LoadFbxScene(input, scene, error)) status = 1;
    });
    const Seconds run = Time([&] {
      status |= RunFbxbake(arguments, ConsoleStreams{null, null, null});
    });
    loads.push_back(load.wall);
    walls.push_back(run.wall);
    cpus.push_back(run.cpu);
    ratios.push_back(run.wall / load.wall);
  }
  if (status != 0) {
    std::fprintf(stderr, "many_meshes_bench: %s was not converted\n", input.c_str());
    return false;
  }
  std::printf(
      "%7d meshes (%5.1f MB), median of %d: load %.3f s, conversion %.3f s wall "
      "(%.3f s CPU), %5.1f us per mesh, conversion / load %.2f x\n",
      count, static_cast<double>(fs::file_size(input)) / 1e6, settings.reps, Median(loads),
      Median(walls), Median(cpus), Median(walls) * 1e6 / count, Median(ratios));
  if (!settings.keep) {
    const std::string base = input.substr(0, input.size() - 4);
    for (const char* extension : {".fbx", ".smo", ".amo", ".oaf"}) fs::remove(base + extension);
  }
  return true;
}

}  // namespace
}  // namespace fbxbake::detail::bench

int main(int argc, char** argv) {
  using namespace fbxbake;
  using namespace fbxbake::detail::bench;
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: many_meshes_bench [--meshes N,N,...] [--reps N] [--dir DIR] [--keep]\n");
    return 2;
  }
  std::FILE* null = std::fopen("/dev/null", "r+");
  if (null == nullptr) return 1;
  bool measured = true;
  for (int count : settings.meshes) {
    measured = measured && MeasureCount(settings, count, null);
    std::fflush(stdout);
  }
  std::fclose(null);
  return measured ? 0 : 1;
}
