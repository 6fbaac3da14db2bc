#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mesh/detail/whole_mesh.h"
#include "mesh/mesh.h"
#include "pipeline/pipeline.h"

namespace fbxbake::detail {
namespace {

using Points = std::vector<std::array<double, 3>>;

Points Flat(const std::vector<std::array<double, 2>>& xy) {
  Points points;
  for (const auto& p : xy) points.push_back({p[0], p[1], 0});
  return points;
}

// Twice the signed area of a triangle or polygon in the xy plane.
double Area2(const Points& poly) {
  double sum = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const auto& a = poly[i];
    const auto& b = poly[(i + 1) % poly.size()];
    sum += a[0] * b[1] - b[0] * a[1];
  }
  return sum;
}

bool InsidePolygon(const Points& poly, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto& a = poly[i];
    const auto& b = poly[j];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) {
      inside = !inside;
    }
  }
  return inside;
}

// The triangulation of a simple xy polygon is sound when it has n - 2 triangles that keep the
// polygon's winding, lie inside it and add up to its area.
void ExpectCovers(const Points& poly) {
  std::vector<int32_t> triangles;
  TriangulatePolygon(poly, triangles);
  ASSERT_EQ(triangles.size(), 3 * (poly.size() - 2));
  const double sign = Area2(poly) > 0 ? 1 : -1;
  double total = 0;
  for (size_t t = 0; t < triangles.size(); t += 3) {
    const Points tri = {poly[triangles[t]], poly[triangles[t + 1]], poly[triangles[t + 2]]};
    const double area = sign * Area2(tri);
    EXPECT_GE(area, 0) << "triangle " << t / 3 << " turns the wrong way";
    total += area;
    const double cx = (tri[0][0] + tri[1][0] + tri[2][0]) / 3;
    const double cy = (tri[0][1] + tri[1][1] + tri[2][1]) / 3;
    if (area > 1e-12) {
      EXPECT_TRUE(InsidePolygon(poly, cx, cy)) << "triangle " << t / 3;
    }
  }
  EXPECT_NEAR(total, sign * Area2(poly), 1e-9);
}

TEST(TriangulatePolygon, FansConvexPolygonsFromTheFirstCorner) {
  std::vector<int32_t> triangles;
  TriangulatePolygon(Flat({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), triangles);
  EXPECT_EQ(triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));

  triangles.clear();  // collinear corners do not make a polygon concave
  TriangulatePolygon(Flat({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}), triangles);
  EXPECT_EQ(triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST(TriangulatePolygon, FansConvexOutlinesWhateverTheirTurns) {
  // Sharp corners and many corners: the turns add up to one turn round however they are shared.
  auto regular = [](int corners, double start) {
    Points outline;
    for (int k = 0; k < corners; ++k) {
      const double angle = start + 2 * std::numbers::pi * k / corners;
      outline.push_back({std::cos(angle), std::sin(angle), 0});
    }
    return outline;
  };
  const std::vector<std::pair<std::string, Points>> cases = {
      {"quad with one sharp corner", Flat({{0, 0}, {4, 0}, {1, 1}, {0, 1}})},
      {"quad with two sharp corners", Flat({{0, 0}, {4, 1}, {5, 2}, {1, 1}})},
      {"triangle with a corner on an edge", Flat({{0, 0}, {4, 0}, {0, 1}, {0, 0.5}})},
      {"hexagon", regular(6, 0.1)},
      {"forty corners", regular(40, 0.3)},
  };
  for (const auto& [name, outline] : cases) {
    SCOPED_TRACE(name);
    std::vector<int32_t> triangles, fan;
    TriangulatePolygon(outline, triangles);
    for (int32_t k = 1; k + 1 < static_cast<int32_t>(outline.size()); ++k) {
      fan.insert(fan.end(), {0, k, k + 1});
    }
    EXPECT_EQ(triangles, fan);
  }
}

TEST(TriangulatePolygon, ClipsConcavePolygonsInsideTheirOutline) {
  const std::vector<std::pair<std::string, Points>> cases = {
      {"L shape", Flat({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}})},
      {"L shape from the reflex corner", Flat({{1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}, {2, 1}})},
      {"arrow head", Flat({{0, 0}, {2, 1}, {0, 2}, {0.5, 1}})},
      {"clockwise arrow head", Flat({{0.5, 1}, {0, 2}, {2, 1}, {0, 0}})},
      {"comb", Flat({{0, 0},
                     {5, 0},
                     {5, 3},
                     {4, 3},
                     {4, 1},
                     {3, 1},
                     {3, 3},
                     {2, 3},
                     {2, 1},
                     {1, 1},
                     {1, 3},
                     {0, 3}})},
      {"star", Flat({{0, 3},
                     {1, 1},
                     {3, 1},
                     {1.5, -0.5},
                     {2, -3},
                     {0, -1.5},
                     {-2, -3},
                     {-1.5, -0.5},
                     {-3, 1},
                     {-1, 1}})},
      {"L shape with its reflex corner repeated",
       Flat({{2, 1}, {1, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}})},
      {"comb with its reflex corners repeated", Flat({{0, 0},
                                                      {4, 0},
                                                      {4, 1},
                                                      {3, 1},
                                                      {3, 1},
                                                      {3, 3},
                                                      {2, 3},
                                                      {2, 1},
                                                      {2, 1},
                                                      {1, 1},
                                                      {1, 3},
                                                      {0, 3}})},
      // A square with a square hole, joined to the outline by a seam of repeated corners.
      {"square with a hole",
       Flat({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}})},
  };
  for (const auto& [name, poly] : cases) {
    SCOPED_TRACE(name);
    ExpectCovers(poly);
  }
}

TEST(TriangulatePolygon, ClipsInThePlaneOfTheBestFitNormal) {
  // The L shape stood up in the plane x + y = const and viewed from behind: projection must pick
  // a plane that keeps the shape and its winding.
  const Points l = Flat({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  Points tilted;
  for (const auto& p : l) tilted.push_back({p[0] * 0.6, 5 - p[0] * 0.8, p[1]});
  std::vector<int32_t> triangles;
  TriangulatePolygon(tilted, triangles);
  std::vector<int32_t> expected;
  TriangulatePolygon(l, expected);
  EXPECT_EQ(triangles, expected);
}

TEST(TriangulatePolygon, DegeneratePolygonsStillGiveEveryCornerATriangle) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::string, Points>> cases = {
      {"collinear", Flat({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}})},
      {"all one point", Flat({{1, 1}, {1, 1}, {1, 1}, {1, 1}})},
      {"repeated corners", Flat({{0, 0}, {0, 0}, {2, 0}, {2, 0}, {2, 2}, {1, 0.5}, {0, 2}})},
      {"not a number", Points{{0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"infinite", Points{{0, 0, 0}, {inf, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
      {"bow tie", Flat({{0, 0}, {2, 2}, {2, 0}, {0, 2}})},
      {"pentagram drawn in one stroke",
       Flat({{0, 3}, {1.8, -2.4}, {-2.9, 0.9}, {2.9, 0.9}, {-1.8, -2.4}})},
  };
  for (const auto& [name, poly] : cases) {
    SCOPED_TRACE(name);
    std::vector<int32_t> triangles;
    TriangulatePolygon(poly, triangles);
    ASSERT_EQ(triangles.size(), 3 * (poly.size() - 2));
    std::vector<bool> used(poly.size(), false);
    for (int32_t corner : triangles) {
      ASSERT_GE(corner, 0);
      ASSERT_LT(corner, static_cast<int32_t>(poly.size()));
      used[corner] = true;
    }
    for (size_t k = 0; k < poly.size(); ++k) EXPECT_TRUE(used[k]) << "corner " << k;
  }
}

TEST(TriangulatePolygon, OutlinesThatGrazeThemselvesLeaveOnlyASliverFlipped) {
  // A "Y" from a font: the edge from the right arm's tip down to the stem crosses the crotch's
  // edge by a hair, so no triangulation is clean, but the flipped part must stay that hair.
  const Points y = Flat({{3.03251, 3.27256},
                         {4.93473, 5.97231},
                         {5.72176, 5.97231},
                         {2.18505, 2.51},
                         {2.23196, 0},
                         {1.38453, 0},
                         {1.31463, 2.4938},
                         {0.746136, 5.97231},
                         {1.71349, 5.97231}});
  for (const Points& poly : {y, Points(y.rbegin(), y.rend())}) {
    std::vector<int32_t> triangles;
    TriangulatePolygon(poly, triangles);
    ASSERT_EQ(triangles.size(), 3 * (poly.size() - 2));
    const double sign = Area2(poly) > 0 ? 1 : -1;
    double flipped = 0;
    for (size_t t = 0; t < triangles.size(); t += 3) {
      const double area =
          sign * Area2({poly[triangles[t]], poly[triangles[t + 1]], poly[triangles[t + 2]]});
      if (area < 0) flipped -= area;
    }
    EXPECT_LT(flipped, 0.02 * sign * Area2(poly));
  }
}

TEST(TriangulatePolygon, RandomSelfCrossingOutlinesTerminateWithNMinus2Triangles) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-1, 1);
  for (int round = 0; round < 200; ++round) {
    Points poly(3 + random() % 60);
    for (auto& p : poly) p = {coordinate(random), coordinate(random), coordinate(random) * 0.1};
    std::vector<int32_t> triangles;
    TriangulatePolygon(poly, triangles);
    ASSERT_EQ(triangles.size(), 3 * (poly.size() - 2));
  }
}

TEST(TriangulatePolygon, RegularStarsCoverTheirArea) {
  // Simple polygons with many reflex corners exercise the neighbour-only ear updates.
  for (int spikes : {5, 17, 200}) {
    Points star;
    for (int k = 0; k < 2 * spikes; ++k) {
      const double angle = k * 3.14159265358979 / spikes;
      const double radius = k % 2 == 0 ? 10 : 3;
      star.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
    }
    SCOPED_TRACE(spikes);
    ExpectCovers(star);
  }
}

// ---- Whole meshes -------------------------------------------------------------------------------

// A mesh over the control points 0 1 2 3 = (0,0) (1,0) (1,1) (0,1), polygons given by their
// control-point indices.
Mesh SquareMesh(const std::vector<std::vector<int32_t>>& polygons) {
  Mesh mesh;
  mesh.controlPoints = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  for (const auto& polygon : polygons) {
    mesh.polygonStarts.push_back(static_cast<int64_t>(mesh.polygonVertices.size()));
    mesh.polygonVertices.insert(mesh.polygonVertices.end(), polygon.begin(), polygon.end());
  }
  return mesh;
}

LayerElement Element(MappingMode mapping, ReferenceMode reference, int stride,
                     std::vector<double> direct, std::vector<int32_t> index = {}) {
  LayerElement element;
  element.mapping = mapping;
  element.reference = reference;
  element.stride = stride;
  element.direct = std::move(direct);
  element.index = std::move(index);
  return element;
}

TEST(TriangulateMesh, LeavesTriangleMeshesAsTheyAre) {
  Mesh mesh = SquareMesh({{0, 1, 2}, {0, 2, 3}});
  mesh.normals.push_back(Element(MappingMode::ByPolygonVertex, ReferenceMode::Direct, 4,
                                 {1, 0, 0, 0, 2, 0, 0, 0}));  // shorter than the corners
  const Mesh before = mesh;
  TriangulateMesh(mesh);
  EXPECT_EQ(mesh.polygonVertices, before.polygonVertices);
  EXPECT_EQ(mesh.polygonStarts, before.polygonStarts);
  EXPECT_EQ(mesh.normals[0].direct, before.normals[0].direct);
}

TEST(TriangulateMesh, FansQuadsAndDropsPolygonsOfFewerThanThreeCorners) {
  Mesh mesh = SquareMesh({{3}, {0, 1, 2, 3}, {1, 2}, {2, 3, 0}});
  TriangulateMesh(mesh);
  EXPECT_EQ(mesh.polygonVertices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 2, 3, 0}));
  EXPECT_EQ(mesh.polygonStarts, (std::vector<int64_t>{0, 3, 6}));
  EXPECT_EQ(PolygonCount(mesh), 3);
  EXPECT_EQ(PolygonSize(mesh, 2), 3);
}

TEST(TriangulateMesh, RelaysPolygonVertexElementsToFollowTheCorners) {
  // Old corners: polygon {3} is corner 0, the quad corners 1-4, the pair 5-6, the triangle 7-9.
  // New corners come from old corners 1 2 3 | 1 3 4 | 7 8 9.
  Mesh mesh = SquareMesh({{3}, {0, 1, 2, 3}, {1, 2}, {2, 3, 0}});
  std::vector<double> normals;
  for (int c = 0; c < 10; ++c) normals.insert(normals.end(), {double(c), 0, 0, 0.5});
  normals.resize(4 * 9);  // old corner 9 lies past the array: it reads as zeros
  mesh.normals.push_back(Element(MappingMode::ByPolygonVertex, ReferenceMode::Direct, 4, normals));
  mesh.normals.push_back(Element(MappingMode::ByPolygonVertex, ReferenceMode::IndexToDirect, 4,
                                 {7, 7, 7, 7}, {10, 11, 12, 13, 14, 15, 16, 17}));
  mesh.normals.push_back(
      Element(MappingMode::ByControlPoint, ReferenceMode::Direct, 4, {1, 2, 3, 4}));  // untouched
  LayerElement singles = Element(MappingMode::ByPolygonVertex, ReferenceMode::Direct, 3, {});
  for (int c = 0; c < 10; ++c) singles.singles.insert(singles.singles.end(), {float(c), 1, 0});
  mesh.normals.push_back(singles);  // normals as read: single precision
  mesh.uvs[0].push_back(Element(MappingMode::ByPolygonVertex, ReferenceMode::IndexToDirect, 2,
                                {0.5, 0.5}, {}));  // reads index 0 everywhere: stays empty
  mesh.uvs[3].push_back(Element(MappingMode::ByPolygonVertex, ReferenceMode::Index, 2, {},
                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  mesh.uvs[5].push_back(
      Element(MappingMode::ByPolygonVertex, ReferenceMode::Direct, 2,
              {0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 18, 9, 19}));
  TriangulateMesh(mesh);

  const std::vector<int> source = {1, 2, 3, 1, 3, 4, 7, 8, 9};
  std::vector<double> expectedNormals, expectedUv5;
  std::vector<int32_t> expectedIndex, expectedUv3Index;
  for (int c : source) {
    if (c < 9) {
      expectedNormals.insert(expectedNormals.end(), {double(c), 0, 0, 0.5});
    } else {
      expectedNormals.insert(expectedNormals.end(), {0, 0, 0, 0});
    }
    expectedIndex.push_back(c < 8 ? 10 + c : 0);
    expectedUv3Index.push_back(c);
    expectedUv5.insert(expectedUv5.end(), {double(c), double(10 + c)});
  }
  EXPECT_EQ(mesh.normals[0].direct, expectedNormals);
  EXPECT_EQ(mesh.normals[1].index, expectedIndex);
  EXPECT_EQ(mesh.normals[1].direct, (std::vector<double>{7, 7, 7, 7}));
  EXPECT_EQ(mesh.normals[2].direct, (std::vector<double>{1, 2, 3, 4}));
  std::vector<float> expectedSingles;
  for (int c : source) expectedSingles.insert(expectedSingles.end(), {float(c), 1, 0});
  EXPECT_EQ(mesh.normals[3].singles, expectedSingles);
  EXPECT_TRUE(mesh.uvs[0][0].index.empty());
  EXPECT_EQ(mesh.uvs[3][0].index, expectedUv3Index);
  EXPECT_EQ(mesh.uvs[5][0].direct, expectedUv5);
}

TEST(TriangulateMesh, ClipsConcavePolygonsAndReadsMissingControlPointsAsOrigin) {
  Mesh mesh;
  // The L shape, its last corner naming a control point that does not exist (read as the origin,
  // which is where the L's corner (0, 0) would be anyway).
  mesh.controlPoints = {2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0};
  mesh.polygonVertices = {0, 1, 2, 3, 4, 99};
  mesh.polygonStarts = {0};
  TriangulateMesh(mesh);
  ASSERT_EQ(mesh.polygonVertices.size(), 12u);
  double total = 0;
  for (size_t t = 0; t < 12; t += 3) {
    Points tri;
    for (size_t k = 0; k < 3; ++k) {
      const auto p = ControlPoint(mesh, mesh.polygonVertices[t + k]);
      tri.push_back({p[0], p[1], p[2]});
    }
    EXPECT_GE(Area2(tri), 0);
    total += Area2(tri);
  }
  EXPECT_DOUBLE_EQ(total, 2 * 3.0);
}

// Converting `mesh` (its polygons split as the conversion goes) gives exactly what converting it
// after TriangulateMesh gives, with the same diagnostics, once `normals` and `uvs` are its first
// normal element and UV set.
void ExpectConvertsAsTriangulatedFirst(Mesh mesh, LayerElement normals, LayerElement uvs) {
  mesh.normals.push_back(std::move(normals));
  mesh.uvs[0].push_back(std::move(uvs));
  mesh.layers.push_back(Layer{.normal = 0});
  mesh.layers[0].uv[0] = 0;
  Scene scene, triangulated;
  scene.meshes.emplace_back().mesh = mesh;
  triangulated.meshes.emplace_back().mesh = mesh;
  TriangulateMesh(triangulated.meshes[0].mesh);

  // Split as it goes, with the run's worker thread for a large mesh; first, on this thread alone.
  Diagnostics asItGoes, first;
  Worker worker;
  const ConvertedMesh converted = SpellOut(WeldMesh(scene, 0, asItGoes, &worker));
  const ConvertedMesh expected = SpellOut(WeldMesh(triangulated, 0, first));
  EXPECT_EQ(asItGoes.sent, first.sent);
  ASSERT_FALSE(expected.indices.empty());
  EXPECT_EQ(converted.indices, expected.indices);
  ASSERT_EQ(converted.vertices.size(), expected.vertices.size());
  for (size_t v = 0; v < expected.vertices.size(); ++v) {
    ASSERT_EQ(std::memcmp(&converted.vertices[v], &expected.vertices[v], sizeof(Vertex)), 0)
        << "vertex " << v;
  }
}

TEST(TriangulateMesh, ConvertingTriangulatesAsTriangulatingFirstWould) {
  // The conversion splits polygons as it goes; it must give what converting the mesh that
  // TriangulateMesh leaves gives, whatever the elements' mappings and however short their arrays.
  struct Case {
    std::string name;
    LayerElement normals;
    LayerElement uvs;
  };
  const std::vector<Case> cases = {
      {"direct by corner, shorter than the corners",
       Element(MappingMode::ByPolygonVertex, ReferenceMode::Direct, 3,
               {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0.5, 0, 1, 0, 0.5, 1}),
       Element(MappingMode::ByPolygonVertex, ReferenceMode::Direct, 2,
               {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5, 0.25, 0.75, 0.75, 0.25})},
      {"indexed by corner, indices out of range",
       Element(MappingMode::ByPolygonVertex, ReferenceMode::IndexToDirect, 3, {0, 0, 1, 1, 0, 0},
               {1, 0, 1, 7, 0, 1, 1, 0}),
       Element(MappingMode::ByPolygonVertex, ReferenceMode::Index, 2, {0.5, 0.5, 1, 0},
               {1, 1, 0, -3, 1, 0, 1})},
      {"by control point",
       Element(MappingMode::ByControlPoint, ReferenceMode::Direct, 3, {0, 0, 1, 0, 1, 0}),
       Element(MappingMode::ByControlPoint, ReferenceMode::IndexToDirect, 2, {0, 0, 1, 1},
               {1, 0, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectConvertsAsTriangulatedFirst(
        SquareMesh({{3}, {0, 1, 2, 3}, {1, 2}, {2, 3, 0, 9}, {0, 2, 1}}), c.normals, c.uvs);
  }
}

TEST(TriangulateMesh, LargeMeshesConvertAsTriangulatingFirstWould) {
  // Large meshes are split block by block, partly on a second thread, ahead of the weld: quads,
  // concave pentagons and triangles in turn, and a stretch of polygons too short to give a
  // triangle, longer than a block, so that whole blocks give no corner at all.
  constexpr int32_t kColumns = 400;
  Mesh mesh;
  for (int32_t p = 0; p < kColumns * 300; ++p) {
    const double wave = 0.01 * (p % 7);
    mesh.controlPoints.insert(
        mesh.controlPoints.end(),
        {static_cast<double>(p % kColumns), static_cast<double>(p / kColumns), wave, 0});
  }
  auto addPolygon = [&mesh](std::initializer_list<int32_t> points) {
    mesh.polygonStarts.push_back(static_cast<int64_t>(mesh.polygonVertices.size()));
    mesh.polygonVertices.insert(mesh.polygonVertices.end(), points);
  };
  for (int32_t row = 0; row < 299; ++row) {
    for (int32_t column = 0; column + 1 < kColumns; ++column) {
      const int32_t p = row * kColumns + column;
      if (row == 120) {
        addPolygon({p, p + 1});  // 399 * 30 of these in a row, from row 120 to 149
        continue;
      }
      if (row > 120 && row < 150) {
        addPolygon({p});
        continue;
      }
      switch (column % 3) {
        case 0:
          addPolygon({p, p + 1, p + kColumns + 1, p + kColumns});
          break;
        case 1:  // an arrow head: concave at its last corner
          addPolygon({p, p + 1, p + kColumns + 1, p + kColumns, p + 1 + kColumns / 2});
          break;
        default:
          addPolygon({p, p + 1, p + kColumns});
      }
    }
  }
  const size_t corners = mesh.polygonVertices.size();
  LayerElement normals = Element(MappingMode::ByPolygonVertex, ReferenceMode::Direct, 3, {});
  LayerElement uvs = Element(MappingMode::ByPolygonVertex, ReferenceMode::IndexToDirect, 2,
                             {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5});
  for (size_t c = 0; c < corners; ++c) {
    normals.direct.insert(normals.direct.end(), {0, static_cast<double>(c % 5), 1});
    uvs.index.push_back(static_cast<int32_t>(c % 5));
  }
  ExpectConvertsAsTriangulatedFirst(std::move(mesh), std::move(normals), std::move(uvs));
}

}  // namespace
}  // namespace fbxbake::detail
