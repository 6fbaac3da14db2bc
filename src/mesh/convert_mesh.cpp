// Vertex assembly: the triangles of every polygon, their corners welded into vertices.
#include <exception>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "mesh/detail/corner_blocks.h"
#include "mesh/detail/welder.h"
#include "mesh/mesh.h"

namespace fbxbake {
namespace {

// Meshes of at least this many polygons have their influences worked out on a helper thread
// while this one welds: below it, starting the thread would cost more than it saves.
constexpr int64_t kPolygonsForHelper = 4096;

}  // namespace

WeldedMesh WeldMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics) {
  const SceneMesh& sceneMesh = scene.meshes[meshIndex];
  // A mesh that no node carries has no materials to count, and no diagnostic.
  if (sceneMesh.node >= 0 && scene.nodes[sceneMesh.node].materials.size() != 1) {
    SendDiagnostic(diagnostics, kMaterialDiagnostic);
  }
  const Mesh& mesh = sceneMesh.mesh;
  WeldedMesh welded;
  welded.sourceMesh = meshIndex;
  welded.source.mesh = &mesh;
  welded.source.normals = NormalValues(mesh, diagnostics);
  welded.source.uvs = UvValues(mesh, diagnostics);
  const SceneSkin* skin = UsableSkin(scene, meshIndex, diagnostics);

  // The influences and the classes of the points are only needed once the corners are welded.
  std::vector<uint32_t> classes;
  std::exception_ptr failure;
  const auto readPoints = [&] {
    try {
      welded.source.influences = PointInfluences(scene, skin, ControlPointCount(mesh));
      classes = ClassifyPoints(welded.source);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  // Once the points are read, the helper splits polygons into triangles ahead of the weld.
  TriangleCornerBlocks blocks(mesh);
  std::jthread helper;  // joined however this function ends, before `blocks` goes
  if (PolygonCount(mesh) >= kPolygonsForHelper) {
    try {
      helper = std::jthread([&] {
        readPoints();
        blocks.SplitAhead();
      });
    } catch (const std::system_error&) {
      // No helper: the points are read after the weld.
    }
  }
  try {
    // The helper writes only the influences, which the weld does not read.
    Welder welder(welded.source, welded.vertexCorners);
    welded.indices.reserve(TriangleCornerCount(mesh));
    for (std::span<const int64_t> corners; blocks.NextBlock(corners);) {
      for (int64_t corner : corners) welded.indices.push_back(welder.NumberOf(corner));
    }
  } catch (...) {
    blocks.Finish();  // so that the helper, which may be waiting for the weld, can be joined
    throw;
  }
  blocks.Finish();
  if (helper.joinable()) {
    helper.join();
  } else {
    readPoints();
  }
  if (failure) std::rethrow_exception(failure);
  MergePointsSpelledAlike(welded.source, classes, welded.vertexCorners, welded.indices);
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
