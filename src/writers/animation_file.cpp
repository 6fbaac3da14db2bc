// The animation frame file.
#include <algorithm>
#include <limits>
#include <string>

#include "anim/scene_animation.h"
#include "os/os.h"
#include "writers/detail/reported_file.h"
#include "writers/writers.h"

namespace fbxbake {

using namespace detail;
namespace {

// The smallest cluster count among the first skins of the meshes that have one; 0 when none has.
int64_t SmallestClusterCount(const Scene& scene, std::span<const int32_t> meshes) {
  int64_t smallest = std::numeric_limits<int64_t>::max();
  for (int32_t mesh : meshes) {
    const SceneMesh& sceneMesh = scene.meshes[mesh];
    if (sceneMesh.skins.empty()) continue;
    const int64_t count = static_cast<int64_t>(scene.skins[sceneMesh.skins[0]].clusters.size());
    smallest = std::min(smallest, count);
  }
  return smallest == std::numeric_limits<int64_t>::max() ? 0 : smallest;
}

void AppendMatrixLine(TextFile& file, const BoneMatrix& matrix) {
  for (size_t v = 0; v < matrix.size(); ++v) {
    if (v > 0) file.AppendSpace();
    file.AppendFloat(matrix[v]);
  }
  file.EndLine();
}

// Every frame's matrices: per frame, per mesh with a skin, one line per cluster of its skin.
void AppendFrames(TextFile& file, const Scene& scene, std::span<const int32_t> meshes,
                  int64_t frameCount) {
  const SceneAnimation animation = BindSceneAnimation(scene);
  size_t linesPerFrame = 0;
  for (int32_t mesh : meshes) linesPerFrame += animation.clusterBindParts[mesh].size();
  if (linesPerFrame == 0) return;
  FrameTransforms frame;
  std::vector<BoneMatrix> matrices;
  // A write that failed fails the file: the frames after it would be computed for nothing.
  for (int64_t k = 0; k < frameCount && !file.Failed(); ++k) {
    BeginFrame(frame, scene, k * kFrameDuration);
    for (int32_t mesh : meshes) {
      matrices.clear();
      ComputeBoneMatrices(scene, animation, frame, mesh, matrices);
      for (const BoneMatrix& matrix : matrices) AppendMatrixLine(file, matrix);
    }
  }
}

// The fewest bytes the frames can take: every matrix line holds sixteen values of at least one
// character, fifteen spaces and CR LF.
uint64_t FewestFrameBytes(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount) {
  constexpr uint64_t kFewestLineBytes = 16 + 15 + 2;
  uint64_t lines = 0;
  for (int32_t mesh : meshes) {
    const SceneMesh& sceneMesh = scene.meshes[mesh];
    if (!sceneMesh.skins.empty()) lines += scene.skins[sceneMesh.skins[0]].clusters.size();
  }
  if (frameCount <= 0 || lines == 0) return 0;
  const uint64_t frames = static_cast<uint64_t>(frameCount);
  if (lines > UINT64_MAX / kFewestLineBytes / frames) return UINT64_MAX;
  return frames * lines * kFewestLineBytes;
}

// Fails `file` at once when its frames cannot fit in the free space beside it.
void RefuseFramesThatCannotFit(TextFile& file, const Scene& scene, std::span<const int32_t> meshes,
                               int64_t frameCount) {
  const uint64_t needed = FewestFrameBytes(scene, meshes, frameCount);
  uint64_t free = 0;
  if (file.Failed() || needed == 0 || !FreeBytesIn(FolderOf(file.TargetPath()), free) ||
      needed <= free) {
    return;
  }
  file.Fail("its " + std::to_string(frameCount) + " frames need at least " + MegabytesText(needed) +
            ", and its file system has " + MegabytesText(free) + " free");
}

// Writes the whole file into `file`, leaving it uncommitted.
bool WriteFrames(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount,
                 const std::string& path, TextFile& file, Diagnostics& diagnostics) {
  const bool opened = OpenReported(file, path, diagnostics);
  RefuseFramesThatCannotFit(file, scene, meshes, frameCount);
  file.AppendSigned(frameCount);
  file.EndLine();
  file.AppendSigned(SmallestClusterCount(scene, meshes));
  file.EndLine();
  AppendFrames(file, scene, meshes, frameCount);
  return CompleteReported(file, opened, diagnostics);
}

}  // namespace

bool WriteAnimationFrameFile(const Scene& scene, std::span<const int32_t> meshes,
                             int64_t frameCount, const std::string& path, Diagnostics& diagnostics,
                             TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteFrames(scene, meshes, frameCount, path, file, diagnostics);
  });
}

}  // namespace fbxbake
