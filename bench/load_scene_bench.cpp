// How long loading a large scene takes next to reading the same file through the container alone,
// and next to loading the same scene written as a version-6 file.
//
// Run (Release build recommended):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFBXBAKE_BENCH=ON
//   cmake --build build-bench -j2 --target load_scene_bench
//   ./build-bench/bench/load_scene_bench [--triangles 1000000] [--bones 100] [--frames 1000]
//                                        [--reps 5] [--ascii] [--dir /tmp] [--keep]
//
// It builds a skinned, animated scene (a grid mesh of about --triangles triangles with normals per
// corner and indexed UVs, a chain of --bones bones each influencing a band of the grid, and three
// rotation curves per bone with a key per frame), writes it as a binary FBX 7500 file and as its
// version-6 twin (6100: the mesh in its model, number lists one value per number, the keys in the
// take's channels), and, with --ascii, both as ASCII files too. For each container it prints the
// median wall and CPU seconds over --reps repetitions, run side by side, and the peak heap that one
// run allocates, of:
//   - the container read of the version-7 file: every block entered, every value read;
//   - LoadFbxScene on the version-7 file;
//   - LoadFbxScene on the version-6 file;
// then the ratios scene / container (which should stay near 1) and version 6 / version 7.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "fbx/records/records.h"
#include "fbx/scene/scene.h"
#include "support/scene_builder.h"
#include "timing.h"

namespace {

using namespace fbxbake::detail;
using namespace fbxbake::detail::testing;
using namespace fbxbake::detail::bench;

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

// The scene as a version-7 file and as its version-6 twin: the same nodes, mesh, skin and keys.
struct LargeScenes {
  SceneBuilder version7;
  SceneBuilder6 version6;
};

LargeScenes BuildLargeScenes(const Settings& settings) {
  LargeScenes scenes;
  SceneBuilder& b = scenes.version7;
  SceneBuilder6& b6 = scenes.version6;
  int side =
      std::max(1, static_cast<int>(std::sqrt(static_cast<double>(settings.triangles) / 2.0)));
  int points = side + 1;
  std::vector<int64_t> bones;
  std::vector<std::string> bones6;
  int64_t parent = 0;
  std::string parent6 = "Model::Scene";
  for (int i = 0; i < settings.bones; ++i) {
    const std::string name = "bone" + std::to_string(i);
    const std::vector<double> translation = {0, 1.0 / settings.bones, 0};
    parent = AddNode(b, name, "LimbNode", {PNumbers("Lcl Translation", translation)}, parent);
    parent6 =
        AddNode(b6, name, "LimbNode", {Property60Numbers("Lcl Translation", translation)}, parent6);
    bones.push_back(parent);
    bones6.push_back(parent6);
  }
  const MeshSpec grid = GridMesh(side);
  int64_t body = AddNode(b, "body", "Mesh");
  int64_t mesh = AddMesh(b, body, grid);
  AddMaterial(b, "material", body);
  int64_t skin = AddSkin(b, mesh);
  const std::string body6 = AddNode(b6, "body", "Mesh");
  AddMesh(b6, body6, grid);
  AddMaterial(b6, "material", body6);
  const std::string skin6 = AddSkin(b6, body6);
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
    AddCluster(b6, skin6, bones6[i], cluster);
  }
  int64_t frame = kTimeUnitsPerSecond / 60;
  int64_t stack = AddStack(b, "Take 001", 0, settings.frames * frame);
  int64_t layer = AddLayer(b, stack);
  AddTake(b, "Take 001", 0, settings.frames * frame);
  const size_t take6 = AddTake(b6, "Take 001", 0, settings.frames * frame);
  for (int i = 0; i < settings.bones; ++i) {
    int64_t curveNode = AddCurveNode(b, layer, bones[i], "Lcl Rotation");
    for (const char* channel : {"d|X", "d|Y", "d|Z"}) {
      CurveSpec curve;
      ChannelSpec channel6;
      for (int f = 0; f < settings.frames; ++f) {
        curve.times.push_back(f * frame);
        curve.values.push_back(Single(10 * std::sin(f * 0.05 + i + channel[2])));
        char key[64];
        std::snprintf(key, sizeof key, "%lld,%.9g,U,a,n", static_cast<long long>(f * frame),
                      curve.values.back());
        channel6.keys.emplace_back(key);
      }
      AddCurve(b, curveNode, channel, curve);
      AddChannel(b6, take6, bones6[i], "R", std::string(1, channel[2]), channel6);
    }
  }
  return scenes;
}

// ---- Heap in use --------------------------------------------------------------------------------

// Every allocation of the program goes through these, so a load's peak heap can be read.
size_t heapInUse = 0;
size_t heapPeak = 0;

void* Allocate(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  heapInUse += malloc_usable_size(block);
  heapPeak = std::max(heapPeak, heapInUse);
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  heapInUse -= malloc_usable_size(block);
  std::free(block);
}

// ---- Timing -------------------------------------------------------------------------------------

struct Timing {
  Seconds seconds;  // medians
  size_t heap = 0;  // the peak heap of one run, above what was in use before it
};

// Runs every function once per repetition, one after the other, so that a slow spell of the
// shared machine falls on all of them; medians per function.
std::vector<Timing> MeasureSideBySide(int reps, const std::vector<std::function<void()>>& runs) {
  std::vector<std::vector<double>> walls(runs.size()), cpus(runs.size());
  std::vector<Timing> timings(runs.size());
  for (int i = 0; i < std::max(reps, 1); ++i) {
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t heapBefore = heapInUse;
      heapPeak = heapInUse;
      const Seconds run = Time(runs[r]);
      walls[r].push_back(run.wall);
      cpus[r].push_back(run.cpu);
      timings[r].heap = std::max(timings[r].heap, heapPeak - heapBefore);
    }
  }
  for (size_t r = 0; r < runs.size(); ++r) timings[r].seconds = {Median(walls[r]), Median(cpus[r])};
  return timings;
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

double Megabytes(uint64_t bytes) { return static_cast<double>(bytes) / 1e6; }

void Report(const char* what, const std::string& version7, const std::string& version6, int reps) {
  std::printf("%s files: version 7 %.1f MB, version 6 %.1f MB\n", what,
              Megabytes(std::filesystem::file_size(version7)),
              Megabytes(std::filesystem::file_size(version6)));
  uint64_t digest = 0;
  const std::vector<Timing> t =
      MeasureSideBySide(reps, {[&] { digest += ContainerRead(version7); },
                               [&] { LoadScene(version7); }, [&] { LoadScene(version6); }});
  const char* names[] = {"container read 7", "LoadFbxScene 7", "LoadFbxScene 6"};
  std::printf("  %-18s %9s %9s %12s\n", "", "wall s", "cpu s", "peak heap MB");
  for (size_t i = 0; i < t.size(); ++i) {
    std::printf("  %-18s %9.3f %9.3f %12.1f\n", names[i], t[i].seconds.wall, t[i].seconds.cpu,
                Megabytes(t[i].heap));
  }
  std::printf(
      "  scene / container: %.2fx (cpu)   version 6 / version 7: %.2fx (cpu), %.2fx (heap)"
      "   [digest %llu]\n\n",
      t[1].seconds.cpu / t[0].seconds.cpu, t[2].seconds.cpu / t[1].seconds.cpu,
      static_cast<double>(t[2].heap) / static_cast<double>(t[1].heap),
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
  const LargeScenes scenes = BuildLargeScenes(settings);
  for (const bool ascii : {false, true}) {
    if (ascii && !settings.ascii) break;
    const char* container = ascii ? "ascii" : "binary";
    const std::string version7 =
        (folder / (std::string("scene_") + container + "_7500.fbx")).string();
    const std::string version6 =
        (folder / (std::string("scene_") + container + "_6100.fbx")).string();
    const bool written = ascii ? WriteFile(version7, WriteAsciiScene(scenes.version7, 7500)) &&
                                     WriteFile(version6, WriteAsciiScene(scenes.version6, 6100))
                               : WriteFile(version7, WriteBinaryScene(scenes.version7, 7500)) &&
                                     WriteFile(version6, WriteBinaryScene(scenes.version6, 6100));
    if (!written) return 1;
    Report(container, version7, version6, settings.reps);
  }
  if (!settings.keep) std::filesystem::remove_all(folder);
  return 0;
}

// Every allocation of the program is counted (see Allocate).
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
