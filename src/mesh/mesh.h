// Mesh preparation and extraction: splits a mesh's polygons into triangles, then turns one
// triangulated mesh of the scene into a welded vertex list and a triangle index list, with four
// normalised bone influences per vertex.
//
// WeldMesh is the entry point: it triangulates as it goes and never holds more than the welded
// result and one table; WeldedVertex (or SpellOut, for all at once) spells its vertices out, a few
// at a time for callers that write them as they come. Values leave as single-precision floats
// converted from the scene's doubles; nothing is transformed (positions and normals stay in the
// mesh's own space). The same steps done to a whole mesh at once (triangulation in place, one
// attribute of every corner) are in mesh/detail/whole_mesh.h.
//
// Problems with a mesh are reported by sending fixed diagnostics (diagnostics/diagnostics.h) and
// the conversion goes on with a fallback; nothing here fails.
#pragma once

#include <fbxbake/vertex.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "fbx/scene/scene.h"

namespace fbxbake::detail {

class Worker;  // pipeline/pipeline.h

// ---- Triangulation ------------------------------------------------------------------------------

// Splits one polygon, given its corner positions in order, into triangles and appends them to
// `triangles` as three corner numbers (0 .. points.size() - 1) each, keeping the polygon's
// winding. Appends nothing for fewer than three corners, and exactly points.size() - 2 triangles
// otherwise.
void TriangulatePolygon(std::span<const std::array<double, 3>> points,
                        std::vector<int32_t>& triangles);

// The triangles of polygon `p` of `mesh`, appended to `triangles` as three corner numbers each
// (0 .. PolygonSize - 1), in the polygon's winding:
//   - a triangle stays as it is;
//   - a convex polygon of more corners is fanned from its first corner: (0,1,2), (0,2,3), ...;
//   - any other polygon is split by ear clipping in the plane of its best-fit (Newell) normal, so
//     that no triangle of a simple polygon lies outside it. A polygon with no plane to clip in
//     (no area, not-a-number or infinite points) is fanned; one whose outline touches or crosses
//     itself is clipped as well as it allows; one that would cost more than a fixed budget of
//     work per corner has its rest fanned. Cost: linear for convex polygons, about linear for
//     real concave ones, never more than the budget;
//   - polygons of fewer than three corners are dropped.
// `points` is room for the corner positions, reused from call to call.
void TriangulateMeshPolygon(const Mesh& mesh, int64_t p, std::vector<std::array<double, 3>>& points,
                            std::vector<int32_t>& triangles);

// The number of corners of the triangles TriangulateMeshPolygon makes of `mesh`: 3 (n - 2) for
// each polygon of n >= 3 corners.
size_t TriangleCornerCount(const Mesh& mesh);

// Calls `visit(corner)` for the three corners of every triangle TriangulateMeshPolygon makes of
// `mesh` (of its polygons firstPolygon .. endPolygon - 1 when given), in order, `corner` being the
// corner's place in Mesh::polygonVertices. Nothing is re-laid.
template <class Visit>
void ForEachTriangleCorner(const Mesh& mesh, Visit visit, int64_t firstPolygon = 0,
                           int64_t endPolygon = -1) {
  std::vector<std::array<double, 3>> points;
  std::vector<int32_t> triangles;
  if (endPolygon < 0) endPolygon = PolygonCount(mesh);
  for (int64_t p = firstPolygon; p < endPolygon; ++p) {
    triangles.clear();
    TriangulateMeshPolygon(mesh, p, points, triangles);
    const int64_t start = mesh.polygonStarts[static_cast<size_t>(p)];
    for (int32_t k : triangles) visit(start + k);
  }
}

// ---- Extraction ---------------------------------------------------------------------------------

// The four strongest influences of one control point: weights largest first, summing to one;
// each bone index is the low eight bits of a cluster's position in the skin.
using InfluenceWeights = std::array<float, kInfluencesPerVertex>;
using InfluenceBones = std::array<uint8_t, kInfluencesPerVertex>;
struct SkinInfluence {
  InfluenceWeights weights{};
  InfluenceBones boneIndices{};
};

// The influence of a vertex that no bone moves.
inline constexpr SkinInfluence kUnskinnedInfluence = {{1, 0, 0, 0}, {0, 0, 0, 0}};

// One mesh ready for writing: the distinct vertices in order of first use, one index per corner
// (three per triangle), and the scene mesh it was made from (an index into Scene::meshes).
struct ConvertedMesh {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  int32_t sourceMesh = -1;
};

// How a normal or UV element gives one corner its value, as the conversion reads it: by the
// corner's control point or by the corner's own number, directly or through the index array (an
// index outside the array reads entry 0, an entry outside the values reads zeros). No element
// (every corner reads zeros) when the mesh has none or maps it in any other way.
struct CornerValues {
  const LayerElement* element = nullptr;
  bool byControlPoint = false;
  bool indexed = false;
};

// The value of the corner numbered `corner` (its place in Mesh::polygonVertices) whose control
// point is `point`.
inline std::array<double, 4> CornerValue(const CornerValues& values, int64_t corner,
                                         int32_t point) {
  if (values.element == nullptr) return {};
  const int64_t j = values.byControlPoint ? point : corner;
  return ElementValue(*values.element, values.indexed ? ElementIndex(*values.element, j) : j);
}

// The mesh's first normal element and first UV set as corners read them. Each sends the
// diagnostics its reading calls for: the normal count, a missing UV set, the reference mode.
CornerValues NormalValues(const Mesh& mesh, Diagnostics& diagnostics);
CornerValues UvValues(const Mesh& mesh, Diagnostics& diagnostics);

// A control point's position: x, y, z divided by w unless w is zero (a control point read from a
// file has w = 0); (0, 0, 0) for an index naming no control point. A w that is not a number is
// "not zero" too, so it divides.
inline std::array<float, 3> PointPosition(const Mesh& mesh, int64_t point) {
  const auto [x, y, z, w] = ControlPoint(mesh, point);
  if (w != 0) {
    return {static_cast<float>(x / w), static_cast<float>(y / w), static_cast<float>(z / w)};
  }
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// A normal element's value as written, and a UV set's value as written: (u, 1 - v), the flip done
// in double precision and then rounded once.
inline std::array<float, 3> NormalOf(const std::array<double, 4>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
inline std::array<float, 2> UvOf(const std::array<double, 4>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(1.0 - v[1])};
}

// The single skin of scene mesh `meshIndex` whose influences are read; null, after a diagnostic,
// when the mesh has no skin, several skins, or a cluster whose link mode is not normalise.
const SceneSkin* UsableSkin(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics);

// The indexes of one cluster that name no control point of the mesh, whose pairs are dropped: the
// cluster (its place in the skin), how many, and the first of them (its place in the cluster's
// index list, and the point it names).
struct IndexesOutside {
  int32_t cluster = -1;
  int64_t count = 0;
  int64_t first = -1;
  int32_t point = 0;
};

// The four strongest influences of each of `pointCount` control points from `skin`: for each
// control point the (cluster, weight) pairs of all clusters, the four heaviest kept (ties keep
// gathering order), normalised in single precision; kUnskinnedInfluence for a point no cluster
// influences. A weight that is not a number counts as 0, and one beyond the single-precision
// range as the largest single of its sign; four weights whose sum overflows are scaled by the
// largest before they are summed, so that finite weights always give four finite weights that
// sum to one. A point whose four weights have no positive sum gets kUnskinnedInfluence. Empty
// without a skin (and without control points). A point's influence does not depend on
// `pointCount`, only on whether the point is below it.
std::vector<SkinInfluence> PointInfluences(const Scene& scene, const SceneSkin* skin,
                                           int64_t pointCount);

// What tells, for any point count, which indexes of one cluster name no point: worked out once per
// cluster, so that a cluster read by many meshes is not walked for each.
// Only the lowest and highest index are kept until some mesh has fewer points than the highest
// names: a file whose clusters fit their meshes costs no memory for the rest.
struct IndexReach {
  int32_t low = 0, high = -1;  // the lowest and the highest index; 0 and -1 without any
  int64_t negatives = 0;       // indexes below 0
  int64_t firstNegative = -1;  // the place of the first, -1 without one
  std::vector<int32_t> runningMax;  // the highest index up to each place, once needed
  std::vector<int32_t> sorted;      // the indexes in ascending order, once needed
};
IndexReach IndexReachOf(std::span<const int32_t> indices);

// The indexes of a cluster that name no control point of a mesh of `pointCount` points, as
// IndexesOutside has them (`cluster` left to the caller): in time logarithmic in the indexes.
IndexesOutside IndexesOutsideOf(std::span<const int32_t> indices, IndexReach& reach,
                                int64_t pointCount);

// The point influences of the skinned meshes of one scene, worked out so that what they share is
// worked out once: a cluster's indices are walked once, however many skins hold it, and the meshes
// whose usable skins hold the same clusters in the same order (one skin, or several alike) read
// one table, made for the one of most control points. A table, and what was worked out of a
// cluster, are let go once the last mesh that reads them has had them. Made by
// PlanSharedInfluences from the scene as it is before any mesh is converted; what it holds is the
// mesh library's own. One conversion at a time uses it, one mesh after the other.
struct InfluencePlan;  // mesh/detail/shared_influences.h
struct SharedInfluences {
  std::shared_ptr<InfluencePlan> plan;
  // Each scene cluster's reach, worked out when a mesh first reads the cluster.
  std::vector<std::optional<IndexReach>> reach;
};
SharedInfluences PlanSharedInfluences(const Scene& scene);

// The influence of control point `point` from a PointInfluences list; kUnskinnedInfluence when the
// list is empty or the index names no point.
inline const SkinInfluence& InfluenceOf(std::span<const SkinInfluence> perPoint, int64_t point) {
  const bool named = point >= 0 && point < static_cast<int64_t>(perPoint.size());
  return named ? perPoint[static_cast<size_t>(point)] : kUnskinnedInfluence;
}

// ---- Conversion ---------------------------------------------------------------------------------

// What the vertices of one scene mesh are made of, gathered once so that the vertex of any corner
// can be read cheaply, from any thread. It refers to the scene's mesh, which must outlive it.
struct VertexSource {
  const Mesh* mesh = nullptr;
  CornerValues normals;
  CornerValues uvs;
  // Per control point, empty without a usable skin: the first entries of `influenceTable`, which
  // meshes whose skins hold the same clusters share.
  std::span<const SkinInfluence> influences;
  std::shared_ptr<const std::vector<SkinInfluence>> influenceTable;
};

// Sends one note for each array of scene mesh `meshIndex` that the conversion reads past, as
// `source` reads it (the fallbacks stay as they are: this only tells): a corner naming a point
// the mesh does not have, a normal or UV array shorter than the corners or points it maps, an
// index array naming an entry its values do not have or holding fewer indexes than it maps, and
// each cluster whose indexes name points the mesh does not have (`outside`, from
// PointInfluences). Only corners of polygons of three corners or more are looked at: the others
// make no triangle and are never read. Each note reads "warning: RECORD of OBJECT: PROBLEM", the
// first corner (or index) it found and how many it found in all, with the value they were given:
//   warning: PolygonVertexIndex of Geometry::Cube: corner 3 names point 100 of 8 (2 of 36
//   corners; taken as (0, 0, 0))
void NoteCountsThatDisagree(const Scene& scene, int32_t meshIndex, const VertexSource& source,
                            std::span<const IndexesOutside> outside, Diagnostics& diagnostics);

// The normal and the texture coordinate of the corner numbered `corner` (its place in
// Mesh::polygonVertices), whose control point is `point`: (0, 0, 0) and (0, 0) without an element.
inline std::array<float, 3> CornerNormal(const VertexSource& source, int64_t corner,
                                         int32_t point) {
  return NormalOf(CornerValue(source.normals, corner, point));
}
inline std::array<float, 2> CornerUv(const VertexSource& source, int64_t corner, int32_t point) {
  if (source.uvs.element == nullptr) return {};
  return UvOf(CornerValue(source.uvs, corner, point));
}

// The control point of the corner numbered `corner`; -1 when it names none.
inline int32_t CornerPoint(const Mesh& mesh, int64_t corner) {
  const bool inside = corner >= 0 && corner < static_cast<int64_t>(mesh.polygonVertices.size());
  return inside ? mesh.polygonVertices[static_cast<size_t>(corner)] : -1;
}

// The vertex of the corner numbered `corner`: its control point's position and influence
// (kUnskinnedInfluence without a skin), its normal and its texture coordinate.
inline Vertex VertexAt(const VertexSource& source, int64_t corner) {
  const int32_t point = CornerPoint(*source.mesh, corner);
  const SkinInfluence& influence = InfluenceOf(source.influences, point);
  return {PointPosition(*source.mesh, point), CornerNormal(source, corner, point),
          CornerUv(source, corner, point), influence.weights, influence.boneIndices};
}

// A scene mesh welded but not yet spelled out: what its vertices are read from, the corner (a
// place in Mesh::polygonVertices) that first gave each distinct vertex, in order of first use, and
// one vertex number per corner of every triangle. It refers to the scene, which must outlive it.
struct WeldedMesh {
  int32_t sourceMesh = -1;
  VertexSource source;
  std::vector<int64_t> vertexCorners;
  std::vector<uint32_t> indices;
};

// Welds scene mesh `meshIndex` (which must name one), triangulated or not: sends the material
// diagnostic when the mesh's node does not have exactly one material, then the normal, UV and skin
// diagnostics (and, once welded, the notes of NoteCountsThatDisagree); splits the polygons into
// triangles as TriangulateMeshPolygon does, a block at a time, and welds the vertices of their
// corners bit for bit, numbering them in order of first use. Given the
// run's `worker`, a large mesh has its points' influences worked out on it meanwhile, and then
// blocks of polygons split ahead of the weld (pipeline/pipeline.h); a small one, or one without a
// worker, is done on this thread alone, with the same result. Given the conversion's `shared`
// influences, the mesh reads its points' influences from there (made from `scene` by
// PlanSharedInfluences, with every mesh before this one converted through it); without them it
// works them out for itself. Holds 12 bytes per distinct vertex, 4 per triangle corner and about
// 30 per control point while it works, 8 per distinct vertex and 4 per corner after; runs in time
// about proportional to the corner count and its skin's cluster indices (those only once in the
// whole conversion, given `shared`).
WeldedMesh WeldMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics,
                    Worker* worker = nullptr, SharedInfluences* shared = nullptr);

// Vertex `v` of a welded mesh.
inline Vertex WeldedVertex(const WeldedMesh& mesh, size_t v) {
  assert(v < mesh.vertexCorners.size());
  return VertexAt(mesh.source, mesh.vertexCorners[v]);
}

// A welded mesh with every vertex spelled out.
ConvertedMesh SpellOut(const WeldedMesh& welded);

}  // namespace fbxbake::detail
