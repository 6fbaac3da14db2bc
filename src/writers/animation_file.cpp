// The animation frame file.
#include <algorithm>
#include <limits>

#include "anim/scene_animation.h"
#include "writers/reported_file.h"
#include "writers/writers.h"

namespace fbxbake {
namespace {

// The smallest cluster count among the first skins of the meshes that have one; 0 when none has.
int64_t SmallestClusterCount(const Scene& scene, std::span<const ConvertedMesh> meshes) {
  int64_t smallest = std::numeric_limits<int64_t>::max();
  for (const ConvertedMesh& mesh : meshes) {
    const SceneMesh& sceneMesh = scene.meshes[mesh.sourceMesh];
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
void AppendFrames(TextFile& file, const Scene& scene, std::span<const ConvertedMesh> meshes,
                  int64_t frameCount) {
  const SceneAnimation animation = BindSceneAnimation(scene);
  size_t linesPerFrame = 0;
  for (const ConvertedMesh& mesh : meshes) {
    linesPerFrame += animation.clusterBindParts[mesh.sourceMesh].size();
  }
  if (linesPerFrame == 0) return;
  FrameTransforms frame;
  std::vector<BoneMatrix> matrices;
  for (int64_t k = 0; k < frameCount; ++k) {
    BeginFrame(frame, scene, k * kFrameDuration);
    for (const ConvertedMesh& mesh : meshes) {
      matrices.clear();
      ComputeBoneMatrices(scene, animation, frame, mesh.sourceMesh, matrices);
      for (const BoneMatrix& matrix : matrices) AppendMatrixLine(file, matrix);
    }
  }
}

}  // namespace

bool WriteAnimationFrameFile(const Scene& scene, std::span<const ConvertedMesh> meshes,
                             int64_t frameCount, const std::string& path,
                             Diagnostics& diagnostics) {
  TextFile file;
  const bool opened = OpenReported(file, path, diagnostics);
  file.AppendSigned(frameCount);
  file.EndLine();
  file.AppendSigned(SmallestClusterCount(scene, meshes));
  file.EndLine();
  AppendFrames(file, scene, meshes, frameCount);
  return FinishReported(file, opened, diagnostics);
}

}  // namespace fbxbake
