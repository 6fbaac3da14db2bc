// How long loading a large scene takes next to reading the same file through the container alone.
//
// Run (Release build recommended):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFBXBAKE_BENCH=ON
//   cmake --build build-bench -j2 --target load_scene_bench
//   ./build-bench/bench/load_scene_bench [--triangles 1000000] [--bones 100] [--frames 1000]
//                                        [--reps 5] [--ascii] [--dir /tmp] [--keep]
//
// It builds a skinned, animated scene (a grid mesh of about --triangles triangles with normals per
// corner and indexed UVs, a chain of --bones bones each influencing a band of the grid, and three
// rotation curves per bone with a key per frame), writes it as a binary FBX 7500 file (and, with
// --ascii, as an ASCII one) and prints median wall and CPU seconds over --reps repetitions of:
//   - the container read: OpenFbxFile, OpenMainSection, every block entered, every value read;
//   - LoadFbxScene on the same file;
// and the ratio of the two in CPU time, which should stay near 1.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fbx/records.h"
#include "fbx/scene.h"
#include "support/scene_builder.h"
#include "timing.h"

namespace {

using namespace fbxbake;
using namespace fbxbake::testing;
using namespace fbxbake::bench;

struct Settings {
  int64_t triangles = 1000000;
  int bones = 100;
  int frames = 1000;
  int reps = 5;
  bool ascii = false;
  std::string dir;
  bool keep = false;
};

// ---- The scene ----------------------------------------------------------------------------------

// Doubles that came from singles, as exporters write them.
double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

MeshSpec GridMesh(int side) {
  MeshSpec spec;
  int points = side + 1;
  for (int y = 0; y < points; ++y) {
    for (int x = 0; x < points; ++x) {
      spec.vertices.insert(spec.vertices.end(), {Single(x * 0.01), Single(y * 0.01),
                                                 Single(0.05 * std::sin(x * 0.1 + y * 0.07))});
      spec.uvs.insert(spec.uvs.end(), {Single(x / double(side)), Single(y / double(side))});
    }
  }
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      int64_t a = int64_t{y} * points + x, b = a + 1, c = a + points + 1, d = a + points;
      for (int64_t corner : {a, b, c, a, c, d}) {
        spec.uvIndex.push_back(corner);
        double tilt = Single(0.1 * std::cos(static_cast<double>(corner) * 0.001));
        spec.normals.insert(spec.normals.end(), {tilt, Single(-tilt), Single(1.0)});
      }
      spec.polygons.insert(spec.polygons.end(), {a, b, ~c, a, c, ~d});
    }
  }
  spec.normalMapping = "ByPolygonVertex";
  return spec;
}

SceneBuilder LargeScene(const Settings& settings) {
  SceneBuilder b;
  int side =
      std::max(1, static_cast<int>(std::sqrt(static_cast<double>(settings.triangles) / 2.0)));
  int points = side + 1;
  std::vector<int64_t> bones;
  int64_t parent = 0;
  for (int i = 0; i < settings.bones; ++i) {
    parent = AddNode(b, "bone" + std::to_string(i), "LimbNode",
                     {PNumbers("Lcl Translation", {0, 1.0 / settings.bones, 0})}, parent);
    bones.push_back(parent);
  }
  int64_t body = AddNode(b, "body", "Mesh");
  int64_t mesh = AddMesh(b, body, GridMesh(side));
  AddMaterial(b, "material", body);
  int64_t skin = AddSkin(b, mesh);
  // Bone i moves the rows of its band fully and the next band's first rows by half.
  for (int i = 0; i < settings.bones; ++i) {
    ClusterSpec cluster;
    int first = i * points / settings.bones, last = (i + 1) * points / settings.bones;
    for (int y = first; y < std::min(points, last + 2); ++y) {
      for (int x = 0; x < points; ++x) {
        cluster.indices.push_back(int64_t{y} * points + x);
        cluster.weights.push_back(y < last ? 1.0 : 0.5);
      }
    }
    cluster.transformLink[13] = static_cast<double>(i) / settings.bones;
    AddCluster(b, skin, bones[i], cluster);
  }
  int64_t frame = kTimeUnitsPerSecond / 60;
  int64_t stack = AddStack(b, "Take 001", 0, settings.frames * frame);
  int64_t layer = AddLayer(b, stack);
  for (int i = 0; i < settings.bones; ++i) {
    int64_t curveNode = AddCurveNode(b, layer, bones[i], "Lcl Rotation");
    for (const char* channel : {"d|X", "d|Y", "d|Z"}) {
      CurveSpec curve;
      for (int f = 0; f < settings.frames; ++f) {
        curve.times.push_back(f * frame);
        curve.values.push_back(Single(10 * std::sin(f * 0.05 + i + channel[2])));
      }
      AddCurve(b, curveNode, channel, curve);
    }
  }
  AddTake(b, "Take 001", 0, settings.frames * frame);
  return b;
}

// ---- The container read -------------------------------------------------------------------------

// Reads every value of the innermost block once, the way a reader that wants everything would.
uint64_t ReadBlock(FbxReader& reader) {
  uint64_t digest = 0;
  FbxError error;
  WalkRecords(reader, error, [&](std::string_view, int) {
    while (ValuesLeft(reader) > 0) {
      switch (ValueTypeCode(reader)) {
        case 'd':
          digest += ReadDoubleArray(reader).size();
          break;
        case 'f':
          digest += ReadFloatArray(reader).size();
          break;
        case 'i':
          digest += ReadInt32Array(reader).size();
          break;
        case 'l':
          digest += ReadInt64Array(reader).size();
          break;
        case 'b':
        case 'c':
          digest += ReadByteArray(reader).size();
          break;
        case 'a':
          digest += ReadDoubleArray(reader).size();
          break;
        case 'S':
        case 'R':
          digest += ReadText(reader).size();
          break;
        default:
          digest += static_cast<uint64_t>(ReadInt64(reader));
          break;
      }
    }
    return true;
  });
  return digest;
}

uint64_t ContainerRead(const std::string& path) {
  FbxReader reader;
  FbxError error;
  if (!OpenFbxFile(path, reader, error) || !OpenMainSection(reader, error)) {
    std::fprintf(stderr, "container read failed: %s\n", error.message.c_str());
    std::exit(1);
  }
  return ReadBlock(reader);
}

void LoadScene(const std::string& path) {
  Scene scene;
  FbxError error;
  if (!LoadFbxScene(path, scene, error)) {
    std::fprintf(stderr, "scene load failed: %s\n", error.message.c_str());
    std::exit(1);
  }
  if (scene.meshes.size() != 1) std::exit(1);
}

void Report(const char* what, const std::string& path, int reps) {
  std::printf("%s file: %.1f MB\n", what,
              static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  uint64_t digest = 0;
  Seconds container = TimeMedian(reps, [&] { digest += ContainerRead(path); });
  Seconds scene = TimeMedian(reps, [&] { LoadScene(path); });
  std::printf("  %-18s %9s %9s\n", "", "wall s", "cpu s");
  std::printf("  %-18s %9.3f %9.3f\n", "container read", container.wall, container.cpu);
  std::printf("  %-18s %9.3f %9.3f\n", "LoadFbxScene", scene.wall, scene.cpu);
  std::printf("  scene / container: %.2fx (cpu)   [digest %llu]\n\n", scene.cpu / container.cpu,
              static_cast<unsigned long long>(digest % 1000));
}

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--triangles")
      settings.triangles = std::stoll(next());
    else if (arg == "--bones")
      settings.bones = std::max(1, std::stoi(next()));
    else if (arg == "--frames")
      settings.frames = std::max(1, std::stoi(next()));
    else if (arg == "--reps")
      settings.reps = std::max(1, std::stoi(next()));
    else if (arg == "--ascii")
      settings.ascii = true;
    else if (arg == "--dir")
      settings.dir = next();
    else if (arg == "--keep")
      settings.keep = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      std::exit(2);
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings = ParseSettings(argc, argv);
  std::filesystem::path base = settings.dir.empty() ? std::filesystem::temp_directory_path()
                                                    : std::filesystem::path(settings.dir);
  std::filesystem::path folder = base / ("load_scene_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  std::printf("scene: %lld triangles, %d bones, %d frames of keys on 3 channels per bone\n",
              static_cast<long long>(settings.triangles), settings.bones, settings.frames);
  SceneBuilder scene = LargeScene(settings);
  std::string binary = (folder / "scene_binary.fbx").string();
  if (!WriteFile(binary, WriteBinaryScene(scene, 7500))) return 1;
  Report("binary", binary, settings.reps);
  if (settings.ascii) {
    std::string ascii = (folder / "scene_ascii.fbx").string();
    if (!WriteFile(ascii, WriteAsciiScene(scene, 7500))) return 1;
    Report("ascii", ascii, settings.reps);
  }
  if (!settings.keep) std::filesystem::remove_all(folder);
  return 0;
}
