// Corner list, positions, normals and texture coordinates of meshes read from both containers.
#include <array>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/mesh_test_helpers.h"

namespace fbxbake::detail::testing {
namespace {

using Float3 = std::array<float, 3>;

// Two triangles sharing the edge 1-2: (0, 1, 2) and (2, 1, 3).
MeshSpec TwoTriangles() {
  MeshSpec spec;
  spec.vertices = {0, 0, 0, 1.5, 0, 0, 0, 1, 0, 1, 1, 0.1};
  // The last corner of a polygon is stored as its complement: ~2 is -3, which marks the end and
  // decodes back to point 2. The six entries thus make two polygons of three corners.
  spec.polygons = {0, 1, ~2, 2, 1, ~3};
  return spec;
}

// The decoded form of the polygons in TwoTriangles, handed straight to the extractors so that the
// normal and texture tests do not depend on ExtractCorners. Points 1 and 2 each occur at two
// corners, which makes a lookup by control point give other results than a lookup by corner.
const std::vector<int32_t> kTwoTriangleCorners = {0, 1, 2, 2, 1, 3};

// Returns the mesh as read, without triangulating it. A function that returns a value cannot use
// ASSERT macros, so a wrong mesh count is recorded with ADD_FAILURE and an empty mesh is returned;
// the caller carries on and the test still fails.
Mesh LoadMesh(const MeshSpec& spec, bool ascii) {
  SceneBuilder b;
  AddMesh(b, AddNode(b, "body", "Mesh"), spec);
  Scene scene = LoadBuiltScene(b, ascii);
  if (scene.meshes.size() != 1) {
    ADD_FAILURE() << "the scene holds " << scene.meshes.size() << " meshes";
    return {};
  }
  return scene.meshes[0].mesh;
}

class CornerAttributesTest : public ContainerTest {};

TEST_P(CornerAttributesTest, CornersAndPositionsFollowThePolygons) {
  MeshSpec spec = TwoTriangles();
  // Corner 5 names a control point the mesh does not have.
  spec.polygons.back() = ~7;
  const Mesh mesh = LoadMesh(spec, Ascii());

  const std::vector<int32_t> corners = ExtractCorners(mesh);
  // The corner list is not checked against the control points: ~7 comes out as 7 although the mesh
  // has only points 0 to 3. It is ExtractPositions that turns such a corner into zeros, as the
  // last expected position shows.
  EXPECT_EQ(corners, (std::vector<int32_t>{0, 1, 2, 2, 1, 7}));
  EXPECT_EQ(ExtractPositions(mesh, corners),
            (std::vector<Float3>{
                {0, 0, 0}, {1.5f, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1.5f, 0, 0}, {0, 0, 0}}));

  // The corner list may have any length and need not come from the mesh's polygons; one corner
  // gives one position.
  const std::vector<int32_t> shared = {3};
  // Converted from double to the nearest float.
  EXPECT_EQ(ExtractPositions(mesh, shared), (std::vector<Float3>{{1, 1, 0.1f}}));
}

// Entry e of a normal values array: distinct, and not exact in single precision.
std::vector<double> NormalValues(int count) {
  std::vector<double> values;
  for (int e = 0; e < count; ++e) {
    // Entry 3, for example, is (3.1, -3, 1). Since no two entries are equal, a lookup that lands
    // on the wrong entry shows up in the comparison.
    values.insert(values.end(), {0.1 + e, -static_cast<double>(e), e / 3.0});
  }
  return values;
}

struct NormalCase {
  std::string name;
  std::string mapping;
  std::string reference;
  // Counts entries of three components, so the array in the file holds three times as many
  // numbers.
  int valueCount;
  std::vector<int64_t> index;
  std::vector<int> expected;  // the values entry of each corner, -1 for zeros; empty: no list
  // Whether kReferenceModeText is expected, as the one and only diagnostic.
  bool referenceDiagnostic;
};

TEST_P(CornerAttributesTest, NormalsByMappingAndReference) {
  // ByVertice looks up with the corner's control point, ByPolygonVertex with the corner's place in
  // the list, and an index array then maps that to a values entry. In the second case the index
  // {2, 0, 1, 0} takes the points 0, 1, 2, 2, 1, 3 to the entries 2, 0, 1, 1, 0, 0. ByPolygon and
  // AllSame give no list and no diagnostic about the mapping, yet "Index" is still reported when
  // the mapping yields nothing.
  const std::vector<NormalCase> cases = {
      {"by control point, direct", "ByVertice", "Direct", 4, {}, {0, 1, 2, 2, 1, 3}, false},
      {"by control point, indexed",
       "ByVertice",
       "IndexToDirect",
       3,
       {2, 0, 1, 0},
       {2, 0, 1, 1, 0, 0},
       false},
      {"by corner, direct", "ByPolygonVertex", "Direct", 6, {}, {0, 1, 2, 3, 4, 5}, false},
      {"by corner, indexed",
       "ByPolygonVertex",
       "IndexToDirect",
       3,
       {2, 1, 0, 0, 1, 2},
       {2, 1, 0, 0, 1, 2},
       false},
      {"Index reads like IndexToDirect",
       "ByPolygonVertex",
       "Index",
       3,
       {2, 1, 0, 0, 1, 2},
       {2, 1, 0, 0, 1, 2},
       true},
      // Index 5 is past the values and point 3 past the index array: zeros, nothing read outside.
      {"indices out of range",
       "ByVertice",
       "IndexToDirect",
       2,
       {0, 5, 1},
       {0, -1, 1, 1, -1, 0},
       false},
      {"by polygon", "ByPolygon", "Direct", 2, {}, {}, false},
      {"all same", "AllSame", "Direct", 1, {}, {}, false},
      {"by polygon, Index", "ByPolygon", "Index", 2, {0, 1}, {}, true},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSpec spec = TwoTriangles();
    spec.normals = NormalValues(c.valueCount);
    spec.normalMapping = c.mapping;
    spec.normalReference = c.reference;
    spec.normalIndex = c.index;
    const Mesh mesh = LoadMesh(spec, Ascii());

    Diagnostics diagnostics;
    const auto normals = ExtractNormals(mesh, kTwoTriangleCorners, diagnostics);
    std::vector<Float3> expected;
    for (int e : c.expected) {
      if (e < 0) {
        expected.push_back({0, 0, 0});
      } else {
        // The expected floats are narrowed from the same doubles the file was built from, so the
        // comparison can be exact.
        expected.push_back({static_cast<float>(spec.normals[3 * e]),
                            static_cast<float>(spec.normals[3 * e + 1]),
                            static_cast<float>(spec.normals[3 * e + 2])});
      }
    }
    EXPECT_EQ(normals, expected);
    // The whole list of texts is compared, so an additional diagnostic fails the case as much as a
    // missing one.
    EXPECT_EQ(Texts(diagnostics), c.referenceDiagnostic ? Texts({kReferenceModeText}) : Texts({}));
  }
}

TEST_P(CornerAttributesTest, OnlyTheFirstOfTwoNormalLayersIsRead) {
  MeshSpec spec = TwoTriangles();
  spec.normalMapping = "ByVertice";
  spec.normals = NormalValues(4);
  SceneBuilder b;
  // The mesh has to be the last object added when the second layer is attached, because
  // b.objects.back() is taken as its record. LoadMesh would load the scene before that layer could
  // be added.
  AddMesh(b, AddNode(b, "body", "Mesh"), spec);
  // A second normal element, in layer 1, holding other values.
  AddSecondNormalLayer(b.objects.back(), "ByVertice", "Direct", std::vector<double>(12, 0.5));
  const Scene scene = LoadBuiltScene(b, Ascii());
  ASSERT_EQ(scene.meshes.size(), 1u);

  Diagnostics diagnostics;
  const auto normals = ExtractNormals(scene.meshes[0].mesh, kTwoTriangleCorners, diagnostics);
  EXPECT_EQ(Texts(diagnostics), Texts({kNormalCountText}));
  ASSERT_EQ(normals.size(), 6u);
  // Corner 5 is control point 3, so entry 3 of the first element is expected; the second element
  // would give 0.5 in each component.
  EXPECT_EQ(normals[5], (Float3{3.1f, -3, 1}));
}

// No element at all sends the same text as two elements do. The difference is in the result: an
// empty list here, the first element's normals there.
TEST_P(CornerAttributesTest, NoNormalElementGivesTheCountDiagnosticAndNoList) {
  const Mesh mesh = LoadMesh(TwoTriangles(), Ascii());
  Diagnostics diagnostics;
  EXPECT_TRUE(ExtractNormals(mesh, kTwoTriangleCorners, diagnostics).empty());
  EXPECT_EQ(Texts(diagnostics), Texts({kNormalCountText}));
}

TEST_P(CornerAttributesTest, TextureCoordinatesFlipV) {
  // The flip is done in double precision and rounded once: 1 - 0.8474337369372327 rounds to a
  // different float than 1 - (float)0.8474337369372327 does.
  const double v = 0.8474337369372327;
  MeshSpec spec = TwoTriangles();
  spec.uvs = {0.25, 0.75, 0, 0, 0.5, v};
  // One index per corner: the first and last corners read entry 0, whose V of 0.75 becomes 0.25.
  spec.uvIndex = {0, 1, 2, 2, 1, 0};
  const Mesh mesh = LoadMesh(spec, Ascii());

  Diagnostics diagnostics;
  const auto uvs = ExtractUVs(mesh, kTwoTriangleCorners, diagnostics);
  const std::array<float, 2> flipped = {0.5f, static_cast<float>(1.0 - v)};
  // Guards the choice of v: if both ways of rounding gave the same float, the comparison below
  // could not tell them apart.
  ASSERT_NE(flipped[1], 1.0f - static_cast<float>(v));
  EXPECT_EQ(uvs, (std::vector<std::array<float, 2>>{
                     {0.25f, 0.25f}, {0, 1}, flipped, flipped, {0, 1}, {0.25f, 0.25f}}));
  EXPECT_TRUE(diagnostics.sent.empty());
}

TEST_P(CornerAttributesTest, TextureCoordinatesFollowTheNormalRules) {
  MeshSpec spec = TwoTriangles();
  spec.uvs = {0.5, 0.25, 1, 1, 0, 0.5};
  spec.uvMapping = "ByVertice";
  // Indexed by control point: the corners 0, 1, 2, 2, 1, 3 read the entries 2, 1, 0, 0, 1, 1.
  // Corner 0 thus gets (0, 0.5), and corner 2 gets (0.5, 1 - 0.25).
  spec.uvIndex = {2, 1, 0, 1};
  Diagnostics diagnostics;
  auto uvs = ExtractUVs(LoadMesh(spec, Ascii()), kTwoTriangleCorners, diagnostics);
  EXPECT_EQ(uvs, (std::vector<std::array<float, 2>>{
                     {0, 0.5f}, {1, 0}, {0.5f, 0.75f}, {0.5f, 0.75f}, {1, 0}, {1, 0}}));
  EXPECT_TRUE(diagnostics.sent.empty());

  // A UV element in "Index" mode carries no index array, so every lookup reads entry 0.
  spec.uvReference = "Index";
  // Diagnostics collect over calls, so they are emptied before each further extraction.
  diagnostics = {};
  uvs = ExtractUVs(LoadMesh(spec, Ascii()), kTwoTriangleCorners, diagnostics);
  EXPECT_EQ(uvs, (std::vector<std::array<float, 2>>(6, {0.5f, 0.75f})));
  EXPECT_EQ(Texts(diagnostics), Texts({kReferenceModeText}));

  spec.uvMapping = "ByPolygon";
  // The reference mode goes back to Direct so that the unsupported mapping is tested alone;
  // "Index" would send its own text.
  spec.uvReference = "Direct";
  diagnostics = {};
  EXPECT_TRUE(ExtractUVs(LoadMesh(spec, Ascii()), kTwoTriangleCorners, diagnostics).empty());
  EXPECT_TRUE(diagnostics.sent.empty());
}

TEST_P(CornerAttributesTest, NoTextureCoordinatesGiveTheDiagnosticAndNoList) {
  Diagnostics diagnostics;
  EXPECT_TRUE(
      ExtractUVs(LoadMesh(TwoTriangles(), Ascii()), kTwoTriangleCorners, diagnostics).empty());
  EXPECT_EQ(Texts(diagnostics), Texts({kNoUvText}));
}

// The tests above run only through this instantiation, once for each container.
INSTANTIATE_TEST_SUITE_P(Containers, CornerAttributesTest, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
