// Mesh preparation and extraction: splits a mesh's polygons into triangles, then turns one
// triangulated mesh of the scene into a welded vertex list and a triangle index list, with four
// normalised bone influences per vertex.
//
// TriangulateMesh and ConvertMesh are the entry points; the extractions it calls are offered too,
// for tests and for callers that need one attribute alone. Every list is in corner order: corner 3p
// + k is corner k of polygon p. Values leave as single-precision floats converted from the scene's
// doubles; nothing is transformed (positions and normals stay in the mesh's own space).
//
// Problems with a mesh are reported by sending fixed diagnostics (mesh/diagnostics.h) and the
// conversion goes on with a fallback; nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fbx/scene.h"
#include "mesh/diagnostics.h"

namespace fbxbake {

// ---- Triangulation ------------------------------------------------------------------------------

// Splits every polygon of `mesh` into triangles, in polygon order:
//   - a triangle stays as it is;
//   - a convex polygon of more corners is fanned from its first corner: (0,1,2), (0,2,3), ...;
//   - any other polygon is split by ear clipping in the plane of its best-fit (Newell) normal, so
//     that no triangle of a simple polygon lies outside it. A polygon with no plane to clip in
//     (no area, not-a-number or infinite points) is fanned; one whose outline touches or crosses
//     itself is clipped as well as it allows; one that would cost more than a fixed budget of
//     work per corner has its rest fanned. Cost: linear for convex polygons, about linear for
//     real concave ones, never more than the budget;
//   - polygons of fewer than three corners are dropped.
// Every layer element mapped by polygon vertex (normals and UVs, placed in a layer or not) is
// re-laid so that its values follow the new corners: the direct values for direct reference, the
// index array for the index modes. A position outside the old array gives the value it gave
// before (zeros, or index 0). Elements of other mappings are left alone.
void TriangulateMesh(Mesh& mesh);

// Splits one polygon, given its corner positions in order, into triangles and appends them to
// `triangles` as three corner numbers (0 .. points.size() - 1) each, keeping the polygon's
// winding. Appends nothing for fewer than three corners, and exactly points.size() - 2 triangles
// otherwise.
void TriangulatePolygon(std::span<const std::array<double, 3>> points,
                        std::vector<int32_t>& triangles);

// ---- Extraction ---------------------------------------------------------------------------------

// One output vertex. Two vertices are equal when every field is bit-identical, so 0.0 and -0.0
// differ and a NaN equals only the same bit pattern.
struct MeshVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 2> uv{};  // v already flipped
  std::array<float, 4> weights{};
  std::array<uint8_t, 4> boneIndices{};
};

// The four strongest influences of one control point: weights largest first, summing to one;
// each bone index is the low eight bits of a cluster's position in the skin.
struct SkinInfluence {
  std::array<float, 4> weights{};
  std::array<uint8_t, 4> boneIndices{};
};

// The influence of a vertex that no bone moves.
inline constexpr SkinInfluence kUnskinnedInfluence = {{1, 0, 0, 0}, {0, 0, 0, 0}};

// One mesh ready for writing: the distinct vertices in order of first use, one index per corner
// (three per triangle), and the scene mesh it was made from (an index into Scene::meshes).
struct ConvertedMesh {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  int32_t sourceMesh = -1;
};

// Control-point index of every corner: three per polygon, -1 where a polygon has fewer corners;
// corners past the third are not listed.
std::vector<int32_t> ExtractCorners(const Mesh& mesh);

// Position of every corner: the control point's x, y, z, divided by its w unless w is zero
// (a control point read from a file has w = 0). A corner naming no control point gets (0, 0, 0).
std::vector<std::array<float, 3>> ExtractPositions(const Mesh& mesh,
                                                   std::span<const int32_t> corners);

// Normal of every corner from the mesh's first normal element, mapped by control point or by
// polygon vertex; empty for any other mapping or when the mesh has no normal element. Sends the
// normal-count and reference-mode diagnostics.
std::vector<std::array<float, 3>> ExtractNormals(const Mesh& mesh,
                                                 std::span<const int32_t> corners,
                                                 Diagnostics& diagnostics);

// Texture coordinate (u, 1 - v) of every corner from the mesh's first UV set, with the same
// mapping rules as the normals; empty (and a diagnostic) when the mesh has no UV set.
std::vector<std::array<float, 2>> ExtractUVs(const Mesh& mesh, std::span<const int32_t> corners,
                                             Diagnostics& diagnostics);

// The influence of every corner from the single skin of scene mesh `meshIndex`: for each control
// point the (cluster, weight) pairs of all clusters, the four heaviest kept (ties keep gathering
// order), normalised in single precision. Empty, after a diagnostic, when the mesh has no skin,
// several skins, or a cluster whose link mode is not normalise. A control point no cluster
// influences, and a corner naming no control point, get kUnskinnedInfluence.
std::vector<SkinInfluence> ExtractSkinInfluences(const Scene& scene, int32_t meshIndex,
                                                 std::span<const int32_t> corners,
                                                 Diagnostics& diagnostics);

// Converts scene mesh `meshIndex` (already triangulated): sends the material diagnostic when the
// mesh's node does not have exactly one material, builds one vertex per corner from the
// extractions above (normal (0, 0, 0) and uv (0, 0) where a list has no entry, kUnskinnedInfluence
// without a skin) and welds bit-identical vertices, numbering them in order of first use. Runs in
// time proportional to the corner count.
ConvertedMesh ConvertMesh(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics);

}  // namespace fbxbake
