// Private to the mesh library: the triangle corners of a mesh, split a block of polygons at a
// time, so that the weld can take them in order from a pipeline that splits ahead.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh.h"

namespace fbxbake::detail {

// Number of blocks of polygons the mesh's corners are split in.
size_t CornerBlockCount(const Mesh& mesh);

// Sets `corners` to the corners of the triangles TriangulateMeshPolygon makes of the polygons of
// block `block`, in ForEachTriangleCorner's order: the blocks in order give every corner of the
// mesh in that order. The same whichever thread splits it.
void SplitCornerBlock(const Mesh& mesh, size_t block, std::vector<int64_t>& corners);

}  // namespace fbxbake::detail
