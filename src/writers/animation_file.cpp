// The animation frame file.
#include <algorithm>
#include <limits>
#include <string>

#include "os/os.h"
#include "writers/detail/reported_file.h"
#include "writers/writers.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

void AppendMatrixLine(TextFile& file, const FrameMatrix& matrix) {
  for (size_t v = 0; v < matrix.size(); ++v) {
    if (v > 0) file.AppendSpace();
    file.AppendFloat(matrix[v]);
  }
  file.EndLine();
}

// Every frame's matrices: per frame, per mesh with a skin, one line per cluster of its skin.
void AppendFrames(TextFile& file, const FrameSource& frames) {
  // A write that failed fails the file: the frames after it would be computed for nothing.
  if (file.Failed() || !frames.compute) return;
  frames.compute([&file](std::span<const FrameMatrix> matrices) {
    for (size_t m = 0; m < matrices.size() && !file.Failed(); ++m) {
      AppendMatrixLine(file, matrices[m]);
    }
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
bool WriteFrames(const FrameSource& frames, const std::string& path, TextFile& file,
                 Diagnostics& diagnostics) {
  const bool opened = BeginFrameFile(file, path, frames.frameCount, frames.clusterCount,
                                     frames.matricesPerFrame, diagnostics);
  AppendFrames(file, frames);
  return CompleteReported(file, opened, diagnostics);
}

// Frames held in memory, handed all at once.
FrameSource SourceOf(const HeldFrames& frames) {
  FrameSource source{frames.frameCount, frames.clusterCount, 0, {}};
  if (frames.frameCount > 0) {
    source.matricesPerFrame = frames.matrices.size() / static_cast<uint64_t>(frames.frameCount);
  }
  source.compute = [matrices = frames.matrices](const FrameTaker& take) { take(matrices); };
  return source;
}

}  // namespace

bool WriteAnimationFrameFile(const FrameSource& frames, const std::string& path,
                             Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteFrames(frames, path, file, diagnostics);
  });
}

bool WriteAnimationFrameFile(const HeldFrames& frames, const std::string& path,
                             Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteAnimationFrameFile(SourceOf(frames), path, diagnostics, uncommitted);
}

}  // namespace fbxbake::detail
