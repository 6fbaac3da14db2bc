// Private to the mesh library: the weld of corners into vertices.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh.h"

namespace fbxbake {

// Welds corners into vertices. Two corners give the same vertex when their vertices are
// bit-identical, that is when their point keys (position, influence) and their corner keys
// (normal, texture coordinate) are. Control points with equal point keys form one class, and each
// class keeps the vertices made so far in a short chain, newest first: the corners around a point
// meet their vertex in a step or two, reading memory next to their own. A class whose chain is
// full (many normals at one point, or many points spelled alike) enters its further vertices in a
// table, which keeps the work per corner bounded whatever the mesh.
class Welder {
 public:
  // Appends to `vertexCorners` the corner that first gives each new vertex.
  Welder(const VertexSource& source, std::vector<int64_t>& vertexCorners);

  // The number of the vertex of the corner numbered `corner` (a place in Mesh::polygonVertices),
  // new vertices being numbered in order of first use.
  uint32_t NumberOf(int64_t corner);

 private:
  struct CornerKey {
    std::array<float, 3> normal;
    std::array<float, 2> uv;
  };
  struct Slot {
    uint32_t hash;
    uint32_t vertex;
  };

  uint32_t ClassOfCorner(int64_t corner) const;
  CornerKey CornerKeyOf(int64_t corner) const;
  uint32_t FindInTable(uint32_t pointClass, const CornerKey& key, uint32_t fresh);
  void GrowTable();

  const VertexSource& source_;
  std::vector<int64_t>& vertexCorners_;
  uint32_t pointCount_;
  std::vector<uint32_t> classOf_;  // per point, and one more for corners naming none
  std::vector<uint32_t> head_;     // per class: its newest chained vertex
  std::vector<uint8_t> chained_;   // per class: how many vertices its chain holds
  std::vector<uint32_t> next_;     // per vertex: the next older vertex of its class's chain
  std::vector<Slot> table_;        // the vertices of full classes
  size_t tableUsed_ = 0;
};

}  // namespace fbxbake
