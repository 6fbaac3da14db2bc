// Private to the mesh library: the weld of corners into vertices.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mesh/mesh.h"

namespace fbxbake::detail {

// Vertex numbers by a hash of their keys, in an open-addressing table that doubles whenever it
// is half full; the keys themselves are the caller's to compare, and their hashes the caller's to
// make, starting from the table's own seed (different from run to run, so that a hostile file
// cannot crowd one slot).
class HashedNumbers {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  HashedNumbers();

  // The first number entered with `hash` for which `same(number)` holds, else kNone.
  template <class Same>
  uint32_t Find(uint32_t hash, Same same) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask; slots_[slot].number != kNone; slot = (slot + 1) & mask) {
      if (slots_[slot].hash == hash && same(slots_[slot].number)) return slots_[slot].number;
    }
    return kNone;
  }

  void Insert(uint32_t hash, uint32_t number);

  uint64_t Seed() const { return seed_; }

 private:
  struct Slot {
    uint32_t hash;
    uint32_t number;
  };
  std::vector<Slot> slots_;
  size_t used_ = 0;
  uint64_t seed_ = 0;
};

// Welds corners into vertices point by point. Two corners of one control point give the same
// vertex when their normals and texture coordinates are bit-identical (the position and the
// influence are the point's own), so each point keeps the vertices made so far in a short chain,
// newest first: the corners around a point meet their vertex in a step or two, reading memory
// next to their own. A point whose chain is full (many normals at one point) enters its further
// vertices in a table, which keeps the work per corner bounded whatever the mesh. Corners of
// different points that are spelled alike still give one vertex: MergePointsSpelledAlike folds
// them together afterwards. So the weld needs neither the influences nor the classes of the
// points, which can be worked out meanwhile.
class Welder {
 public:
  // Appends to `vertexCorners` the corner that first gives each new vertex, of at most
  // `cornerCount` (the mesh's triangle corners). Reads the source's mesh, normals and texture
  // coordinates only.
  Welder(const VertexSource& source, size_t cornerCount, std::vector<int64_t>& vertexCorners);

  // The number of the vertex of the corner numbered `corner` (a place in Mesh::polygonVertices),
  // new vertices being numbered in order of first use.
  uint32_t NumberOf(int64_t corner);

 private:
  const VertexSource& source_;
  std::vector<int64_t>& vertexCorners_;
  uint32_t pointCount_;
  std::vector<uint32_t> head_;    // per point, and one more for corners naming none: the newest
                                  // chained vertex
  std::vector<uint8_t> chained_;  // per point: how many vertices its chain holds
  std::vector<uint32_t> next_;    // per vertex: the next older vertex of its point's chain
  HashedNumbers full_;            // the vertices of points whose chains are full
};

// The class of every control point of the source's mesh, and last that of corners naming no
// point: the first point whose position and influence are bit-identical to its own.
std::vector<uint32_t> ClassifyPoints(const VertexSource& source);

// Folds together the vertices that Welder made apart only because their points differ, although
// the points are spelled alike (same class): each keeps the number of the first, the rest are
// renumbered in order, and `indices` follow. Linear in the vertices and the indices; nothing to
// do when every class has one point.
void MergePointsSpelledAlike(const VertexSource& source, std::span<const uint32_t> classes,
                             std::vector<int64_t>& vertexCorners, std::vector<uint32_t>& indices);

}  // namespace fbxbake::detail
