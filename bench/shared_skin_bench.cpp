// The whole conversion of files whose many meshes read one large cluster: one skin shared by every
// mesh, one cluster shared by every mesh's own skin, or that cluster beside one of each skin's own
// (so that no two skins hold the same clusters). Such a cluster must be walked once, not once per
// mesh, so that the time goes with the file, not with meshes × indices.
//
// Run (Release build):
//   cmake --build build -j2 --target shared_skin_bench
//   ./build/bench/shared_skin_bench [--indices 1000000,4000000] [--meshes 1000] [--frames 10]
//   [--reps 3] [--dir /tmp] [--keep] [--base PROGRAM]
//
// For each count of --indices and each of the three layouts it writes a binary FBX 7400 file with
// zlib arrays of --meshes one-triangle meshes (normals and a UV set each, one material) whose
// skins all hold the same cluster of that many indices (every fourth naming no point of the
// triangle, so that it is dropped), linked to one bone turning over --frames frames (a skin's own
// cluster, of one index per point, to a second bone). Then, --reps
// times side by side in this process, it loads the file (LoadFbxScene) and converts it with the
// whole program (RunFbxbake, its standard error to the null device, outputs beside the input),
// and prints the medians: the load's wall seconds, the conversion's wall and CPU seconds, and the
// conversion's time budget, twice the load and half a second for the meshes and frames; it exits
// with status 1 when a median conversion is over its budget. With --base, another build of the
// program (an fbxbake executable) converts the same file in each repetition too, just before this
// one, as a process of its own: its median wall seconds are printed beside, with the ratio of the
// two, and the run fails unless both wrote the same bytes. With --keep the files stay, to time
// other builds of the program on them (/usr/bin/time fbxbake FILE).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "fbx/scene/scene.h"
#include "support/fbx_writer.h"
#include "support/scene_builder.h"
#include "support/temp_folder.h"
#include "timing.h"

namespace fbxbake::detail::bench {
namespace {

namespace fs = std::filesystem;

struct Settings {
  std::vector<int64_t> indices = {1000000, 4000000};
  int meshes = 1000;
  int frames = 10;
  int reps = 3;
  std::string dir = "/tmp";
  bool keep = false;
  std::string base;  // another build of the program, timed beside this one
};

// What a conversion may take: the load of its file twice over, and a fixed part for writing the
// meshes and frames, which are small.
constexpr double kLoadsInBudget = 2;
constexpr double kFixedBudgetSeconds = 0.5;

bool ParseSettings(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--indices" && hasValue) {
      settings.indices.clear();
      for (std::string list = argv[++i]; !list.empty();) {
        const size_t comma = list.find(',');
        settings.indices.push_back(std::atoll(list.substr(0, comma).c_str()));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
      }
    } else if (option == "--meshes" && hasValue) {
      settings.meshes = std::atoi(argv[++i]);
    } else if (option == "--frames" && hasValue) {
      settings.frames = std::atoi(argv[++i]);
    } else if (option == "--reps" && hasValue) {
      settings.reps = std::atoi(argv[++i]);
    } else if (option == "--dir" && hasValue) {
      settings.dir = argv[++i];
    } else if (option == "--keep") {
      settings.keep = true;
    } else if (option == "--base" && hasValue) {
      settings.base = argv[++i];
    } else {
      return false;
    }
  }
  for (int64_t count : settings.indices) {
    if (count <= 0) return false;
  }
  return !settings.indices.empty() && settings.meshes > 0 && settings.frames >= 0 &&
         settings.reps > 0;
}

enum class Sharing { OneSkin, OneCluster, OneClusterBesideOwn };

std::string_view NameOf(Sharing sharing) {
  switch (sharing) {
    case Sharing::OneSkin:
      return "one skin, every mesh";
    case Sharing::OneCluster:
      return "one cluster, a skin per mesh";
    case Sharing::OneClusterBesideOwn:
      return "one cluster + one of the skin's";
  }
  return {};
}

// The file's name for a layout.
std::string_view FileNameOf(Sharing sharing) {
  switch (sharing) {
    case Sharing::OneSkin:
      return "skin";
    case Sharing::OneCluster:
      return "cluster";
    case Sharing::OneClusterBesideOwn:
      return "cluster_beside_own";
  }
  return {};
}

// Indices over the triangle's three points and one beyond them, with weights of a few sizes, so
// that each point's pairs have ties to keep in order.
testing::ClusterSpec LargeCluster(int64_t indices) {
  testing::ClusterSpec cluster;
  cluster.indices.reserve(static_cast<size_t>(indices));
  cluster.weights.reserve(static_cast<size_t>(indices));
  for (int64_t k = 0; k < indices; ++k) {
    cluster.indices.push_back(k % 4);
    cluster.weights.push_back(0.25 + 0.125 * static_cast<double>((k * 7) % 5));
  }
  return cluster;
}

std::vector<uint8_t> SharedScene(Sharing sharing, int meshes, int64_t indices, int frames) {
  using namespace testing;
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  const int64_t ownBone = AddNode(b, "own", "LimbNode");
  const int64_t material = AddMaterial(b, "shared", 0);
  AddImplementation(b, material, "CGFX");
  const MeshSpec triangle = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0},
                             .polygons = {0, 1, ~2},
                             .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                             .uvs = {0, 0, 1, 0, 0, 1},
                             .uvIndex = {0, 1, 2}};
  int64_t skin = 0, cluster = 0;
  for (int m = 0; m < meshes; ++m) {
    const std::string name = "m" + std::to_string(m);
    const int64_t node = AddNode(b, name, "Mesh");
    Connect(b, material, node);
    const int64_t mesh = AddMesh(b, node, triangle, name);
    if (m == 0 || sharing != Sharing::OneSkin) {
      skin = AddSkin(b, mesh);
    } else {
      Connect(b, skin, mesh);
    }
    if (m == 0) {
      cluster = AddCluster(b, skin, bone, LargeCluster(indices));
    } else if (sharing != Sharing::OneSkin) {
      Connect(b, cluster, skin);
    }
    if (sharing == Sharing::OneClusterBesideOwn) {
      AddCluster(b, skin, ownBone, {.indices = {0, 1, 2}, .weights = {0.5, 0.75, 1}});
    }
  }
  const int64_t frame = kTimeUnitsPerSecond / 60;
  const int64_t stop = frame * frames;
  const int64_t layer = AddLayer(b, AddStack(b, "Take 001", 0, stop));
  CurveSpec turn;
  turn.times = {0, stop};
  turn.values = {0, 90};
  AddCurve(b, AddCurveNode(b, layer, bone, "Lcl Rotation"), "d|Z", turn);
  AddTake(b, "Take 001", 0, stop);
  return WriteBinaryScene(b);
}

// `text` as one word of a shell command.
std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The three outputs of `input` as they are now; nullopt for one that is missing.
std::vector<std::optional<std::string>> Outputs(const std::string& input) {
  const std::string base = input.substr(0, input.size() - 4);
  std::vector<std::optional<std::string>> outputs;
  for (const char* extension : {".smo", ".amo", ".oaf"}) {
    outputs.push_back(testing::ReadWholeFile(base + extension));
  }
  return outputs;
}

uint64_t OutputBytes(const std::string& input) {
  const std::string base = input.substr(0, input.size() - 4);
  uint64_t bytes = 0;
  for (const char* extension : {".smo", ".amo", ".oaf"}) bytes += fs::file_size(base + extension);
  return bytes;
}

// Loads and converts the file of one layout side by side and prints the figures; false when it
// could not be made or converted, or went over its budget.
bool MeasureLayout(const Settings& settings, Sharing sharing, int64_t indices, std::FILE* null) {
  const std::string input =
      (fs::path(settings.dir) /
       ("shared_" + std::string(FileNameOf(sharing)) + "_" + std::to_string(indices) + ".fbx"))
          .string();
  if (!testing::WriteFile(input, SharedScene(sharing, settings.meshes, indices, settings.frames))) {
    std::fprintf(stderr, "shared_skin_bench: cannot write %s\n", input.c_str());
    return false;
  }
  const char* arguments[] = {"fbxbake", input.c_str()};
  const std::string baseCommand =
      ShellWord(settings.base) + " -q -j 1 " + ShellWord(input) + " >/dev/null 2>&1";
  int status = 0;
  bool sameOutputs = true;
  std::vector<double> loads, walls, cpus, baseWalls;
  for (int rep = 0; rep < settings.reps && status == 0; ++rep) {
    const Seconds load = Time([&] {
      Scene scene;
      FbxError error;
      if (!LoadFbxScene(input, scene, error)) status = 1;
    });
    std::vector<std::optional<std::string>> baseOutputs;
    if (!settings.base.empty()) {
      const Seconds baseRun = Time([&] { status |= std::system(baseCommand.c_str()); });
      baseWalls.push_back(baseRun.wall);
      baseOutputs = Outputs(input);
    }
    const Seconds run = Time([&] {
      status |= RunFbxbake(arguments, ConsoleStreams{null, null, null});
    });
    if (!settings.base.empty()) sameOutputs = sameOutputs && Outputs(input) == baseOutputs;
    loads.push_back(load.wall);
    walls.push_back(run.wall);
    cpus.push_back(run.cpu);
  }
  if (status != 0) {
    std::fprintf(stderr, "shared_skin_bench: %s was not converted\n", input.c_str());
    return false;
  }
  const double budget = kLoadsInBudget * Median(loads) + kFixedBudgetSeconds;
  const bool within = Median(walls) <= budget;
  std::printf(
      "%-31s %4.1fe6 indices, %d meshes (%.2f MB in, %.2f MB out), median of %d: load %.3f s, "
      "conversion %.3f s wall (%.3f s CPU), budget %.3f s: %s\n",
      std::string(NameOf(sharing)).c_str(), static_cast<double>(indices) / 1e6, settings.meshes,
      static_cast<double>(fs::file_size(input)) / 1e6,
      static_cast<double>(OutputBytes(input)) / 1e6, settings.reps, Median(loads), Median(walls),
      Median(cpus), budget, within ? "within" : "OVER BUDGET");
  if (!settings.base.empty()) {
    std::printf("%-31s base %s: conversion %.3f s wall, base / this build %.1f x, %s\n", "",
                settings.base.c_str(), Median(baseWalls), Median(baseWalls) / Median(walls),
                sameOutputs ? "the same outputs" : "OUTPUTS DIFFER");
  }
  if (!settings.keep) {
    const std::string base = input.substr(0, input.size() - 4);
    for (const char* extension : {".fbx", ".smo", ".amo", ".oaf"}) fs::remove(base + extension);
  }
  return within && sameOutputs;
}

}  // namespace
}  // namespace fbxbake::detail::bench

int main(int argc, char** argv) {
  using namespace fbxbake;
  using namespace fbxbake::detail::bench;
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: shared_skin_bench [--indices N,N,...] [--meshes N] [--frames N] "
                 "[--reps N] [--dir DIR] [--keep] [--base PROGRAM]\n");
    return 2;
  }
  std::FILE* null = std::fopen("/dev/null", "r+");
  if (null == nullptr) return 1;
  bool measured = true;
  for (int64_t indices : settings.indices) {
    for (Sharing sharing : {Sharing::OneSkin, Sharing::OneCluster, Sharing::OneClusterBesideOwn}) {
      measured = MeasureLayout(settings, sharing, indices, null) && measured;
      std::fflush(stdout);
    }
  }
  std::fclose(null);
  return measured ? 0 : 1;
}
