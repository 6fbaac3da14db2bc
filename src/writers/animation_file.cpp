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
  // A write that failed fails the file: the frames after it would be computed for nothing.
  if (file.Failed()) return;
  ComputeFrames(scene, meshes, frameCount, [&file](std::span<const BoneMatrix> matrices) {
    for (const BoneMatrix& matrix : matrices) AppendMatrixLine(file, matrix);
    return !file.Failed();
  });
}

// The fewest bytes `lines` matrix lines a frame can take: sixteen values of at least one
// character, fifteen spaces and CR LF each.
uint64_t FewestFrameBytes(uint64_t lines, int64_t frameCount) {
  constexpr uint64_t kFewestLineBytes = 16 + 15 + 2;
  if (frameCount <= 0 || lines == 0) return 0;
  const uint64_t frames = static_cast<uint64_t>(frameCount);
  if (lines > UINT64_MAX / kFewestLineBytes / frames) return UINT64_MAX;
  return frames * lines * kFewestLineBytes;
}

// Fails `file` at once when its frames, of `lines` matrices each, cannot fit in the free space
// beside it.
void RefuseFramesThatCannotFit(TextFile& file, uint64_t lines, int64_t frameCount) {
  const uint64_t needed = FewestFrameBytes(lines, frameCount);
  uint64_t free = 0;
  if (file.Failed() || needed == 0 || !FreeBytesIn(FolderOf(file.TargetPath()), free) ||
      needed <= free) {
    return;
  }
  file.Fail("its " + std::to_string(frameCount) + " frames need at least " +
            DiskSizeText(needed, Rounding::Up) + ", and its file system has " +
            DiskSizeText(free, Rounding::Down) + " free");
}

// Opens `file` and writes the two count lines; false when it could not be opened.
bool BeginFrameFile(TextFile& file, const std::string& path, int64_t frameCount,
                    int64_t clusterCount, uint64_t linesPerFrame, Diagnostics& diagnostics) {
  const bool opened = OpenReported(file, path, diagnostics);
  RefuseFramesThatCannotFit(file, linesPerFrame, frameCount);
  file.AppendSigned(frameCount);
  file.EndLine();
  file.AppendSigned(clusterCount);
  file.EndLine();
  return opened;
}

// Writes the whole file into `file`, leaving it uncommitted.
bool WriteFrames(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount,
                 const std::string& path, TextFile& file, Diagnostics& diagnostics) {
  const bool opened =
      BeginFrameFile(file, path, frameCount, SmallestClusterCount(scene, meshes),
                     MatricesPerFrame(scene, meshes), diagnostics);
  AppendFrames(file, scene, meshes, frameCount);
  return CompleteReported(file, opened, diagnostics);
}

// The same from frames computed before.
bool WriteHeldFrames(const HeldFrames& frames, const std::string& path, TextFile& file,
                     Diagnostics& diagnostics) {
  const uint64_t linesPerFrame =
      frames.frameCount > 0 ? frames.matrices.size() / static_cast<uint64_t>(frames.frameCount)
                            : 0;
  const bool opened = BeginFrameFile(file, path, frames.frameCount, frames.clusterCount,
                                     linesPerFrame, diagnostics);
  for (size_t m = 0; m < frames.matrices.size() && !file.Failed(); ++m) {
    AppendMatrixLine(file, frames.matrices[m]);
  }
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

bool WriteAnimationFrameFile(const HeldFrames& frames, const std::string& path,
                             Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteHeldFrames(frames, path, file, diagnostics);
  });
}

}  // namespace fbxbake
