// Polygon triangulation: fans for convex polygons, ear clipping for the rest, and the re-laying
// of per-corner layer elements that follows.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "mesh/detail/whole_mesh.h"
#include "mesh/mesh.h"

namespace fbxbake::detail {
namespace {

// Ear clipping may spend this many steps (ear tests, grid rows and corners looked at) per corner
// of the polygon, and no more than the second number in all. Real polygons, even mazes of tens of
// thousands of corners, need a few dozen per corner; past the budget the rest of the polygon is
// fanned, so that a hostile outline cannot buy minutes of work.
constexpr int64_t kEarStepsPerCorner = 128;
constexpr int64_t kMaxEarSteps = int64_t{1} << 25;

struct Point2 {
  double x = 0;
  double y = 0;
};

// Twice the signed area of (a, b, c): positive when they turn counter-clockwise.
double Cross(const Point2& a, const Point2& b, const Point2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool SamePoint(const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; }

// The corners after and before corner i of an outline of n corners; cheaper than a remainder,
// which costs a division for every corner of every polygon.
size_t NextCorner(size_t i, size_t n) { return i + 1 == n ? 0 : i + 1; }
size_t PreviousCorner(size_t i, size_t n) { return i == 0 ? n - 1 : i - 1; }

void AppendFan(std::span<const int32_t> ring, std::vector<int32_t>& triangles) {
  for (size_t k = 1; k + 1 < ring.size(); ++k) {
    triangles.insert(triangles.end(), {ring[0], ring[k], ring[k + 1]});
  }
}

void AppendFan(size_t n, std::vector<int32_t>& triangles) {
  for (size_t k = 1; k + 1 < n; ++k) {
    triangles.insert(triangles.end(), {0, static_cast<int32_t>(k), static_cast<int32_t>(k + 1)});
  }
}

// Projects the polygon onto the coordinate plane its Newell normal leans on most (into `plane`, of
// the polygon's size), ordered so that the outline runs counter-clockwise. False when the normal is
// zero or not finite (no area, or not-a-number points): such a polygon has no plane to clip in.
bool ProjectToPlane(std::span<const std::array<double, 3>> points, std::span<Point2> plane) {
  double normal[3] = {0, 0, 0};
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    const auto& q = points[NextCorner(i, points.size())];
    normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
    normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
    normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
  }
  if (!std::isfinite(normal[0]) || !std::isfinite(normal[1]) || !std::isfinite(normal[2])) {
    return false;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (std::fabs(normal[a]) > std::fabs(normal[axis])) axis = a;
  }
  if (normal[axis] == 0) return false;
  // Dropping `axis` leaves (u, v) with u x v along +axis; swapping them reverses the winding.
  int u = (axis + 1) % 3;
  int v = (axis + 2) % 3;
  if (normal[axis] < 0) std::swap(u, v);
  for (size_t i = 0; i < points.size(); ++i) plane[i] = {points[i][u], points[i][v]};
  return true;
}

// The turns of an outline without repeated corners are all to the left (or straight) and add up
// to less than one and a half turns round. The turns are measured only when need be: a left turn
// is at most a quarter turn when the next edge does not point back (their dot product's sign is
// clear), and otherwise at most a quarter turn plus the angle whose tangent is -dot / cross, which
// is less than that ratio. When those bounds add up to clearly less than one and a half turns, so
// do the turns, however they would be rounded: so it goes for nearly every quad of a real mesh,
// whose right angles give dot products of either sign.
bool TurnsOnceLeft(std::span<const Point2> outline) {
  constexpr double kQuarterTurn = std::numbers::pi / 2;
  constexpr double kLimit = 3 * std::numbers::pi;
  const size_t n = outline.size();
  // The turn at corner i: its sine and cosine, each scaled by the two edges' lengths.
  const auto turnAt = [&](size_t i) {
    const Point2& a = outline[PreviousCorner(i, n)];
    const Point2& b = outline[i];
    const Point2& c = outline[NextCorner(i, n)];
    return std::array<double, 2>{Cross(a, b, c),
                                 (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)};
  };
  double turningAtMost = 0;
  bool bounded = true;
  for (size_t i = 0; i < n; ++i) {
    const auto [cross, dot] = turnAt(i);
    if (cross < 0) return false;
    bounded = bounded && !std::isnan(cross) && !std::isnan(dot);
    turningAtMost += kQuarterTurn;
    if (std::signbit(dot)) turningAtMost += std::min(kQuarterTurn, -dot / std::fabs(cross));
  }
  // The margin covers the rounding of n angles and of their bounds many times over.
  if (bounded && turningAtMost < kLimit - 1e-6) return true;
  double turning = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto [cross, dot] = turnAt(i);
    turning += std::atan2(cross, dot);
  }
  return turning < kLimit;
}

// Convex: every turn is to the left (or straight) and the outline turns round exactly once, which
// rules out stars drawn in one stroke. Repeated corners are passed over: a zero-length edge makes
// no turn of its own and would hide the turn at a repeated reflex corner.
bool IsConvex(std::span<const Point2> plane) {
  const size_t n = plane.size();
  bool repeated = false;
  for (size_t i = 0; i < n && !repeated; ++i)
    repeated = SamePoint(plane[i], plane[NextCorner(i, n)]);
  if (!repeated) return TurnsOnceLeft(plane);
  std::vector<Point2> distinct;
  distinct.reserve(n);
  for (const Point2& p : plane) {
    if (distinct.empty() || !SamePoint(distinct.back(), p)) distinct.push_back(p);
  }
  while (distinct.size() > 1 && SamePoint(distinct.front(), distinct.back())) distinct.pop_back();
  return TurnsOnceLeft(distinct);
}

// The corners that may block ears, bucketed by a uniform grid over the polygon's bounding box so
// that an ear test looks only at the cells its triangle's box covers. Entries are never removed;
// the ring's flags tell which ones still count.
struct ReflexGrid {
  double minX = 0, minY = 0;
  double scaleX = 0, scaleY = 0;   // cells per unit
  int size = 1;                    // cells per side
  std::vector<int32_t> cellStart;  // size * size + 1 offsets into `corners`
  std::vector<int32_t> corners;
};

int GridCell(double value, double min, double scale, int size) {
  const double cell = (value - min) * scale;
  if (!(cell > 0)) return 0;
  return cell >= size - 1 ? size - 1 : static_cast<int>(cell);
}

ReflexGrid MakeReflexGrid(std::span<const Point2> plane, const std::vector<int32_t>& reflex) {
  ReflexGrid grid;
  double maxX = plane[0].x, maxY = plane[0].y;
  grid.minX = maxX;
  grid.minY = maxY;
  for (const Point2& p : plane) {
    grid.minX = std::min(grid.minX, p.x);
    grid.minY = std::min(grid.minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  // About one reflex corner per cell.
  grid.size = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(reflex.size()))), 1, 1024);
  if (maxX > grid.minX) grid.scaleX = grid.size / (maxX - grid.minX);
  if (maxY > grid.minY) grid.scaleY = grid.size / (maxY - grid.minY);
  const size_t cells = static_cast<size_t>(grid.size) * static_cast<size_t>(grid.size);
  std::vector<int32_t> cellOf(reflex.size());
  grid.cellStart.assign(cells + 1, 0);
  for (size_t k = 0; k < reflex.size(); ++k) {
    const Point2& p = plane[reflex[k]];
    cellOf[k] = GridCell(p.y, grid.minY, grid.scaleY, grid.size) * grid.size +
                GridCell(p.x, grid.minX, grid.scaleX, grid.size);
    ++grid.cellStart[cellOf[k] + 1];
  }
  for (size_t c = 0; c < cells; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
  grid.corners.resize(reflex.size());
  std::vector<int32_t> fill(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (size_t k = 0; k < reflex.size(); ++k) grid.corners[fill[cellOf[k]]++] = reflex[k];
  return grid;
}

// Ear clipping over a ring of corners, linked both ways so that clipping is O(1).
struct EarRing {
  std::span<const Point2> plane;
  std::vector<int32_t> prev;
  std::vector<int32_t> next;  // -1 once the corner is clipped
  std::vector<bool> reflex;   // does not turn strictly left
  std::vector<bool> ear;
  std::vector<int32_t> ears;  // corners once found to be ears, the latest last; some may be stale
  ReflexGrid grid;
  int64_t stepsLeft = 0;  // the work budget
};

bool TurnsLeft(const EarRing& ring, int32_t i) {
  return Cross(ring.plane[ring.prev[i]], ring.plane[i], ring.plane[ring.next[i]]) > 0;
}

// How strictly a corner is tested for being an ear. Only an outline that touches or crosses itself
// ever needs the looser kinds.
enum class EarTest {
  Strict,      // no reflex corner inside, and the diagonal inside both corners it joins
  NoneInside,  // no reflex corner inside
  ConvexOnly,  // turns left: at least the triangle is not flipped
};

// Only corners that do not turn strictly left can lie inside an ear of a simple polygon, so the
// test looks at those alone.
bool IsEar(EarRing& ring, int32_t i, EarTest test = EarTest::Strict) {
  if (ring.reflex[i]) return false;
  if (test == EarTest::ConvexOnly) return true;
  const int32_t before = ring.prev[i];
  const int32_t after = ring.next[i];
  const Point2& a = ring.plane[before];
  const Point2& b = ring.plane[i];
  const Point2& c = ring.plane[after];
  // In a simple polygon the diagonal a-c runs inside the corners it joins, so a convex neighbour
  // stays convex. An outline that grazes itself (font glyphs do) can break that.
  if (test == EarTest::Strict) {
    if (!ring.reflex[before] && Cross(ring.plane[ring.prev[before]], a, c) < 0) return false;
    if (!ring.reflex[after] && Cross(a, c, ring.plane[ring.next[after]]) < 0) return false;
  }
  --ring.stepsLeft;
  const ReflexGrid& grid = ring.grid;
  const int x0 = GridCell(std::min({a.x, b.x, c.x}), grid.minX, grid.scaleX, grid.size);
  const int x1 = GridCell(std::max({a.x, b.x, c.x}), grid.minX, grid.scaleX, grid.size);
  const int y0 = GridCell(std::min({a.y, b.y, c.y}), grid.minY, grid.scaleY, grid.size);
  const int y1 = GridCell(std::max({a.y, b.y, c.y}), grid.minY, grid.scaleY, grid.size);
  for (int y = y0; y <= y1; ++y) {
    if (--ring.stepsLeft <= 0) return false;  // out of budget: the rest is fanned
    const int row = y * grid.size;
    for (int32_t k = grid.cellStart[row + x0]; k < grid.cellStart[row + x1 + 1]; ++k) {
      const int32_t r = grid.corners[k];
      --ring.stepsLeft;
      if (!ring.reflex[r] || ring.next[r] < 0 || r == before || r == after) continue;
      const Point2& p = ring.plane[r];
      // A corner repeated at the ear's own points (the seam of a polygon with a hole cut into it)
      // does not block the ear.
      if (SamePoint(p, a) || SamePoint(p, b) || SamePoint(p, c)) continue;
      if (Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0) return false;
    }
  }
  return true;
}

void InitEarRing(EarRing& ring) {
  const size_t n = ring.plane.size();
  ring.prev.resize(n);
  ring.next.resize(n);
  for (size_t i = 0; i < n; ++i) {
    ring.prev[i] = static_cast<int32_t>(PreviousCorner(i, n));
    ring.next[i] = static_cast<int32_t>(NextCorner(i, n));
  }
  ring.reflex.assign(n, false);
  std::vector<int32_t> reflexCorners;
  for (int32_t i = 0; i < static_cast<int32_t>(n); ++i) {
    ring.reflex[i] = !TurnsLeft(ring, i);
    if (ring.reflex[i]) reflexCorners.push_back(i);
  }
  ring.grid = MakeReflexGrid(ring.plane, reflexCorners);
  ring.stepsLeft = std::min(kEarStepsPerCorner * static_cast<int64_t>(n), kMaxEarSteps);
  ring.ear.assign(n, false);
  for (int32_t i = static_cast<int32_t>(n) - 1; i >= 0; --i) {
    ring.ear[i] = IsEar(ring, i);
    if (ring.ear[i]) ring.ears.push_back(i);
  }
}

// Emits the ear at `i` and unlinks it. Removing an ear can change the ear status of its two
// neighbours only, so just they are tested again. Returns the corner after it.
int32_t ClipEar(EarRing& ring, int32_t i, std::vector<int32_t>& triangles) {
  const int32_t a = ring.prev[i];
  const int32_t c = ring.next[i];
  triangles.insert(triangles.end(), {a, i, c});
  ring.next[a] = c;
  ring.prev[c] = a;
  ring.next[i] = -1;
  ring.ear[i] = false;
  // In a simple polygon the neighbours can only turn convex; an outline that crosses itself can
  // make one reflex, and a reflex corner must never be clipped (its triangle would be flipped).
  ring.reflex[a] = !TurnsLeft(ring, a);
  ring.reflex[c] = !TurnsLeft(ring, c);
  for (int32_t v : {a, c}) {
    ring.ear[v] = IsEar(ring, v);
    if (ring.ear[v]) ring.ears.push_back(v);
  }
  return c;
}

double EarArea2(const EarRing& ring, int32_t i) {
  return Cross(ring.plane[ring.prev[i]], ring.plane[i], ring.plane[ring.next[i]]);
}

// Finds an ear: the latest one found that still stands, else by testing every corner of the ring
// from `start` again. -1 when no corner turns left at all.
int32_t FindEar(EarRing& ring, int32_t start, size_t remaining) {
  while (!ring.ears.empty()) {
    const int32_t v = ring.ears.back();
    ring.ears.pop_back();
    if (ring.next[v] >= 0 && ring.ear[v]) return v;
  }
  // The neighbour updates miss ears only in outlines that touch or cross themselves.
  int32_t v = start;
  for (size_t k = 0; k < remaining && ring.stepsLeft > 0; ++k, v = ring.next[v]) {
    if (IsEar(ring, v)) return v;
  }
  // Such an outline may have no ear at all. Clipping the smallest triangle that passes a looser
  // test keeps the flipped part it must leave somewhere to a sliver where the outline crosses.
  for (EarTest test : {EarTest::NoneInside, EarTest::ConvexOnly}) {
    int32_t best = -1;
    for (size_t k = 0; k < remaining && ring.stepsLeft > 0; ++k, v = ring.next[v]) {
      --ring.stepsLeft;
      if (IsEar(ring, v, test) && (best < 0 || EarArea2(ring, v) < EarArea2(ring, best))) best = v;
    }
    if (best >= 0) return best;
  }
  return -1;
}

void ClipEars(std::span<const Point2> plane, std::vector<int32_t>& triangles) {
  EarRing ring;
  ring.plane = plane;
  InitEarRing(ring);
  size_t remaining = plane.size();
  int32_t cursor = 0;
  while (remaining > 3 && ring.stepsLeft > 0) {
    const int32_t ear = FindEar(ring, cursor, remaining);
    if (ear < 0) break;
    cursor = ClipEar(ring, ear, triangles);
    --remaining;
  }
  std::vector<int32_t> rest;
  rest.reserve(remaining);
  for (int32_t v = cursor, k = 0; k < static_cast<int32_t>(remaining); ++k, v = ring.next[v]) {
    rest.push_back(v);
  }
  AppendFan(rest, triangles);  // the last triangle, or what the budget left
}

// Copies entry `from` of a per-corner array of `width` values to entry `to` of another, with zeros
// (the value outside the array) when `from` is outside.
template <class T>
void CopyEntry(const std::vector<T>& from, int64_t source, int width, std::vector<T>& to,
               size_t target) {
  const size_t w = static_cast<size_t>(width);
  const bool inside = source >= 0 && static_cast<size_t>(source) < from.size() / w;
  for (size_t k = 0; k < w; ++k) {
    to[target * w + k] = inside ? from[static_cast<size_t>(source) * w + k] : T{};
  }
}

// Re-lays `values` (`width` per entry) so that entry c is old entry `sourceCorner[c]`. An empty
// array reads as zeros everywhere before and after; it stays empty.
template <class T>
void RelayValues(std::vector<T>& values, int width, std::span<const int64_t> sourceCorner) {
  if (values.empty() || width <= 0) return;
  std::vector<T> relaid(sourceCorner.size() * static_cast<size_t>(width));
  for (size_t c = 0; c < sourceCorner.size(); ++c) {
    CopyEntry(values, sourceCorner[c], width, relaid, c);
  }
  values = std::move(relaid);
}

// `sourceCorner[c]` is the old corner that new corner c stands for.
void RelayElement(LayerElement& element, std::span<const int64_t> sourceCorner) {
  if (element.mapping != MappingMode::ByPolygonVertex) return;
  if (element.reference == ReferenceMode::Direct) {
    RelayValues(element.direct, element.stride, sourceCorner);
    RelayValues(element.singles, element.stride, sourceCorner);
  } else {
    RelayValues(element.index, 1, sourceCorner);
  }
}

}  // namespace

void TriangulatePolygon(std::span<const std::array<double, 3>> points,
                        std::vector<int32_t>& triangles) {
  const size_t n = points.size();
  if (n < 3) return;
  if (n == 3) {
    triangles.insert(triangles.end(), {0, 1, 2});
    return;
  }
  // Most polygons are small: their outline needs no memory of its own.
  constexpr size_t kOutlineOnStack = 16;
  std::array<Point2, kOutlineOnStack> onStack;
  std::vector<Point2> onHeap(n > kOutlineOnStack ? n : 0);
  const std::span<Point2> plane =
      n > kOutlineOnStack ? std::span<Point2>(onHeap) : std::span<Point2>(onStack).first(n);
  if (!ProjectToPlane(points, plane) || IsConvex(plane)) {
    AppendFan(n, triangles);
    return;
  }
  ClipEars(plane, triangles);
}

void TriangulateMeshPolygon(const Mesh& mesh, int64_t p, std::vector<std::array<double, 3>>& points,
                            std::vector<int32_t>& triangles) {
  const int64_t size = PolygonSize(mesh, p);
  if (size == 3) {
    // Most polygons of most meshes: no positions to look at.
    triangles.insert(triangles.end(), {0, 1, 2});
    return;
  }
  points.clear();
  for (int64_t k = 0; k < size; ++k) {
    const auto point = ControlPoint(mesh, PolygonVertex(mesh, p, k));
    points.push_back({point[0], point[1], point[2]});
  }
  TriangulatePolygon(points, triangles);
}

size_t TriangleCornerCount(const Mesh& mesh) {
  size_t corners = 0;
  for (int64_t p = 0, count = PolygonCount(mesh); p < count; ++p) {
    const int64_t size = PolygonSize(mesh, p);
    if (size >= 3) corners += 3 * static_cast<size_t>(size - 2);
  }
  return corners;
}

void TriangulateMesh(Mesh& mesh) {
  bool allTriangles = true;
  for (int64_t p = 0, count = PolygonCount(mesh); p < count && allTriangles; ++p) {
    allTriangles = PolygonSize(mesh, p) == 3;
  }
  if (allTriangles) return;

  std::vector<int64_t> sourceCorner;
  sourceCorner.reserve(TriangleCornerCount(mesh));
  ForEachTriangleCorner(mesh, [&](int64_t corner) { sourceCorner.push_back(corner); });

  std::vector<int32_t> vertices(sourceCorner.size());
  for (size_t c = 0; c < sourceCorner.size(); ++c) {
    vertices[c] = mesh.polygonVertices[static_cast<size_t>(sourceCorner[c])];
  }
  mesh.polygonVertices = std::move(vertices);
  mesh.polygonStarts.resize(sourceCorner.size() / 3);
  for (size_t t = 0; t < mesh.polygonStarts.size(); ++t) {
    mesh.polygonStarts[t] = static_cast<int64_t>(3 * t);
  }
  for (LayerElement& element : mesh.normals) RelayElement(element, sourceCorner);
  for (auto& channel : mesh.uvs) {
    for (LayerElement& element : channel) RelayElement(element, sourceCorner);
  }
}

}  // namespace fbxbake::detail
