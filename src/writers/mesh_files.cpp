// The static and the skinned mesh files.
#include <algorithm>
#include <cstring>
#include <future>
#include <string_view>
#include <system_error>
#include <vector>

#include "writers/number_format.h"
#include "writers/reported_file.h"
#include "writers/writers.h"

namespace fbxbake {
namespace {

// Vertices and indices are spelled in chunks of these sizes, two chunks at a time (one on this
// thread, one on a helper), then written in order: large enough that starting the helper costs
// nothing next to the chunk, small enough that the chunks' text stays a few megabytes.
constexpr size_t kChunkVertices = 16384;
constexpr size_t kChunkIndices = 131072;

// The longest lines: a vertex's three shared lines (eight floats), its two skinned-only lines
// (four floats, four bone indices of at most three digits), and one index with its space.
constexpr size_t kSharedLinesChars = 8 * (kMaxFloatChars + 1) + 3 * 2;
constexpr size_t kSkinnedLinesChars = 4 * (kMaxFloatChars + 1) + 4 * 4 + 2 * 2;
constexpr size_t kIndexChars = 10 + 1;

// The text of one chunk, for each file; `shared` only is used when both files hold the same text.
struct ChunkText {
  std::vector<char> shared;
  std::vector<char> skinned;
  std::vector<MeshVertex> vertices;
  size_t sharedSize = 0;
  size_t skinnedSize = 0;
};

template <size_t N>
char* SpellFloats(char* out, const std::array<float, N>& values) {
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) *out++ = ' ';
    out += FormatFloat(values[i], out);
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The vertices first .. first + count - 1: for the static file their three lines; for the skinned
// file the same three followed by two more, vertex by vertex.
void SpellVertices(const VertexFill& fill, size_t first, size_t count, bool skinned,
                   ChunkText& text) {
  text.vertices.resize(count);
  fill(first, text.vertices);
  text.shared.resize(count * kSharedLinesChars);
  if (skinned) text.skinned.resize(count * (kSharedLinesChars + kSkinnedLinesChars));
  char* shared = text.shared.data();
  char* both = text.skinned.data();
  for (const MeshVertex& vertex : text.vertices) {
    char* const lines = shared;
    shared = SpellFloats(shared, vertex.position);
    shared = SpellFloats(shared, vertex.normal);
    shared = SpellFloats(shared, vertex.uv);
    if (!skinned) continue;
    std::memcpy(both, lines, static_cast<size_t>(shared - lines));
    both += shared - lines;
    both = SpellFloats(both, vertex.weights);
    for (uint8_t bone : vertex.boneIndices) {
      both += FormatUnsigned(bone, both);
      *both++ = ' ';
    }
    *both++ = '\r';
    *both++ = '\n';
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

// Spells chunks 0 .. count - 1 with `spell(chunk, text)` two at a time, the second on a helper
// thread (here when none can be started), and hands each chunk's text to `write` in order.
template <class Spell, class Write>
void SpellInPairs(size_t count, Spell spell, Write write) {
  ChunkText here, there;
  for (size_t chunk = 0; chunk < count; chunk += 2) {
    std::future<void> helper;
    const bool second = chunk + 1 < count;
    if (second) {
      try {
        helper = std::async(std::launch::async, [&, chunk] { spell(chunk + 1, there); });
      } catch (const std::system_error&) {
        // No thread to be had: the second chunk is spelled here, after the first.
      }
    }
    spell(chunk, here);
    write(here);
    if (!second) continue;
    if (helper.valid()) {
      helper.get();
    } else {
      spell(chunk + 1, there);
    }
    write(there);
  }
}

void AppendVertices(const MeshFiles& files, size_t vertexCount, const VertexFill& fill) {
  const bool wantStatic = Wanted(files.staticMesh), wantSkinned = Wanted(files.skinnedMesh);
  if (!wantStatic && !wantSkinned) return;
  const size_t chunks = (vertexCount + kChunkVertices - 1) / kChunkVertices;
  SpellInPairs(
      chunks,
      [&](size_t chunk, ChunkText& text) {
        const size_t first = chunk * kChunkVertices;
        SpellVertices(fill, first, std::min(kChunkVertices, vertexCount - first), wantSkinned,
                      text);
      },
      [&](const ChunkText& text) {
        if (wantStatic) files.staticMesh->AppendText({text.shared.data(), text.sharedSize});
        if (wantSkinned) files.skinnedMesh->AppendText({text.skinned.data(), text.skinnedSize});
      });
}

void AppendIndices(const MeshFiles& files, std::span<const uint32_t> indices) {
  if (!Wanted(files.staticMesh) && !Wanted(files.skinnedMesh)) return;
  const size_t chunks = (indices.size() + kChunkIndices - 1) / kChunkIndices;
  SpellInPairs(
      chunks,
      [&](size_t chunk, ChunkText& text) {
        const size_t first = chunk * kChunkIndices;
        SpellIndices(indices.subspan(first, std::min(kChunkIndices, indices.size() - first)),
                     text);
      },
      [&](const ChunkText& text) { AppendToEach(files, {text.shared.data(), text.sharedSize}); });
}

void AppendCountLine(const MeshFiles& files, size_t count) {
  char digits[kMaxIntegerChars + 2];
  const size_t length = FormatUnsigned(count, digits);
  digits[length] = '\r';
  digits[length + 1] = '\n';
  AppendToEach(files, {digits, length + 2});
}

bool WriteMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path, bool skinned,
                   TextFile& file, Diagnostics& diagnostics) {
  const bool opened = OpenReported(file, path, diagnostics);
  const MeshFiles files = skinned ? MeshFiles{nullptr, &file} : MeshFiles{&file, nullptr};
  AppendMeshCount(files, meshes.size());
  for (const ConvertedMesh& mesh : meshes) {
    if (file.Failed()) break;
    AppendMesh(
        files, mesh.vertices.size(),
        [&mesh](size_t first, std::span<MeshVertex> out) {
          std::copy_n(mesh.vertices.begin() + static_cast<std::ptrdiff_t>(first), out.size(),
                      out.begin());
        },
        mesh.indices);
  }
  return CompleteReported(file, opened, diagnostics);
}

}  // namespace

void AppendMeshCount(const MeshFiles& files, size_t meshCount) {
  AppendCountLine(files, meshCount);
}

void AppendMesh(const MeshFiles& files, size_t vertexCount, const VertexFill& fill,
                std::span<const uint32_t> indices) {
  AppendCountLine(files, vertexCount);
  AppendVertices(files, vertexCount, fill);
  AppendCountLine(files, indices.size());
  AppendIndices(files, indices);
  AppendToEach(files, "\r\n");
}

bool CompleteMeshFile(TextFile& file, Diagnostics& diagnostics) {
  const bool written = file.Complete();
  if (!written) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return written;
}

bool WriteStaticMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path,
                         Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteMeshFile(meshes, path, /*skinned=*/false, file, diagnostics);
  });
}

bool WriteSkinnedMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path,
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

}  // namespace fbxbake
