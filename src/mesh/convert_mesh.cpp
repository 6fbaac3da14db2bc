// Vertex assembly: one vertex per corner, welded bit for bit.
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

// Welds the corners' vertices: the first equal vertex wins, so numbering follows first use. An
// open-addressing table sized once for every corner keeps this proportional to the corner count.
void Weld(std::span<const MeshVertex> corners, ConvertedMesh& out) {
  size_t capacity = 16;
  while (capacity < corners.size() * 2) capacity *= 2;
  constexpr uint32_t kEmpty = UINT32_MAX;
  std::vector<uint32_t> slots(capacity, kEmpty);
  out.vertices.reserve(corners.size());
  out.indices.reserve(corners.size());
  for (const MeshVertex& vertex : corners) {
    size_t slot = HashVertex(vertex) & (capacity - 1);
    while (slots[slot] != kEmpty && !SameBits(out.vertices[slots[slot]], vertex)) {
      slot = (slot + 1) & (capacity - 1);
    }
    if (slots[slot] == kEmpty) {
      slots[slot] = static_cast<uint32_t>(out.vertices.size());
      out.vertices.push_back(vertex);
    }
    out.indices.push_back(slots[slot]);
  }
}

}  // namespace

ConvertedMesh ConvertMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics) {
  const SceneMesh& sceneMesh = scene.meshes[meshIndex];
  // A mesh that no node carries has no materials to count, and no diagnostic.
  if (sceneMesh.node >= 0 && scene.nodes[sceneMesh.node].materials.size() != 1) {
    SendDiagnostic(diagnostics, kMaterialDiagnostic);
  }
  const std::vector<int32_t> corners = ExtractCorners(sceneMesh.mesh);
  const auto positions = ExtractPositions(sceneMesh.mesh, corners);
  const auto normals = ExtractNormals(sceneMesh.mesh, corners, diagnostics);
  const auto uvs = ExtractUVs(sceneMesh.mesh, corners, diagnostics);
  const auto influences = ExtractSkinInfluences(scene, meshIndex, corners, diagnostics);

  std::vector<MeshVertex> vertices(corners.size());
  for (size_t i = 0; i < corners.size(); ++i) {
    MeshVertex& vertex = vertices[i];
    vertex.position = positions[i];
    if (i < normals.size()) vertex.normal = normals[i];
    if (i < uvs.size()) vertex.uv = uvs[i];
    const SkinInfluence& influence = i < influences.size() ? influences[i] : kUnskinnedInfluence;
    vertex.weights = influence.weights;
    vertex.boneIndices = influence.boneIndices;
  }

  ConvertedMesh converted;
  converted.sourceMesh = meshIndex;
  Weld(vertices, converted);
  return converted;
}

void SendDiagnostic(Diagnostics& diagnostics, std::string_view text) {
  diagnostics.sent.push_back(text);
  if (diagnostics.echo) diagnostics.echo(text);
}

}  // namespace fbxbake
