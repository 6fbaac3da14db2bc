// The triangle corners of a mesh, split block by block.
#include "mesh/detail/corner_blocks.h"

#include <algorithm>
#include <cassert>

namespace fbxbake::detail {
namespace {

// Polygons per block: enough that handing a block over costs nothing next to splitting it, few
// enough that the blocks split ahead hold well under a megabyte each for quads.
constexpr int64_t kBlockPolygons = 8192;

}  // namespace

size_t CornerBlockCount(const Mesh& mesh) {
  return static_cast<size_t>((PolygonCount(mesh) + kBlockPolygons - 1) / kBlockPolygons);
}

void SplitCornerBlock(const Mesh& mesh, size_t block, std::vector<int64_t>& corners) {
  assert(block < CornerBlockCount(mesh));
  corners.clear();
  const int64_t first = static_cast<int64_t>(block) * kBlockPolygons;
  const int64_t end = std::min(first + kBlockPolygons, PolygonCount(mesh));
  ForEachTriangleCorner(
      mesh, [&](int64_t corner) { corners.push_back(corner); }, first, end);
}

}  // namespace fbxbake::detail
