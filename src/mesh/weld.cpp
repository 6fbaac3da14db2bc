// The weld of corners into vertices: chains per point, a table past them, and the points spelled
// alike folded together afterwards.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>

#include "mesh/detail/welder.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

// What only the corners of one control point, or of points spelled exactly alike, can share.
struct PointKey {
  std::array<float, 3> position;
  SkinInfluence influence;
};
static_assert(sizeof(PointKey) == 32, "point keys compare and hash as their bytes");

// Vertices past this many at one point go to the table.
constexpr uint8_t kChainLength = 8;
constexpr uint32_t kNone = HashedNumbers::kNone;

// What tells the vertices of one point apart.
struct CornerKey {
  std::array<float, 3> normal;
  std::array<float, 2> uv;
};
static_assert(sizeof(CornerKey) == 20, "corner keys compare as their bytes");

// A corner key with the point (or class) it belongs to, as the tables hash it.
struct PlacedKey {
  uint32_t place;
  CornerKey corner;
};
static_assert(sizeof(PlacedKey) == 24, "placed keys hash as their bytes");

template <class T>
uint32_t HashBytes(const T& value, uint64_t seed = 0) {
  uint64_t words[(sizeof(T) + 7) / 8] = {};
  std::memcpy(words, &value, sizeof(T));
  uint64_t hash = seed;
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

// Point `point` of the mesh, or, for `pointCount`, what a corner naming no point has.
PointKey PointKeyOf(const VertexSource& source, uint32_t point, uint32_t pointCount) {
  const int64_t named = point < pointCount ? static_cast<int64_t>(point) : -1;
  return {PointPosition(*source.mesh, named), InfluenceOf(source.influences, named)};
}

// Sorts hash-and-number pairs by their hash (the upper half), keeping the order of equal hashes:
// four passes of a byte each, linear in the count.
void SortByHash(std::vector<uint64_t>& pairs) {
  std::vector<uint64_t> sorted = LargePagedVector<uint64_t>(pairs.size(), 0);
  for (int shift = 32; shift < 64; shift += 8) {
    std::array<size_t, 257> start{};
    for (uint64_t pair : pairs) ++start[((pair >> shift) & 0xFF) + 1];
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (uint64_t pair : pairs) sorted[start[(pair >> shift) & 0xFF]++] = pair;
    pairs.swap(sorted);
  }
}

// Gives every point of `run` (points whose keys share one hash) the class of the lowest-numbered
// point with the same key: the run is sorted by key, then number. Nearly every run holds one
// point; however many keys share a hash, no run costs more than its sort.
void ClassifyRun(const VertexSource& source, uint32_t pointCount, std::span<uint32_t> run,
                 std::vector<uint32_t>& classes) {
  auto keyOf = [&](uint32_t point) { return PointKeyOf(source, point, pointCount); };
  std::sort(run.begin(), run.end(), [&](uint32_t a, uint32_t b) {
    const PointKey ka = keyOf(a), kb = keyOf(b);
    const int order = std::memcmp(&ka, &kb, sizeof(PointKey));
    return order < 0 || (order == 0 && a < b);
  });
  for (size_t i = 0; i < run.size(); ++i) {
    const bool sameAsPrevious = i > 0 && SameBits(keyOf(run[i - 1]), keyOf(run[i]));
    classes[run[i]] = sameAsPrevious ? classes[run[i - 1]] : run[i];
  }
}

// The class of every point (and of the stand-in for none): the first point with the same key.
// Points are grouped by the hash of their key through a sort rather than a table, so that the
// work reads memory in order.
std::vector<uint32_t> ClassifyPointsOf(const VertexSource& source, uint32_t pointCount) {
  const size_t count = static_cast<size_t>(pointCount) + 1;
  std::vector<uint64_t> pairs = LargePagedVector<uint64_t>(count, 0);
  for (size_t point = 0; point < count; ++point) {
    const uint32_t key = HashBytes(PointKeyOf(source, static_cast<uint32_t>(point), pointCount));
    pairs[point] = uint64_t{key} << 32 | point;
  }
  SortByHash(pairs);
  std::vector<uint32_t> classes = LargePagedVector<uint32_t>(count, 0);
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

CornerKey CornerKeyOf(const VertexSource& source, int64_t corner) {
  const int32_t point = CornerPoint(*source.mesh, corner);
  return {CornerNormal(source, corner, point), CornerUv(source, corner, point)};
}

// The point of a corner as the weld numbers points: `pointCount` for a corner naming none.
uint32_t PointSlot(const VertexSource& source, uint32_t pointCount, int64_t corner) {
  const int32_t point = CornerPoint(*source.mesh, corner);
  const bool named = point >= 0 && static_cast<uint32_t>(point) < pointCount;
  return named ? static_cast<uint32_t>(point) : pointCount;
}

// Point numbers and the stand-in for none stay below kNone; corners name points by 31-bit
// numbers anyway.
uint32_t WeldedPointCount(const Mesh& mesh) {
  return static_cast<uint32_t>(std::min<int64_t>(ControlPointCount(mesh), int64_t{kNone} - 1));
}

}  // namespace

HashedNumbers::HashedNumbers() : slots_(16, Slot{0, kNone}) {
  // Where the table lies and when it was made: no file can know it in advance, so no file can be
  // made whose keys all fall on one slot. The numbers found do not depend on it.
  const auto now =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed_ = (reinterpret_cast<uintptr_t>(this) ^ now) * 0x9E3779B97F4A7C15ull;
}

void HashedNumbers::Insert(uint32_t hash, uint32_t number) {
  size_t mask = slots_.size() - 1;
  size_t slot = hash & mask;
  while (slots_[slot].number != kNone) slot = (slot + 1) & mask;
  slots_[slot] = {hash, number};
  if (2 * ++used_ <= slots_.size()) return;
  std::vector<Slot> old(2 * slots_.size(), Slot{0, kNone});
  old.swap(slots_);
  mask = slots_.size() - 1;
  for (const Slot& entry : old) {
    if (entry.number == kNone) continue;
    slot = entry.hash & mask;
    while (slots_[slot].number != kNone) slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

std::vector<uint32_t> ClassifyPoints(const VertexSource& source) {
  return ClassifyPointsOf(source, WeldedPointCount(*source.mesh));
}

Welder::Welder(const VertexSource& source, size_t cornerCount,
               std::vector<int64_t>& vertexCorners)
    : source_(source),
      vertexCorners_(vertexCorners),
      pointCount_(WeldedPointCount(*source.mesh)),
      head_(LargePagedVector(static_cast<size_t>(pointCount_) + 1, kNone)),
      chained_(LargePagedVector<uint8_t>(static_cast<size_t>(pointCount_) + 1, 0)) {
  // Room for as many vertices as corners: only what the vertices fill is ever touched, and growing
  // by copies would fault every page in again.
  ReserveLargePages(vertexCorners_, cornerCount);
  ReserveLargePages(next_, cornerCount);
}

uint32_t Welder::NumberOf(int64_t corner) {
  const uint32_t point = PointSlot(source_, pointCount_, corner);
  const CornerKey key = CornerKeyOf(source_, corner);
  for (uint32_t v = head_[point]; v != kNone; v = next_[v]) {
    if (SameBits(CornerKeyOf(source_, vertexCorners_[v]), key)) return v;
  }
  const auto fresh = static_cast<uint32_t>(vertexCorners_.size());
  if (chained_[point] < kChainLength) {
    ++chained_[point];
    next_.push_back(head_[point]);
    head_[point] = fresh;
  } else {
    const uint32_t hash = HashBytes(PlacedKey{point, key}, full_.Seed());
    const uint32_t found = full_.Find(hash, [&](uint32_t v) {
      const int64_t other = vertexCorners_[v];
      return PointSlot(source_, pointCount_, other) == point &&
             SameBits(CornerKeyOf(source_, other), key);
    });
    if (found != kNone) return found;
    full_.Insert(hash, fresh);
    next_.push_back(kNone);
  }
  vertexCorners_.push_back(corner);
  return fresh;
}

void MergePointsSpelledAlike(const VertexSource& source, std::span<const uint32_t> classes,
                             std::vector<int64_t>& vertexCorners, std::vector<uint32_t>& indices) {
  std::vector<uint8_t> shared(classes.size(), 0);
  bool anyShared = false;
  for (size_t point = 0; point < classes.size(); ++point) {
    if (classes[point] == point) continue;
    shared[classes[point]] = 1;
    anyShared = true;
  }
  if (!anyShared) return;

  const auto pointCount = static_cast<uint32_t>(classes.size() - 1);
  const auto classOf = [&](int64_t corner) {
    return classes[PointSlot(source, pointCount, corner)];
  };
  // Vertices are kept in place, in order; a vertex folded into an earlier one takes its number.
  std::vector<uint32_t> renumbered(vertexCorners.size());
  HashedNumbers kept;
  uint32_t keptCount = 0;
  for (size_t v = 0; v < vertexCorners.size(); ++v) {
    const int64_t corner = vertexCorners[v];
    const uint32_t pointClass = classOf(corner);
    if (shared[pointClass]) {
      const CornerKey key = CornerKeyOf(source, corner);
      const uint32_t hash = HashBytes(PlacedKey{pointClass, key}, kept.Seed());
      const uint32_t earlier = kept.Find(hash, [&](uint32_t k) {
        return classOf(vertexCorners[k]) == pointClass &&
               SameBits(CornerKeyOf(source, vertexCorners[k]), key);
      });
      if (earlier != kNone) {
        renumbered[v] = earlier;
        continue;
      }
      kept.Insert(hash, keptCount);
    }
    renumbered[v] = keptCount;
    vertexCorners[keptCount++] = corner;
  }
  vertexCorners.resize(keptCount);
  for (uint32_t& index : indices) index = renumbered[index];
}

}  // namespace fbxbake::detail
