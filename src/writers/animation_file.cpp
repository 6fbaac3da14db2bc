// The animation frame file.
#include <algorithm>
#include <limits>

#include "writers/text_file.h"
#include "writers/writers.h"

namespace fbxbake {
namespace {

constexpr std::string_view kWriteErrorDiagnostic = "ファイル出力にエラーが発生しました";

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

}  // namespace

bool WriteAnimationFrameFile(const Scene& scene, std::span<const ConvertedMesh> meshes,
                             int64_t frameCount, const std::string& path,
                             Diagnostics& diagnostics) {
  TextFile file;
  const bool opened = file.Open(path);
  if (!opened) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  file.AppendSigned(frameCount);
  file.EndLine();
  file.AppendSigned(SmallestClusterCount(scene, meshes));
  file.EndLine();
  const bool written = file.Finish();
  if (opened && !written) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return written;
}

}  // namespace fbxbake
