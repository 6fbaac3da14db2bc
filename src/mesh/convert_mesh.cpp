// Vertex assembly: one vertex per triangle corner, welded bit for bit.
#include <cstring>
#include <string_view>

#include "mesh/mesh.h"

namespace fbxbake {
namespace {

static_assert(sizeof(MeshVertex) == 52, "vertices compare and hash as their bytes");

uint64_t HashVertex(const MeshVertex& vertex) {
  uint64_t words[(sizeof(MeshVertex) + 7) / 8] = {};
  std::memcpy(words, &vertex, sizeof(MeshVertex));
  uint64_t hash = 0;
  for (uint64_t word : words) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 32;
  }
  return hash;
}

bool SameBits(const MeshVertex& a, const MeshVertex& b) {
  return std::memcmp(&a, &b, sizeof(MeshVertex)) == 0;
}

// The distinct vertices met so far, by the corner that first gave each. A vertex is not kept,
// only re-read from its corner when a candidate's hash matches its own; the open-addressing table
// doubles whenever it is half full, so it stays proportional to the distinct vertices.
class VertexTable {
 public:
  VertexTable(const VertexSource& source, WeldedMesh& out, size_t expected)
      : source_(source), out_(out), slots_(TableSizeFor(expected), kEmpty) {}

  uint32_t NumberOf(int64_t corner) {
    const MeshVertex vertex = VertexAt(source_, corner);
    const auto hash = static_cast<uint32_t>(HashVertex(vertex) >> 32);
    size_t slot = hash & (slots_.size() - 1);
    for (; slots_[slot] != kEmpty; slot = (slot + 1) & (slots_.size() - 1)) {
      const uint32_t number = slots_[slot];
      if (hashes_[number] == hash &&
          SameBits(VertexAt(source_, out_.vertexCorners[number]), vertex)) {
        return number;
      }
    }
    const auto number = static_cast<uint32_t>(out_.vertexCorners.size());
    slots_[slot] = number;
    out_.vertexCorners.push_back(corner);
    hashes_.push_back(hash);
    if (2 * hashes_.size() > slots_.size()) Grow();
    return number;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;

  static size_t TableSizeFor(size_t vertices) {
    size_t size = 16;
    while (size < 2 * vertices) size *= 2;
    return size;
  }

  void Grow() {
    slots_.assign(2 * slots_.size(), kEmpty);
    const size_t mask = slots_.size() - 1;
    for (uint32_t number = 0; number < hashes_.size(); ++number) {
      size_t slot = hashes_[number] & mask;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
      slots_[slot] = number;
    }
  }

  const VertexSource& source_;
  WeldedMesh& out_;
  std::vector<uint32_t> slots_;
  std::vector<uint32_t> hashes_;  // of each vertex, by number
};

VertexSource GatherVertexSource(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics) {
  const Mesh& mesh = scene.meshes[meshIndex].mesh;
  VertexSource source;
  source.mesh = &mesh;
  source.normals = NormalValues(mesh, diagnostics);
  source.uvs = UvValues(mesh, diagnostics);
  source.influences = PointInfluences(scene, meshIndex, diagnostics);
  return source;
}

size_t TriangleCornerCount(const Mesh& mesh) {
  size_t corners = 0;
  for (int64_t p = 0, count = PolygonCount(mesh); p < count; ++p) {
    const int64_t size = PolygonSize(mesh, p);
    if (size >= 3) corners += 3 * static_cast<size_t>(size - 2);
  }
  return corners;
}

}  // namespace

WeldedMesh WeldMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics) {
  const SceneMesh& sceneMesh = scene.meshes[meshIndex];
  // A mesh that no node carries has no materials to count, and no diagnostic.
  if (sceneMesh.node >= 0 && scene.nodes[sceneMesh.node].materials.size() != 1) {
    SendDiagnostic(diagnostics, kMaterialDiagnostic);
  }
  WeldedMesh welded;
  welded.sourceMesh = meshIndex;
  welded.source = GatherVertexSource(scene, meshIndex, diagnostics);
  const Mesh& mesh = sceneMesh.mesh;
  const size_t corners = TriangleCornerCount(mesh);
  welded.indices.reserve(corners);
  // Real meshes weld two to three corners into one vertex; the table grows past that.
  VertexTable table(welded.source, welded, corners / 4);
  std::vector<std::array<double, 3>> points;
  std::vector<int32_t> triangles;
  for (int64_t p = 0, count = PolygonCount(mesh); p < count; ++p) {
    triangles.clear();
    TriangulateMeshPolygon(mesh, p, points, triangles);
    const int64_t start = mesh.polygonStarts[static_cast<size_t>(p)];
    for (int32_t k : triangles) welded.indices.push_back(table.NumberOf(start + k));
  }
  return welded;
}

ConvertedMesh ConvertMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics) {
  WeldedMesh welded = WeldMesh(scene, meshIndex, diagnostics);
  ConvertedMesh converted;
  converted.sourceMesh = meshIndex;
  converted.vertices.reserve(welded.vertexCorners.size());
  for (size_t v = 0; v < welded.vertexCorners.size(); ++v) {
    converted.vertices.push_back(WeldedVertex(welded, v));
  }
  converted.indices = std::move(welded.indices);
  return converted;
}

void SendDiagnostic(Diagnostics& diagnostics, std::string_view text) {
  diagnostics.sent.push_back(text);
  if (diagnostics.echo) diagnostics.echo(text);
}

}  // namespace fbxbake
