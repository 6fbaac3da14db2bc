// Triangulation of meshes read from a file, so that every polygon the converter walks is a
// triangle. Private to the import subsystem.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fbx/geometry.h"

namespace fbxbake {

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

}  // namespace fbxbake
