// The static and the skinned mesh files.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "pipeline/pipeline.h"
#include "writers/detail/mesh_file.h"
#include "writers/detail/reported_file.h"
#include "writers/number_format.h"
#include "writers/writers.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// Vertices and indices are spelled in chunks of these sizes, on two threads, then written in
// order: large enough that handing a chunk over costs nothing next to spelling it, small enough
// that the chunks in flight hold a few megabytes of text.
constexpr size_t kChunkVertices = 8192;
constexpr size_t kChunkIndices = 65536;
// A mesh's vertices or indices in fewer chunks than this are spelled and written on the calling
// thread alone: with one chunk there is nothing to do side by side.
constexpr size_t kChunksToShare = 2;

// The longest lines: a vertex's three shared lines (eight floats), its two skinned-only lines
// (four floats, four bone indices of at most three digits), and one index with its space.
constexpr size_t kSharedLinesChars = 8 * (kMaxFloatChars + 1) + 3 * kLineEndChars;
constexpr size_t kSkinnedLinesChars = 4 * (kMaxFloatChars + 1) + 4 * 4 + 2 * kLineEndChars;
constexpr size_t kIndexChars = 10 + 1;

// Numbers already spelled. Floats by their bits, in a small direct-mapped table: a mesh's values
// repeat (each vertex of a point repeats its position and influence; texture coordinates and
// normals are shared), mostly among vertices made near one another. Bone indices, with the space
// that follows each, in a table of all 256. Both tables fill as they are used, and the float table
// is no larger than the values to spell can fill, so that a file of many small meshes does not
// pay for tables it cannot use.
class SpelledNumbers {
 public:
  // Makes room for spelling about `count` floats.
  void Prepare(size_t count) {
    const size_t wanted = std::bit_ceil(std::clamp<size_t>(count, 64, kMaxFloatEntries));
    if (floats_.size() >= wanted) return;
    floats_.assign(wanted, FloatText{});
    shift_ = 32 - std::countr_zero(wanted);
  }

  // Spells `value` at `out` as FormatFloat does; `out` has room for kMaxFloatChars characters.
  // Prepare must have been called.
  char* Float(float value, char* out) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    FloatText& entry = floats_[(bits * 0x9E3779B1u) >> shift_];
    if (entry.length == 0 || entry.bits != bits) {
      entry.bits = bits;
      entry.length = static_cast<uint8_t>(FormatFloat(value, entry.text));
    }
    std::memcpy(out, entry.text, kMaxFloatChars);
    return out + entry.length;
  }

  // Spells `bone` and a space at `out`, which has room for four characters.
  char* BoneAndSpace(uint8_t bone, char* out) {
    BoneText& entry = bones_[bone];
    if (entry.length == 0) {
      char digits[kMaxIntegerChars];
      const size_t length = FormatUnsigned(bone, digits);
      std::memcpy(entry.text, digits, length);
      entry.text[length] = ' ';
      entry.length = static_cast<uint8_t>(length + 1);
    }
    std::memcpy(out, entry.text, sizeof(BoneText::text));
    return out + entry.length;
  }

 private:
  static constexpr size_t kMaxFloatEntries = 4096;
  struct FloatText {
    uint32_t bits = 0;
    uint8_t length = 0;
    char text[kMaxFloatChars] = {};
  };
  struct BoneText {
    uint8_t length = 0;
    char text[4] = {};  // up to three digits and the space
  };
  std::vector<FloatText> floats_;
  int shift_ = 32;
  std::array<BoneText, 256> bones_{};
};

// The text of one chunk, for each file; `shared` only is used when both files hold the same text.
struct ChunkText {
  SpelledNumbers spelled;
  std::vector<char> shared;
  std::vector<char> skinned;
  std::vector<Vertex> vertices;
  size_t sharedSize = 0;
  size_t skinnedSize = 0;
};

template <size_t N>
char* SpellFloats(SpelledNumbers& spelled, char* out, const std::array<float, N>& values) {
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) *out++ = ' ';
    out = spelled.Float(values[i], out);
  }
  return out + FormatLineEnd(out);
}

// The vertices first .. first + count - 1: for the static file their three lines; for the skinned
// file the same three followed by two more, vertex by vertex.
void SpellVertices(const VertexFill& fill, size_t first, size_t count, bool skinned,
                   ChunkText& text) {
  text.vertices.resize(count);
  fill(first, text.vertices);
  text.spelled.Prepare(count * (skinned ? 12 : 8));
  text.shared.resize(count * kSharedLinesChars);
  if (skinned) text.skinned.resize(count * (kSharedLinesChars + kSkinnedLinesChars));
  char* shared = text.shared.data();
  char* both = text.skinned.data();
  for (const Vertex& vertex : text.vertices) {
    char* const lines = shared;
    shared = SpellFloats(text.spelled, shared, vertex.position);
    shared = SpellFloats(text.spelled, shared, vertex.normal);
    shared = SpellFloats(text.spelled, shared, vertex.uv);
    if (!skinned) continue;
    std::memcpy(both, lines, static_cast<size_t>(shared - lines));
    both += shared - lines;
    both = SpellFloats(text.spelled, both, vertex.weights);
    for (uint8_t bone : vertex.bones) both = text.spelled.BoneAndSpace(bone, both);
    both += FormatLineEnd(both);
  }
  text.sharedSize = static_cast<size_t>(shared - text.shared.data());
  text.skinnedSize = skinned ? static_cast<size_t>(both - text.skinned.data()) : 0;
}

void SpellIndices(std::span<const uint32_t> indices, ChunkText& text) {
  text.shared.resize(indices.size() * kIndexChars);
  char* out = text.shared.data();
  for (uint32_t index : indices) {
    out += FormatUnsigned(index, out);
    *out++ = ' ';
  }
  text.sharedSize = static_cast<size_t>(out - text.shared.data());
}

bool Wanted(const TextFile* file) { return file != nullptr && !file->Failed(); }

void AppendToEach(const MeshFiles& files, std::string_view text) {
  for (TextFile* file : {files.staticMesh, files.skinnedMesh}) {
    if (file != nullptr) file->AppendText(text);
  }
}

// What each file still written takes of a chunk in slot `slot`: the static file the shared text,
// the skinned file its own text, or the shared one where both files hold the same (the index
// line). Empty consumers both when neither file is written any more.
std::array<PipelineTask, 2> ConsumersOf(const MeshFiles& files, bool skinnedHasOwnText,
                                        std::span<const ChunkText> texts) {
  std::array<PipelineTask, 2> consumers;
  if (Wanted(files.staticMesh)) {
    consumers[0] = [&files, texts](size_t, size_t slot) {
      const ChunkText& text = texts[slot];
      files.staticMesh->AppendText({text.shared.data(), text.sharedSize});
    };
  }
  if (Wanted(files.skinnedMesh)) {
    consumers[1] = [&files, skinnedHasOwnText, texts](size_t, size_t slot) {
      const ChunkText& text = texts[slot];
      files.skinnedMesh->AppendText(skinnedHasOwnText
                                        ? std::string_view(text.skinned.data(), text.skinnedSize)
                                        : std::string_view(text.shared.data(), text.sharedSize));
    };
  }
  return consumers;
}

// Spells `count` chunks through `spell` and writes them in order to each file still written.
// Spelling and the two files' writes (a large share of the work, spent in the system) proceed
// at once on the run's two threads when a mesh has chunks enough to share; a few chunks may be
// spelled ahead of the oldest unwritten one.
template <class Spell>
void AppendChunks(const MeshFiles& files, bool skinnedHasOwnText, size_t count, Spell spell) {
  std::array<ChunkText, kPipelineSlots> texts;
  OrderedPipeline pipeline;
  pipeline.consumers = ConsumersOf(files, skinnedHasOwnText, texts);
  if (!pipeline.consumers[0] && !pipeline.consumers[1]) return;
  pipeline.count = count;
  const bool skinned = static_cast<bool>(pipeline.consumers[1]);
  pipeline.fill = [&](size_t chunk, size_t slot) { spell(chunk, skinned, texts[slot]); };
  RunOrderedPipeline(pipeline, count >= kChunksToShare ? files.worker : nullptr);
}

void AppendVertices(const MeshFiles& files, size_t vertexCount, const VertexFill& fill) {
  AppendChunks(
      files, /*skinnedHasOwnText=*/true, (vertexCount + kChunkVertices - 1) / kChunkVertices,
      [&](size_t chunk, bool skinned, ChunkText& text) {
        const size_t first = chunk * kChunkVertices;
        SpellVertices(fill, first, std::min(kChunkVertices, vertexCount - first), skinned, text);
      });
}

void AppendIndices(const MeshFiles& files, std::span<const uint32_t> indices) {
  AppendChunks(
      files, /*skinnedHasOwnText=*/false, (indices.size() + kChunkIndices - 1) / kChunkIndices,
      [&](size_t chunk, bool, ChunkText& text) {
        const size_t first = chunk * kChunkIndices;
        SpellIndices(indices.subspan(first, std::min(kChunkIndices, indices.size() - first)), text);
      });
}

void AppendCountLine(const MeshFiles& files, size_t count) {
  char digits[kMaxIntegerChars + kLineEndChars];
  size_t length = FormatUnsigned(count, digits);
  length += FormatLineEnd(digits + length);
  AppendToEach(files, {digits, length});
}

bool WriteMeshFile(std::span<const MeshSource> meshes, const std::string& path, bool skinned,
                   TextFile& file, Diagnostics& diagnostics) {
  const bool opened = OpenReported(file, path, diagnostics);
  const MeshFiles files = skinned ? MeshFiles{nullptr, &file} : MeshFiles{&file, nullptr};
  AppendMeshCount(files, meshes.size());
  for (const MeshSource& mesh : meshes) {
    if (file.Failed()) break;
    AppendMesh(files, mesh);
  }
  return CompleteReported(file, opened, diagnostics);
}

}  // namespace

void AppendMeshCount(const MeshFiles& files, size_t meshCount) {
  AppendCountLine(files, meshCount);
}

void AppendMesh(const MeshFiles& files, const MeshSource& mesh) {
  AppendCountLine(files, mesh.vertexCount);
  AppendVertices(files, mesh.vertexCount, mesh.fill);
  AppendCountLine(files, mesh.indices.size());
  AppendIndices(files, mesh.indices);
  char end[kLineEndChars];
  AppendToEach(files, {end, FormatLineEnd(end)});
}

bool WriteStaticMeshFile(std::span<const MeshSource> meshes, const std::string& path,
                         Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteMeshFile(meshes, path, /*skinned=*/false, file, diagnostics);
  });
}

bool WriteSkinnedMeshFile(std::span<const MeshSource> meshes, const std::string& path,
                          Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteMeshFile(meshes, path, /*skinned=*/true, file, diagnostics);
  });
}

bool CommitOutput(TextFile& file, Diagnostics& diagnostics) {
  const bool completed = !file.Failed();
  const bool committed = file.Commit();
  if (completed && !committed) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return committed;
}

}  // namespace fbxbake::detail
