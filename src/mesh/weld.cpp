// The weld of corners into vertices: chains per point class, a table past them.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "mesh/detail/welder.h"

namespace fbxbake {
namespace {

// What only the corners of one control point, or of points spelled exactly alike, can share.
struct PointKey {
  std::array<float, 3> position;
  SkinInfluence influence;
};
static_assert(sizeof(PointKey) == 32, "point keys compare and hash as their bytes");

// Vertices past this many in one class go to the table.
constexpr uint8_t kChainLength = 8;
constexpr uint32_t kNone = UINT32_MAX;

template <class T>
uint32_t HashBytes(const T& value) {
  uint64_t words[(sizeof(T) + 7) / 8] = {};
  std::memcpy(words, &value, sizeof(T));
  uint64_t hash = 0;
  for (uint64_t word : words) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 32;
  }
  return static_cast<uint32_t>(hash >> 32);
}

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

size_t TableSizeFor(size_t entries) {
  size_t size = 16;
  while (size < 2 * entries) size *= 2;
  return size;
}

// Point `point` of the mesh, or, for `pointCount`, what a corner naming no point has.
PointKey PointKeyOf(const VertexSource& source, uint32_t point, uint32_t pointCount) {
  const int64_t named = point < pointCount ? static_cast<int64_t>(point) : -1;
  return {PointPosition(*source.mesh, named), InfluenceOf(source.influences, named)};
}

// Sorts hash-and-number pairs by their hash (the upper half), keeping the order of equal hashes:
// four passes of a byte each, linear in the count.
void SortByHash(std::vector<uint64_t>& pairs) {
  std::vector<uint64_t> sorted(pairs.size());
  for (int shift = 32; shift < 64; shift += 8) {
    std::array<size_t, 257> start{};
    for (uint64_t pair : pairs) ++start[((pair >> shift) & 0xFF) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (uint64_t pair : pairs) sorted[start[(pair >> shift) & 0xFF]++] = pair;
    pairs.swap(sorted);
  }
}

// Gives every point of `run` (points with one hash, lowest first) the class of the first point
// with the same key. A long run (many keys sharing a hash) is sorted by key first, so that no run
// costs more than its sort.
void ClassifyRun(const VertexSource& source, uint32_t pointCount, std::span<uint32_t> run,
                 std::vector<uint32_t>& classes) {
  constexpr size_t kShortRun = 16;
  auto keyOf = [&](uint32_t point) { return PointKeyOf(source, point, pointCount); };
  if (run.size() > kShortRun) {
    std::sort(run.begin(), run.end(), [&](uint32_t a, uint32_t b) {
      const PointKey ka = keyOf(a), kb = keyOf(b);
      const int order = std::memcmp(&ka, &kb, sizeof(PointKey));
      return order < 0 || (order == 0 && a < b);
    });
    for (size_t i = 0; i < run.size(); ++i) {
      const bool sameAsPrevious = i > 0 && SameBits(keyOf(run[i - 1]), keyOf(run[i]));
      classes[run[i]] = sameAsPrevious ? classes[run[i - 1]] : run[i];
    }
    return;
  }
  for (size_t i = 0; i < run.size(); ++i) {
    classes[run[i]] = run[i];
    const PointKey key = keyOf(run[i]);
    for (size_t earlier = 0; earlier < i; ++earlier) {
      if (classes[run[earlier]] == run[earlier] && SameBits(keyOf(run[earlier]), key)) {
        classes[run[i]] = run[earlier];
        break;
      }
    }
  }
}

// The class of every point (and of the stand-in for none): the first point with the same key.
// Points are grouped by the hash of their key through a sort rather than a table, so that the
// work reads memory in order.
std::vector<uint32_t> ClassifyPoints(const VertexSource& source, uint32_t pointCount) {
  const size_t count = static_cast<size_t>(pointCount) + 1;
  std::vector<uint64_t> pairs(count);
  for (size_t point = 0; point < count; ++point) {
    const uint32_t key = HashBytes(PointKeyOf(source, static_cast<uint32_t>(point), pointCount));
    pairs[point] = uint64_t{key} << 32 | point;
  }
  SortByHash(pairs);
  std::vector<uint32_t> classes(count);
  std::vector<uint32_t> run;
  for (size_t i = 0; i < count;) {
    size_t end = i + 1;
    while (end < count && pairs[end] >> 32 == pairs[i] >> 32) ++end;
    run.clear();
    for (size_t k = i; k < end; ++k) run.push_back(static_cast<uint32_t>(pairs[k]));
    ClassifyRun(source, pointCount, run, classes);
    i = end;
  }
  return classes;
}

}  // namespace

Welder::Welder(const VertexSource& source, std::vector<int64_t>& vertexCorners)
    : source_(source),
      vertexCorners_(vertexCorners),
      // Point numbers and the stand-in for none stay below kNone; corners name points by 31-bit
      // numbers anyway.
      pointCount_(static_cast<uint32_t>(
          std::min<int64_t>(ControlPointCount(*source.mesh), int64_t{kNone} - 1))),
      classOf_(ClassifyPoints(source, pointCount_)),
      head_(classOf_.size(), kNone),
      chained_(classOf_.size(), 0),
      table_(TableSizeFor(0), Slot{0, kNone}) {}

uint32_t Welder::NumberOf(int64_t corner) {
  const uint32_t pointClass = ClassOfCorner(corner);
  const CornerKey key = CornerKeyOf(corner);
  for (uint32_t v = head_[pointClass]; v != kNone; v = next_[v]) {
    if (SameBits(CornerKeyOf(vertexCorners_[v]), key)) return v;
  }
  const auto fresh = static_cast<uint32_t>(vertexCorners_.size());
  if (chained_[pointClass] < kChainLength) {
    ++chained_[pointClass];
    next_.push_back(head_[pointClass]);
    head_[pointClass] = fresh;
  } else {
    const uint32_t found = FindInTable(pointClass, key, fresh);
    if (found != fresh) return found;
    next_.push_back(kNone);
  }
  vertexCorners_.push_back(corner);
  return fresh;
}

uint32_t Welder::ClassOfCorner(int64_t corner) const {
  const int32_t point = CornerPoint(*source_.mesh, corner);
  const bool named = point >= 0 && static_cast<uint32_t>(point) < pointCount_;
  return classOf_[named ? static_cast<uint32_t>(point) : pointCount_];
}

Welder::CornerKey Welder::CornerKeyOf(int64_t corner) const {
  const int32_t point = CornerPoint(*source_.mesh, corner);
  return {CornerNormal(source_, corner, point), CornerUv(source_, corner, point)};
}

uint32_t Welder::FindInTable(uint32_t pointClass, const CornerKey& key, uint32_t fresh) {
  struct TableKey {
    uint32_t pointClass;
    CornerKey corner;
  };
  static_assert(sizeof(TableKey) == 24, "table keys hash as their bytes");
  const TableKey wanted{pointClass, key};
  const uint32_t hash = HashBytes(wanted);
  const size_t mask = table_.size() - 1;
  size_t slot = hash & mask;
  for (; table_[slot].vertex != kNone; slot = (slot + 1) & mask) {
    const uint32_t v = table_[slot].vertex;
    if (table_[slot].hash == hash && ClassOfCorner(vertexCorners_[v]) == pointClass &&
        SameBits(CornerKeyOf(vertexCorners_[v]), key)) {
      return v;
    }
  }
  table_[slot] = {hash, fresh};
  if (2 * ++tableUsed_ > table_.size()) GrowTable();
  return fresh;
}

void Welder::GrowTable() {
  std::vector<Slot> old(2 * table_.size(), Slot{0, kNone});
  old.swap(table_);
  const size_t mask = table_.size() - 1;
  for (const Slot& entry : old) {
    if (entry.vertex == kNone) continue;
    size_t slot = entry.hash & mask;
    while (table_[slot].vertex != kNone) slot = (slot + 1) & mask;
    table_[slot] = entry;
  }
}

}  // namespace fbxbake
