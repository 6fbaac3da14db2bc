// Vertex assembly: the triangles of every polygon, their corners welded into vertices.
#include <array>
#include <cassert>
#include <span>
#include <vector>

#include "mesh/detail/corner_blocks.h"
#include "mesh/detail/shared_influences.h"
#include "mesh/detail/welder.h"
#include "mesh/mesh.h"
#include "os/os.h"
#include "pipeline/pipeline.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// Meshes of at least this many polygons have their influences worked out on the worker thread
// while this one welds: below it, handing the work over would cost more than it saves.
constexpr int64_t kPolygonsForHelper = 4096;

}  // namespace

namespace {

// The clusters of `skin` whose indexes name no point of the mesh, in the skin's order; each
// cluster's reach worked out once for the conversion when `shared` keeps it.
std::vector<IndexesOutside> ClustersOutside(const Scene& scene, const SceneSkin& skin,
                                            int64_t pointCount, SharedInfluences* shared) {
  std::vector<IndexesOutside> outside;
  for (size_t c = 0; c < skin.clusters.size(); ++c) {
    const auto index = static_cast<size_t>(skin.clusters[c]);
    const std::vector<int32_t>& indices = scene.clusters[index].cluster.indices;
    std::optional<IndexReach> own;
    std::optional<IndexReach>& reach =
        shared != nullptr && index < shared->reach.size() ? shared->reach[index] : own;
    if (!reach) reach = IndexReachOf(indices);
    IndexesOutside dropped = IndexesOutsideOf(indices, *reach, pointCount);
    if (dropped.count == 0) continue;
    dropped.cluster = static_cast<int32_t>(c);
    outside.push_back(dropped);
  }
  return outside;
}

}  // namespace

WeldedMesh WeldMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics, Worker* worker,
                    SharedInfluences* shared) {
  assert(meshIndex >= 0 && static_cast<size_t>(meshIndex) < scene.meshes.size());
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
  std::vector<IndexesOutside> outside;
  const auto readPoints = [&] {
    if (skin != nullptr) {
      welded.source.influenceTable = MeshInfluences(scene, meshIndex, *skin, shared);
      welded.source.influences = std::span(*welded.source.influenceTable)
                                     .first(static_cast<size_t>(ControlPointCount(mesh)));
      outside = ClustersOutside(scene, *skin, ControlPointCount(mesh), shared);
    }
    classes = ClassifyPoints(welded.source);
  };
  // The corners of a block of polygons, split a few blocks ahead of the weld. The worker reads
  // the points first and then splits blocks too; it writes only the influences, which the weld does
  // not read.
  std::array<std::vector<int64_t>, kPipelineSlots> blocks;
  const size_t cornerCount = TriangleCornerCount(mesh);
  Welder welder(welded.source, cornerCount, welded.vertexCorners);
  ReserveLargePages(welded.indices, cornerCount);
  OrderedPipeline pipeline;
  pipeline.count = CornerBlockCount(mesh);
  pipeline.fill = [&](size_t block, size_t slot) {
    SplitCornerBlock(mesh, block, blocks[slot]);
  };
  pipeline.consumers[0] = [&](size_t, size_t slot) {
    for (int64_t corner : blocks[slot]) welded.indices.push_back(welder.NumberOf(corner));
  };
  const bool helped = worker != nullptr && PolygonCount(mesh) >= kPolygonsForHelper;
  RunOrderedPipeline(pipeline, helped ? worker : nullptr, readPoints);
  MergePointsSpelledAlike(welded.source, classes, welded.vertexCorners, welded.indices);
  // Told once the worker is done with the points, and on this thread, where the notes go.
  NoteCountsThatDisagree(scene, meshIndex, welded.source, outside, diagnostics);
  return welded;
}

ConvertedMesh SpellOut(const WeldedMesh& welded) {
  ConvertedMesh converted;
  converted.sourceMesh = welded.sourceMesh;
  converted.vertices.reserve(welded.vertexCorners.size());
  for (size_t v = 0; v < welded.vertexCorners.size(); ++v) {
    converted.vertices.push_back(WeldedVertex(welded, v));
  }
  converted.indices = welded.indices;
  return converted;
}

}  // namespace fbxbake::detail
