// A mesh's steps done to the whole of it at once: its polygons split into triangles in place, and
// each attribute of every corner of a triangulated mesh extracted alone. The conversion does the
// same a block of polygons at a time as it welds (mesh/mesh.h); these check one step apart from
// the others. Every list is in corner order: corner 3p + k is corner k of polygon p.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "fbx/scene/scene.h"
#include "mesh/mesh.h"

namespace fbxbake::detail {

// Splits every polygon of `mesh` into triangles in place, in polygon order, as
// TriangulateMeshPolygon splits it (mesh/mesh.h); polygons of fewer than three corners are dropped.
// Every layer element mapped by polygon vertex (normals and UVs, placed in a layer or not) is
// re-laid so that its values follow the new corners: the direct values for direct reference, the
// index array for the index modes. A position outside the old array gives the value it gave
// before (zeros, or index 0). Elements of other mappings are left alone.
void TriangulateMesh(Mesh& mesh);

// Control-point index of every corner: three per polygon, -1 where a polygon has fewer corners;
// corners past the third are not listed.
std::vector<int32_t> ExtractCorners(const Mesh& mesh);

// PointPosition of every corner.
std::vector<std::array<float, 3>> ExtractPositions(const Mesh& mesh,
                                                   std::span<const int32_t> corners);

// Normal of every corner from NormalValues; empty when that gives no element.
std::vector<std::array<float, 3>> ExtractNormals(const Mesh& mesh, std::span<const int32_t> corners,
                                                 Diagnostics& diagnostics);

// Texture coordinate of every corner from UvValues; empty when that gives no element.
std::vector<std::array<float, 2>> ExtractUVs(const Mesh& mesh, std::span<const int32_t> corners,
                                             Diagnostics& diagnostics);

// The influence of every corner from PointInfluences of UsableSkin; empty when that is empty.
std::vector<SkinInfluence> ExtractSkinInfluences(const Scene& scene, int32_t meshIndex,
                                                 std::span<const int32_t> corners,
                                                 Diagnostics& diagnostics);

}  // namespace fbxbake::detail
