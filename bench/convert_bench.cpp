// How long a conversion takes, phase by phase, on a large skinned mesh.
//
// Run (Release build recommended):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFBXBAKE_BENCH=ON
//   cmake --build build-bench -j2 --target convert_bench
//   ./build-bench/bench/convert_bench [--columns 1000] [--rows 500] [--bones 100] [--reps 3]
//                                     [--dir /tmp] [--keep]
//
// It writes into a fresh temporary folder a binary FBX (7400, zlib arrays) holding one grid mesh
// of columns x rows quads (1M triangles by default) with normals and texture coordinates per
// corner, a skin of --bones clusters giving every control point four influences, and a take of
// one second that turns ten bones. Then, --reps times, it converts the file step by step and
// prints the median wall and CPU seconds of every phase:
//   read         LoadFbxScene
//   triangulate  every mesh split into triangles
//   extract      corners, positions, normals, UVs and skin influences of the mesh
//   convert      ConvertMesh: the extractions again, plus welding
//   weld         convert - extract
//   write        the static and the skinned mesh file (with MB/s written)
//   animation    the animation frame file
// and the whole program (RunFbxbake) on the same file. Last, it spells the welded vertices'
// floats with FormatFloat and with snprintf("%.16e") and prints both rates and their ratio.
#include <stdio.h>
#include <stdlib.h>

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

#include "driver/driver.h"
#include "fbx/scene.h"
#include "mesh/mesh.h"
#include "support/scene_builder.h"
#include "timing.h"
#include "writers/number_format.h"
#include "writers/writers.h"

namespace {

using namespace fbxbake;
using namespace fbxbake::testing;
using namespace fbxbake::bench;
namespace fs = std::filesystem;

struct Settings {
  int columns = 1000;
  int rows = 500;
  int bones = 100;
  int reps = 3;
  std::string dir;
  bool keep = false;
};

// ---- The scene
// ------------------------------------------------------------------------------------

// Exporters store singles widened to doubles.
double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

SceneBuilder MakeScene(const Settings& s) {
  SceneBuilder b;
  const int points = (s.columns + 1) * (s.rows + 1);
  const double width = 0.01 * s.columns;
  std::vector<int64_t> bones;
  for (int bone = 0; bone < s.bones; ++bone) {
    const double x = width * bone / s.bones;
    bones.push_back(AddNode(b, "bone" + std::to_string(bone), "LimbNode",
                            {PNumbers("Lcl Translation", {x, 0, 0})}));
  }

  MeshSpec mesh;
  mesh.normalMapping = "ByPolygonVertex";
  mesh.uvMapping = "ByPolygonVertex";
  mesh.uvReference = "IndexToDirect";
  std::vector<std::array<double, 3>> pointNormals;
  for (int r = 0; r <= s.rows; ++r) {
    for (int c = 0; c <= s.columns; ++c) {
      const double x = 0.01 * c, y = 0.01 * r, z = 0.05 * std::sin(0.05 * c) * std::cos(0.07 * r);
      mesh.vertices.insert(mesh.vertices.end(), {Single(x), Single(y), Single(z)});
      mesh.uvs.insert(mesh.uvs.end(), {Single(1.0 * c / s.columns), Single(1.0 * r / s.rows)});
      const double nx = -0.0025 * std::cos(0.05 * c) * std::cos(0.07 * r);
      const double ny = 0.0035 * std::sin(0.05 * c) * std::sin(0.07 * r);
      const double length = std::sqrt(nx * nx + ny * ny + 1e-4);
      pointNormals.push_back({Single(nx / length), Single(ny / length), Single(0.01 / length)});
    }
  }
  for (int r = 0; r < s.rows; ++r) {
    for (int c = 0; c < s.columns; ++c) {
      const int a = r * (s.columns + 1) + c, d = a + s.columns + 1;
      const int quad[4] = {a, a + 1, d + 1, d};
      for (int k = 0; k < 4; ++k) {
        mesh.polygons.push_back(k == 3 ? ~quad[k] : quad[k]);
        mesh.uvIndex.push_back(quad[k]);
        const auto& n = pointNormals[quad[k]];
        mesh.normals.insert(mesh.normals.end(), n.begin(), n.end());
      }
    }
  }
  const int64_t node = AddNode(b, "grid", "Mesh");
  const int64_t meshId = AddMesh(b, node, mesh, "grid");
  AddImplementation(b, AddMaterial(b, "material", node), "CGFX");

  // Four influences per point from the bones around its column.
  std::vector<ClusterSpec> clusters(s.bones);
  for (int p = 0; p < points; ++p) {
    const int c = p % (s.columns + 1), r = p / (s.columns + 1);
    const int first = std::min(c * s.bones / (s.columns + 1), s.bones - 4);
    const double base[4] = {0.4, 0.3, 0.2, 0.1};
    for (int k = 0; k < 4; ++k) {
      clusters[first + k].indices.push_back(p);
      clusters[first + k].weights.push_back(Single(base[k] * (1 + 0.1 * std::sin(r + k))));
    }
  }
  const int64_t skin = AddSkin(b, meshId);
  for (int bone = 0; bone < s.bones; ++bone) {
    const double x = width * bone / s.bones;
    clusters[bone].transformLink = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
    clusters[bone].transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, 0, 0, 1};
    AddCluster(b, skin, bones[bone], clusters[bone]);
  }

  const int64_t second = 46186158000;
  const int64_t layer = AddLayer(b, AddStack(b, "Take 001", 0, second));
  for (int bone = 0; bone < s.bones; bone += std::max(1, s.bones / 10)) {
    CurveSpec curve;
    curve.times = {0, second / 2, second};
    curve.values = {0, 30, 0};
    AddCurve(b, AddCurveNode(b, layer, bones[bone], "Lcl Rotation"), "d|Z", curve);
  }
  AddTake(b, "Take 001", 0, second);
  return b;
}

struct Phase {
  std::string name;
  std::vector<double> wall{}, cpu{};
  void Add(Seconds s) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
  }
};

// ---- The run
// ----------------------------------------------------------------------------------------

bool ParseSettings(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--columns" && hasValue) {
      s.columns = std::atoi(argv[++i]);
    } else if (arg == "--rows" && hasValue) {
      s.rows = std::atoi(argv[++i]);
    } else if (arg == "--bones" && hasValue) {
      s.bones = std::atoi(argv[++i]);
    } else if (arg == "--reps" && hasValue) {
      s.reps = std::atoi(argv[++i]);
    } else if (arg == "--dir" && hasValue) {
      s.dir = argv[++i];
    } else if (arg == "--keep") {
      s.keep = true;
    } else {
      return false;
    }
  }
  return s.columns > 0 && s.rows > 0 && s.bones >= 4 && s.reps > 0;
}

void PrintFormatterRates(const ConvertedMesh& mesh) {
  std::vector<float> values;
  for (const MeshVertex& v : mesh.vertices) {
    values.insert(values.end(), v.position.begin(), v.position.end());
    values.insert(values.end(), v.normal.begin(), v.normal.end());
    values.insert(values.end(), v.uv.begin(), v.uv.end());
    values.insert(values.end(), v.weights.begin(), v.weights.end());
  }
  size_t characters = 0;
  char buffer[64];
  const Seconds ours = Time([&] {
    for (float value : values) characters += FormatFloat(value, buffer);
  });
  const Seconds printf16 = Time([&] {
    for (float value : values) {
      characters += static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.16e", value));
    }
  });
  const double count = static_cast<double>(values.size());
  std::printf("\nnumber formatting, %zu values of the welded vertices (CPU time):\n",
              values.size());
  std::printf("  FormatFloat          %8.1f M values/s\n", count / ours.cpu / 1e6);
  std::printf("  snprintf(\"%%.16e\")    %8.1f M values/s\n", count / printf16.cpu / 1e6);
  std::printf("  ratio                %8.2f x  (%zu characters)\n", printf16.cpu / ours.cpu,
              characters);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: convert_bench [--columns N] [--rows N] [--bones N>=4] [--reps N] "
                 "[--dir DIR] [--keep]\n");
    return 2;
  }
  const fs::path base = settings.dir.empty() ? fs::temp_directory_path() : fs::path(settings.dir);
  std::string pattern = (base / "convert_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "convert_bench: cannot make a folder in %s\n", base.c_str());
    return 1;
  }
  const fs::path folder = pattern;
  const std::string input = (folder / "grid.fbx").string();

  std::printf("generating %d x %d quads (%lld triangles), %d bones ...\n", settings.columns,
              settings.rows, 2LL * settings.columns * settings.rows, settings.bones);
  if (!WriteFile(input, WriteBinaryScene(MakeScene(settings)))) {
    std::fprintf(stderr, "convert_bench: cannot write %s\n", input.c_str());
    return 1;
  }
  const double inputMb = static_cast<double>(fs::file_size(input)) / 1e6;

  Phase read{"read"}, triangulate{"triangulate"}, extract{"extract"}, convert{"convert"},
      weld{"weld"}, write{"write .smo+.amo"}, animation{"write .oaf"}, whole{"whole run"};
  double writtenMb = 0;
  size_t vertexCount = 0, cornerCount = 0;
  ConvertedMesh lastMesh;
  for (int rep = 0; rep < settings.reps; ++rep) {
    Scene scene;
    FbxError error;
    bool loaded = false;
    read.Add(Time([&] { loaded = LoadFbxScene(input, scene, error); }));
    if (!loaded || scene.meshes.size() != 1) {
      std::fprintf(stderr, "convert_bench: %s\n", error.message.c_str());
      return 1;
    }
    triangulate.Add(Time([&] {
      for (SceneMesh& mesh : scene.meshes) TriangulateMesh(mesh.mesh);
    }));
    Diagnostics diagnostics;
    const Seconds extracted = Time([&] {
      const Mesh& mesh = scene.meshes[0].mesh;
      const std::vector<int32_t> corners = ExtractCorners(mesh);
      const auto positions = ExtractPositions(mesh, corners);
      const auto normals = ExtractNormals(mesh, corners, diagnostics);
      const auto uvs = ExtractUVs(mesh, corners, diagnostics);
      const auto influences = ExtractSkinInfluences(scene, 0, corners, diagnostics);
      cornerCount = corners.size();
    });
    extract.Add(extracted);
    std::vector<ConvertedMesh> meshes;
    const Seconds converted = Time([&] { meshes.push_back(ConvertMesh(scene, 0, diagnostics)); });
    convert.Add(converted);
    weld.Add({converted.wall - extracted.wall, converted.cpu - extracted.cpu});
    const std::string smo = (folder / "grid.smo").string(), amo = (folder / "grid.amo").string();
    write.Add(Time([&] {
      WriteStaticMeshFile(meshes, smo, diagnostics);
      WriteSkinnedMeshFile(meshes, amo, diagnostics);
    }));
    animation.Add(Time([&] {
      WriteAnimationFrameFile(scene, meshes, 60, (folder / "grid.oaf").string(), diagnostics);
    }));
    writtenMb = static_cast<double>(fs::file_size(smo) + fs::file_size(amo)) / 1e6;
    vertexCount = meshes[0].vertices.size();
    lastMesh = std::move(meshes[0]);
  }
  for (int rep = 0; rep < settings.reps; ++rep) {
    FILE* devNull = std::fopen("/dev/null", "r+");
    const char* arguments[] = {"fbxbake", input.c_str()};
    whole.Add(Time([&] { RunFbxbake(arguments, {devNull, devNull, devNull}); }));
    std::fclose(devNull);
  }

  std::printf("input %.1f MB: %zu corners welded into %zu vertices; %.1f MB of mesh files\n",
              inputMb, cornerCount, vertexCount, writtenMb);
  std::printf("\nmedian of %d runs        wall s     CPU s\n", settings.reps);
  double sum = 0;
  for (const Phase* phase : {&read, &triangulate, &extract, &convert, &weld, &write, &animation}) {
    std::printf("  %-18s %9.3f %9.3f\n", phase->name.c_str(), Median(phase->wall),
                Median(phase->cpu));
  }
  for (const Phase* phase : {&read, &triangulate, &convert, &write, &animation}) {
    sum += Median(phase->wall);
  }
  std::printf("  %-18s %9.3f\n", "sum of the phases", sum);
  std::printf("  %-18s %9.3f %9.3f\n", whole.name.c_str(), Median(whole.wall), Median(whole.cpu));
  std::printf("\nread   %8.1f MB/s of input (wall)\n", inputMb / Median(read.wall));
  std::printf("write  %8.1f MB/s of mesh files (wall), %.1f MB/s per CPU second\n",
              writtenMb / Median(write.wall), writtenMb / Median(write.cpu));
  PrintFormatterRates(lastMesh);

  if (settings.keep) {
    std::printf("\nfiles kept in %s\n", folder.c_str());
  } else {
    fs::remove_all(folder);
  }
  return 0;
}
