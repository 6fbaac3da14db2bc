// Baking the skeleton: how fast frames are evaluated, how fast the animation frame file is spelled
// and written, and how one whole WriteAnimationFrameFile run divides between the two.
//
// Run (Release build recommended):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFBXBAKE_BENCH=ON
//   cmake --build build-bench -j2 --target bake_bench
//   ./build-bench/bench/bake_bench [--bones 100] [--seconds 60] [--meshes 4] [--clusters 50]
//                                  [--reps 3] [--dir /tmp]
//
// The scene, generated and read back through the FBX reader: a tree of --bones joints (joint i
// under joint (i - 1) / 2, each with a joint orient), every joint's rotation driven by three
// curves of cubic automatic keys four times a second, a take of --seconds seconds, and --meshes
// meshes each skinned to --clusters of the joints. Three timings, medians of --reps runs, wall and
// CPU seconds, rates per CPU second (MB = 10^6 bytes):
//   - evaluation: every frame's bone matrices of every mesh, nothing written;
//   - spelling and writing: the same matrices, computed beforehand, written through TextFile;
//   - the whole WriteAnimationFrameFile call, with the share of its time the evaluation explains.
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

#include "anim/anim.h"
#include "convert/convert.h"
#include "fbx/scene/scene.h"
#include "support/scene_builder.h"
#include "timing.h"
#include "writers/text_file.h"
#include "writers/writers.h"

namespace {

using namespace fbxbake::detail;
using namespace fbxbake::detail::testing;
using namespace fbxbake::detail::bench;

struct Settings {
  int bones = 100;
  int seconds = 60;
  int meshes = 4;
  int clusters = 50;
  int reps = 3;
  std::string dir;
};

// ---- The scene --------------------------------------------------------------------------------

std::vector<uint8_t> SkeletonScene(const Settings& s) {
  SceneBuilder b;
  const int64_t take = s.seconds * kTimeUnitsPerSecond;
  const int64_t layer = AddLayer(b, AddStack(b, "Take 001", 0, take));
  AddTake(b, "Take 001", 0, take);

  std::vector<int64_t> bones;
  std::vector<int64_t> keyTimes;
  for (int64_t t = 0; t <= take; t += kTimeUnitsPerSecond / 4) keyTimes.push_back(t);
  for (int i = 0; i < s.bones; ++i) {
    const int64_t parent = i == 0 ? 0 : bones[(i - 1) / 2];
    bones.push_back(AddNode(
        b, "joint" + std::to_string(i), "LimbNode",
        {PNumbers("Lcl Translation", {0.1 * (i % 3), 1, 0}),
         PNumbers("PreRotation", {0, 0, 5.0 * (i % 7)}, "Vector3D", ""),
         P("RotationActive", "bool", "", "", {I32(1)}), P("InheritType", "enum", "", "", {I32(1)})},
        parent));
    const int64_t curveNode = AddCurveNode(b, layer, bones.back(), "Lcl Rotation");
    for (int axis = 0; axis < 3; ++axis) {
      CurveSpec curve;
      curve.times = keyTimes;
      for (size_t k = 0; k < keyTimes.size(); ++k) {
        curve.values.push_back(40 * std::sin(0.37 * static_cast<double>(k) + i + 2.1 * axis));
      }
      AddCurve(b, curveNode, axis == 0 ? "d|X" : axis == 1 ? "d|Y" : "d|Z", curve);
    }
  }

  const MeshSpec triangle = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, -3}};
  for (int m = 0; m < s.meshes; ++m) {
    const int64_t node = AddNode(b, "body" + std::to_string(m), "Mesh");
    const int64_t skin = AddSkin(b, AddMesh(b, node, triangle));
    for (int c = 0; c < s.clusters; ++c) {
      const int bone = (m * s.bones / std::max(s.meshes, 1) + c) % s.bones;
      ClusterSpec cluster{.indices = {0, 1, 2}, .weights = {1, 1, 1}};
      cluster.transformLink[13] = bone;  // the joint's height at bind time, roughly
      AddCluster(b, skin, bones[bone], cluster);
    }
  }
  return WriteBinaryScene(b);
}

bool ParseSettings(int argc, char** argv, Settings& s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--bones") {
      s.bones = std::max(1, std::atoi(value));
    } else if (option == "--seconds") {
      s.seconds = std::max(1, std::atoi(value));
    } else if (option == "--meshes") {
      s.meshes = std::max(1, std::atoi(value));
    } else if (option == "--clusters") {
      s.clusters = std::max(1, std::atoi(value));
    } else if (option == "--reps") {
      s.reps = std::max(1, std::atoi(value));
    } else if (option == "--dir") {
      s.dir = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  if (!ParseSettings(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: bake_bench [--bones N] [--seconds N] [--meshes N] [--clusters N] "
                 "[--reps N] [--dir DIR]\n");
    return 2;
  }
  std::string pattern =
      ((s.dir.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(s.dir)) /
       "bake_bench.XXXXXX")
          .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a folder like %s\n", pattern.c_str());
    return 1;
  }
  const std::filesystem::path folder = pattern;

  Scene scene;
  FbxError error;
  if (!LoadFbxSceneBytes(SkeletonScene(s), "bench.fbx", scene, error)) {
    std::fprintf(stderr, "the generated scene does not load: %s\n", error.message.c_str());
    return 1;
  }
  std::vector<int32_t> meshes(scene.meshes.size());
  for (size_t m = 0; m < meshes.size(); ++m) meshes[m] = static_cast<int32_t>(m);
  const TakeInfo* take = TakeAt(scene, 0);
  const int64_t frames = take == nullptr ? 0 : take->localStop / kFrameDuration;
  const size_t matricesPerFrame = static_cast<size_t>(s.meshes) * static_cast<size_t>(s.clusters);

  // Evaluation alone; the matrices of the last run are kept for the writing run.
  std::vector<BoneMatrix> all;
  const Seconds evaluation = TimeMedian(s.reps, [&] {
    all.clear();
    all.reserve(static_cast<size_t>(frames) * matricesPerFrame);
    const SceneAnimation animation = BindSceneAnimation(scene);
    FrameTransforms frame;
    for (int64_t k = 0; k < frames; ++k) {
      BeginFrame(frame, scene, k * kFrameDuration);
      for (int32_t mesh : meshes) ComputeBoneMatrices(scene, animation, frame, mesh, all);
    }
  });

  // Spelling and writing alone, the same lines as the writer's.
  const std::string spelledPath = (folder / "spelled.oaf").string();
  const Seconds writing = TimeMedian(s.reps, [&] {
    TextFile file;
    file.Open(spelledPath);
    file.AppendSigned(frames);
    file.EndLine();
    file.AppendSigned(s.clusters);
    file.EndLine();
    for (const BoneMatrix& matrix : all) {
      for (size_t v = 0; v < matrix.size(); ++v) {
        if (v > 0) file.AppendSpace();
        file.AppendFloat(matrix[v]);
      }
      file.EndLine();
    }
    if (!file.Finish()) std::fprintf(stderr, "writing %s failed\n", spelledPath.c_str());
  });

  // The writer itself.
  const std::string wholePath = (folder / "whole.oaf").string();
  const Seconds whole = TimeMedian(s.reps, [&] {
    Diagnostics diagnostics;
    if (!WriteAnimationFrameFile(FramesOf(scene, meshes, frames), wholePath, diagnostics)) {
      std::fprintf(stderr, "writing %s failed\n", wholePath.c_str());
    }
  });

  const double mb = static_cast<double>(std::filesystem::file_size(wholePath)) / 1e6;
  const bool same =
      std::filesystem::file_size(wholePath) == std::filesystem::file_size(spelledPath);
  const double matrices = static_cast<double>(all.size());
  std::printf(
      "scene: %d bones, %lld frames, %d meshes x %d clusters, %.0f bone matrices, "
      ".oaf %.1f MB%s\n",
      s.bones, static_cast<long long>(frames), s.meshes, s.clusters, matrices, mb,
      same ? "" : " (the spelled file differs in size!)");
  std::printf("evaluation          %7.3f s wall %7.3f s CPU  %8.0f frames/s  %6.2f M matrices/s\n",
              evaluation.wall, evaluation.cpu, static_cast<double>(frames) / evaluation.cpu,
              matrices / evaluation.cpu / 1e6);
  std::printf("spelling + writing  %7.3f s wall %7.3f s CPU  %8.1f MB/s\n", writing.wall,
              writing.cpu, mb / writing.cpu);
  std::printf("whole writer        %7.3f s wall %7.3f s CPU  %8.1f MB/s  %8.0f frames/s\n",
              whole.wall, whole.cpu, mb / whole.cpu, static_cast<double>(frames) / whole.cpu);
  std::printf(
      "share of the whole (CPU): evaluation %.0f%%, spelling and writing %.0f%% "
      "(separate runs: %.0f%% / %.0f%%)\n",
      100 * evaluation.cpu / whole.cpu, 100 * (whole.cpu - evaluation.cpu) / whole.cpu,
      100 * evaluation.cpu / (evaluation.cpu + writing.cpu),
      100 * writing.cpu / (evaluation.cpu + writing.cpu));
  std::filesystem::remove_all(folder);
  return 0;
}
