// Vertex assembly: the triangles of every polygon, their corners welded into vertices.
#include <cstring>
#include <string_view>

#include "mesh/detail/welder.h"
#include "mesh/mesh.h"

namespace fbxbake {
namespace {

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
  Welder welder(welded.source, welded.vertexCorners);
  std::vector<std::array<double, 3>> points;
  std::vector<int32_t> triangles;
  for (int64_t p = 0, count = PolygonCount(mesh); p < count; ++p) {
    triangles.clear();
    TriangulateMeshPolygon(mesh, p, points, triangles);
    const int64_t start = mesh.polygonStarts[static_cast<size_t>(p)];
    for (int32_t k : triangles) welded.indices.push_back(welder.NumberOf(start + k));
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
