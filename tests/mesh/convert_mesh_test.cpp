// Vertex assembly and welding, and triangulated meshes reaching the conversion.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/mesh_test_helpers.h"
#include "pipeline/pipeline.h"

namespace fbxbake::detail::testing {
namespace {

// The numbering follows first use: each index is at most one past the largest seen before it.
void ExpectFirstUseNumbering(const ConvertedMesh& mesh) {
  int64_t largest = -1;
  for (size_t i = 0; i < mesh.indices.size(); ++i) {
    ASSERT_LE(static_cast<int64_t>(mesh.indices[i]), largest + 1) << "corner " << i;
    largest = std::max<int64_t>(largest, mesh.indices[i]);
  }
  EXPECT_EQ(largest + 1, static_cast<int64_t>(mesh.vertices.size()));
}

class ConvertMeshTest : public ContainerTest {};

TEST_P(ConvertMeshTest, TwoTrianglesSharingAnEdgeGiveFourVertices) {
  SceneBuilder b;
  AddMesh(b, AddNode(b, "body", "Mesh"),
          {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0},
           .polygons = {0, 1, ~2, 2, 1, ~3},
           .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
           .normalMapping = "ByVertice",
           .uvs = {0, 0, 1, 0, 0, 1, 1, 1},
           .uvMapping = "ByVertice",
           .uvIndex = {0, 1, 2, 3}});
  const ConvertedScene converted = LoadAndConvert(b, Ascii());
  ASSERT_EQ(converted.meshes.size(), 1u);
  const ConvertedMesh& mesh = converted.meshes[0];
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  ASSERT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.sourceMesh, 0);
  const Vertex last = {{1, 1, 0}, {0, 0, 1}, {1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_TRUE(SameBits(mesh.vertices[3], last));
}

// A unit cube of 8 control points and 6 quads, one normal per face.
MeshSpec Cube() {
  MeshSpec spec;
  spec.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  spec.polygons = {0, 3, 2, ~1, 4, 5, 6, ~7, 0, 1, 5, ~4, 2, 3, 7, ~6, 1, 2, 6, ~5, 3, 0, 4, ~7};
  const std::vector<std::array<double, 3>> faceNormals = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0},
                                                          {0, 1, 0},  {1, 0, 0}, {-1, 0, 0}};
  for (const auto& n : faceNormals) {
    for (int corner = 0; corner < 4; ++corner)
      spec.normals.insert(spec.normals.end(), n.begin(), n.end());
  }
  return spec;
}

TEST_P(ConvertMeshTest, CubeWithFaceNormalsGivesTwentyFourVertices) {
  SceneBuilder b;
  AddMesh(b, AddNode(b, "cube", "Mesh"), Cube());
  const ConvertedScene converted = LoadAndConvert(b, Ascii());
  ASSERT_EQ(converted.meshes.size(), 1u);
  const ConvertedMesh& mesh = converted.meshes[0];
  EXPECT_EQ(mesh.indices.size(), 36u);
  EXPECT_EQ(mesh.vertices.size(), 24u);
  ExpectFirstUseNumbering(mesh);
}

TEST_P(ConvertMeshTest, SignedZerosMakeDistinctVertices) {
  SceneBuilder b;
  AddMesh(b, AddNode(b, "body", "Mesh"),
          {.vertices = {0, 0, 0, -0.0, 0, 0, 0, 0, 0, 0, 0, 0}, .polygons = {0, 1, ~2, 0, 3, ~2}});
  const ConvertedScene converted = LoadAndConvert(b, Ascii());
  ASSERT_EQ(converted.meshes.size(), 1u);
  EXPECT_EQ(converted.meshes[0].indices, (std::vector<uint32_t>{0, 1, 0, 0, 0, 0}));
  ASSERT_EQ(converted.meshes[0].vertices.size(), 2u);
  EXPECT_TRUE(std::signbit(converted.meshes[0].vertices[1].position[0]));
}

// Quads and concave polygons are split before the conversion, and normals given per corner follow
// the new corners.
TEST_P(ConvertMeshTest, PolygonsReachTheConversionAsTriangles) {
  MeshSpec spec;
  // A square (points 0-3), then a dart (points 4-7) whose corner 7 points inward, so that only the
  // diagonal 5-7 lies inside it.
  spec.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 10, 0, 0, 14, 2, 0, 10, 4, 0, 11, 2, 0};
  spec.polygons = {0, 1, 2, ~3, 4, 5, 6, ~7};
  // Each corner's normal names its control point.
  for (int point = 0; point < 8; ++point)
    spec.normals.insert(spec.normals.end(), {1.0 * point, 0, 1});
  SceneBuilder b;
  AddMesh(b, AddNode(b, "body", "Mesh"), spec);
  const ConvertedScene converted = LoadAndConvert(b, Ascii());
  ASSERT_EQ(converted.meshes.size(), 1u);
  const ConvertedMesh& mesh = converted.meshes[0];
  ASSERT_EQ(mesh.indices.size(), 12u);
  EXPECT_EQ(mesh.vertices.size(), 8u);

  std::vector<int> points;  // control point of each corner, found from its position
  for (uint32_t index : mesh.indices) {
    const Vertex& vertex = mesh.vertices[index];
    int point = -1;
    for (int p = 0; p < 8; ++p) {
      if (vertex.position[0] == spec.vertices[3 * p] &&
          vertex.position[1] == spec.vertices[3 * p + 1]) {
        point = p;
      }
    }
    EXPECT_EQ(vertex.normal[0], static_cast<float>(point)) << "normal of control point " << point;
    points.push_back(point);
  }
  // The convex square is fanned from its first corner.
  EXPECT_EQ(std::vector<int>(points.begin(), points.begin() + 6),
            (std::vector<int>{0, 1, 2, 0, 2, 3}));
  for (int t = 2; t < 4; ++t) {
    const std::set<int> triangle(points.begin() + 3 * t, points.begin() + 3 * t + 3);
    EXPECT_TRUE(triangle.count(5) && triangle.count(7)) << "triangle " << t << " leaves the dart";
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, ConvertMeshTest, kBothContainers, ContainerName);

// Bit patterns that no file container carries reliably are set in a scene made in memory.
Scene SceneOfOneTriangle(std::vector<double> controlPoints, std::vector<int32_t> corners) {
  Scene scene;
  SceneMesh sceneMesh;
  sceneMesh.mesh.controlPoints = std::move(controlPoints);
  sceneMesh.mesh.polygonVertices = std::move(corners);
  for (size_t start = 0; start < sceneMesh.mesh.polygonVertices.size(); start += 3) {
    sceneMesh.mesh.polygonStarts.push_back(static_cast<int64_t>(start));
  }
  scene.meshes.push_back(std::move(sceneMesh));
  return scene;
}

TEST(ConvertMeshWeldTest, VerticesWeldOnlyWhenBitIdentical) {
  const double quietNan = std::bit_cast<double>(0x7FF8000000000000ull);
  const double otherNan = std::bit_cast<double>(0x7FF8000020000000ull);  // float payload bit 0
  const double negativeNan = -quietNan;
  ASSERT_NE(std::bit_cast<uint32_t>(static_cast<float>(quietNan)),
            std::bit_cast<uint32_t>(static_cast<float>(otherNan)));

  struct Case {
    std::string name;
    std::vector<double> points;
    std::vector<int32_t> corners;
    std::vector<uint32_t> indices;
    size_t vertexCount;
  };
  const std::vector<Case> cases = {
      {"three identical corners", {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, 1},
      {"equal points under different indices",
       {1, 2, 3, 1, 2, 3, 4, 5, 6},
       {0, 1, 2},
       {0, 0, 1},
       2},
      {"a NaN equals only its own pattern",
       {quietNan, 0, 0, otherNan, 0, 0, negativeNan, 0, 0, quietNan, 0, 0},
       {0, 1, 2, 3, 2, 1},
       {0, 1, 2, 0, 2, 1},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = SceneOfOneTriangle(c.points, c.corners);
    Diagnostics diagnostics;
    const ConvertedMesh mesh = ConvertMesh(scene, 0, diagnostics);
    EXPECT_EQ(mesh.indices, c.indices);
    EXPECT_EQ(mesh.vertices.size(), c.vertexCount);
  }
}

TEST(ConvertMeshWeldTest, InfluencesThatDifferOnlyInABoneIndexAreNotWelded) {
  // Three corners at one position; points 0 and 1 follow bone 0, point 2 bone 1.
  Scene scene = SceneOfOneTriangle({0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2});
  scene.clusters.resize(2);
  scene.clusters[0].cluster.indices = {0, 1};
  scene.clusters[0].cluster.weights = {1, 1};
  scene.clusters[1].cluster.indices = {2};
  scene.clusters[1].cluster.weights = {1};
  scene.skins.resize(1);
  scene.skins[0].clusters = {0, 1};
  scene.meshes[0].skins = {0};
  Diagnostics diagnostics;
  const ConvertedMesh mesh = ConvertMesh(scene, 0, diagnostics);
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 0, 1}));
  ASSERT_EQ(mesh.vertices.size(), 2u);
  EXPECT_EQ(mesh.vertices[1].bones, (std::array<uint8_t, 4>{1, 0, 0, 0}));
}

TEST(ConvertMeshWeldTest, ALargeMeshWeldsLikeTheLinearSearch) {
  // Many corners over few positions, in an order that makes hash collisions likely; some corners
  // name no point (and so weld with the point at the origin); with normals, many vertices share
  // each position, more than a point's short list holds.
  struct Case {
    std::string name;
    int xs, ys;           // point p lies at (p % xs, p % ys)
    int distinctNormals;  // 0: no normal element
  };
  for (const Case& c : {Case{"positions only, a few points at each", 7, 11, 0},
                        Case{"thirteen normals per position", 7, 11, 13},
                        Case{"dozens of points at each position", 3, 7, 13}}) {
    SCOPED_TRACE(c.name);
    std::vector<double> points;
    for (int p = 0; p < 500; ++p)
      points.insert(points.end(), {p % c.xs * 1.0, p % c.ys * 1.0, 0.0});
    std::vector<int32_t> corners;
    for (int k = 0; k < 30000; ++k) corners.push_back(k % 97 == 0 ? 9999 : (k * 7919) % 500);
    Scene scene = SceneOfOneTriangle(points, corners);
    std::vector<float> normals;
    if (c.distinctNormals > 0) {
      LayerElement element;
      element.mapping = MappingMode::ByPolygonVertex;
      element.stride = 3;
      for (size_t k = 0; k < corners.size(); ++k) {
        const double z = static_cast<double>(k * 31 % static_cast<size_t>(c.distinctNormals));
        element.direct.insert(element.direct.end(), {0, 0, z});
        normals.push_back(static_cast<float>(z));
      }
      scene.meshes[0].mesh.normals.push_back(element);
      scene.meshes[0].mesh.layers.push_back(Layer{.normal = 0});
    }
    Diagnostics diagnostics;
    Worker worker;  // large enough to share the weld with the worker thread
    const ConvertedMesh mesh = ConvertMesh(scene, 0, diagnostics, &worker);

    // The reference: for every corner, the first equal vertex already listed, else a new one.
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    for (size_t k = 0; k < corners.size(); ++k) {
      const int32_t point = corners[k];
      Vertex vertex;
      if (point < 500) {
        vertex.position = {static_cast<float>(points[3 * point]),
                           static_cast<float>(points[3 * point + 1]), 0};
      }
      if (!normals.empty()) vertex.normal = {0, 0, normals[k]};
      vertex.weights = {1, 0, 0, 0};
      size_t v = 0;
      while (v < vertices.size() && !SameBits(vertices[v], vertex)) ++v;
      if (v == vertices.size()) vertices.push_back(vertex);
      indices.push_back(static_cast<uint32_t>(v));
    }
    EXPECT_EQ(mesh.indices, indices);
    ASSERT_EQ(mesh.vertices.size(), vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
      EXPECT_TRUE(SameBits(mesh.vertices[v], vertices[v]));
    }
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
