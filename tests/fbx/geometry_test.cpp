// Mesh, material, skin, cluster and pose content read from an object's block. Every test writes
// one top-level object record with the test-side writer, in a binary and an ASCII file alike.
#include "fbx/scene/detail/scene_reading.h"
#include "fbx/scene/geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/containers.h"
#include "support/fbx_writer.h"

namespace fbxbake::detail {

using namespace fbxbake::detail;
namespace {

using namespace fbxbake::detail::testing;

// Checks what the content readers make of one object's block, in each container format. A test
// hands child records to a Read helper, which wraps them in an object record. Enter then writes
// that record to bytes, opens them and steps into the block, and the content reader fills a struct
// that the test compares. The bytes, reader, error and entered block are fixture members, so a
// test may call the helpers many times, each call replacing the file of the one before. The
// mapping token and matrix product tests call their functions directly and need no file.
class GeometryContentTest : public ::testing::TestWithParam<FbxContainer> {
 protected:
  // Writes `record` alone at the top level, opens the file and enters the record's block.
  FbxReader& Enter(FbxRecord record) {
    record.block = true;  // an object without content still has its block
    // The block of the previous call refers to reader_, so it must be left before reader_ is
    // opened on new bytes.
    block_.reset();
    if (GetParam() == FbxContainer::Binary) {
      bytes_ = WriteBinaryFbx({record});
    } else {
      const std::string text = WriteAsciiFbx({record});
      // The bytes go to a member because the caller goes on reading through reader_ after this
      // function has returned.
      bytes_.assign(text.begin(), text.end());
    }
    // The steps depend on each other: open, go to the main section, find the record by name, enter
    // its block. They use EXPECT because the ASSERT macros need a function that returns void;
    // after a failure the later steps still run and may fail as well.
    EXPECT_TRUE(OpenFbxBytes(bytes_, "object.fbx", reader_, error_)) << error_.message;
    EXPECT_TRUE(OpenMainSection(reader_, error_)) << error_.message;
    EXPECT_TRUE(FindRecord(reader_, record.name));
    block_.emplace(reader_, error_);
    EXPECT_EQ(block_->entry, BlockEntry::Entered) << error_.message;
    return reader_;
  }

  // Wraps the content in a Geometry record and reads it back. The three values before the content
  // are the object's id, its name and its subclass.
  Mesh ReadMesh(std::vector<FbxRecord> content) {
    Mesh mesh;
    FbxReader& reader =
        Enter(Rec("Geometry", {I64(1), Text("Geometry::m"), Text("Mesh")}, std::move(content)));
    EXPECT_TRUE(ReadMeshContent(reader, mesh, error_)) << error_.message;
    // Depth 1 is the block that Enter opened. A reader that forgot to leave a nested block, such
    // as that of a layer element, would end deeper.
    EXPECT_EQ(BlockDepth(reader), 1);  // left where it was found
    return mesh;
  }

  Cluster ReadCluster(std::vector<FbxRecord> content) {
    Cluster cluster;
    FbxReader& reader =
        Enter(Rec("Deformer", {I64(2), Text("Deformer::c"), Text("Cluster")}, std::move(content)));
    EXPECT_TRUE(ReadClusterContent(reader, cluster, error_)) << error_.message;
    return cluster;
  }

  Skin ReadSkin(std::vector<FbxRecord> content) {
    Skin skin;
    FbxReader& reader =
        Enter(Rec("Deformer", {I64(3), Text("Deformer::s"), Text("Skin")}, std::move(content)));
    EXPECT_TRUE(ReadSkinContent(reader, skin, error_)) << error_.message;
    return skin;
  }

  // The subclass goes into the record and also to ReadPoseContent as an argument, because the
  // content reader starts inside the block, past the record's own values.
  Pose ReadPose(const std::string& subclass, std::vector<FbxRecord> content) {
    Pose pose;
    FbxReader& reader =
        Enter(Rec("Pose", {I64(4), Text("Pose::p"), Text(subclass)}, std::move(content)));
    EXPECT_TRUE(ReadPoseContent(reader, subclass, pose, error_)) << error_.message;
    return pose;
  }

  Material ReadMaterial(const std::string& subclass, std::vector<FbxRecord> content) {
    Material material;
    FbxReader& reader =
        Enter(Rec("Material", {I64(5), Text("Material::m"), Text(subclass)}, std::move(content)));
    EXPECT_TRUE(ReadMaterialContent(reader, subclass, material, error_)) << error_.message;
    return material;
  }

  // Members are destroyed in reverse order of declaration: block_ first, then error_, reader_ and
  // these bytes. Keep this order, so that the block can still use its reader and error when it is
  // left.
  std::vector<uint8_t> bytes_;
  FbxReader reader_;
  FbxError error_;
  std::optional<EnteredBlock> block_;  // the object's block, left before the reader goes
};

// Every TEST_P above and below runs once per container in the list; the plain TEST cases run once.
INSTANTIATE_TEST_SUITE_P(Containers, GeometryContentTest, kBothContainers, ContainerName);

// Rebuilds the polygons through PolygonCount, PolygonSize and PolygonVertex instead of looking at
// the stored arrays, so that one comparison covers decoding and all three queries.
std::vector<std::vector<int32_t>> Polygons(const Mesh& mesh) {
  std::vector<std::vector<int32_t>> polygons(PolygonCount(mesh));
  for (int64_t p = 0; p < PolygonCount(mesh); ++p) {
    for (int64_t k = 0; k < PolygonSize(mesh, p); ++k) {
      polygons[p].push_back(PolygonVertex(mesh, p, k));
    }
  }
  return polygons;
}

// Builds a layer that names its elements by type and by index within that type's list:
// {"LayerElementNormal", 1} means the second normal element of the mesh.
FbxRecord LayerRecord(int32_t number, std::vector<std::pair<std::string, int32_t>> elements) {
  FbxRecord layer = Rec("Layer", {I32(number)}, {Rec("Version", {I32(100)})});
  for (const auto& [type, typedIndex] : elements) {
    layer.children.push_back(
        Rec("LayerElement", {}, {Rec("Type", {Text(type)}), Rec("TypedIndex", {I32(typedIndex)})}));
  }
  return layer;
}

FbxRecord NormalElement(int32_t version, std::string mapping, std::string reference,
                        std::vector<double> normals, std::vector<FbxRecord> more = {}) {
  // Each element carries 0 as its own number, even where a test writes several. A layer's
  // TypedIndex can therefore only be matched by the element's position in the file.
  FbxRecord element = Rec("LayerElementNormal", {I32(0)},
                          {Rec("Version", {I32(version)}), Rec("Name", {Text("normals")}),
                           Rec("MappingInformationType", {Text(std::move(mapping))}),
                           Rec("ReferenceInformationType", {Text(std::move(reference))}),
                           Rec("Normals", {F64Array(std::move(normals))})});
  // Extra records follow the normals; this is how tests add NormalsIndex or NormalsW.
  for (FbxRecord& record : more) element.children.push_back(std::move(record));
  return element;
}

// Always writes a UVIndex record, an empty one when no indices are given, and never a name.
FbxRecord UvElement(std::string recordName, std::string reference, std::vector<double> uv,
                    std::vector<int64_t> uvIndex = {}) {
  return Rec(
      std::move(recordName), {I32(0)},
      {Rec("Version", {I32(101)}), Rec("MappingInformationType", {Text("ByPolygonVertex")}),
       Rec("ReferenceInformationType", {Text(std::move(reference))}),
       Rec("UV", {F64Array(std::move(uv))}), Rec("UVIndex", {I32Array(std::move(uvIndex))})});
}

// ---- Mesh ---------------------------------------------------------------------------------------

TEST_P(GeometryContentTest, DecodesPolygonVertexIndex) {
  struct Row {
    std::vector<int64_t> indices;
    std::vector<std::vector<int32_t>> polygons;
  };
  // A negative value closes a polygon and holds the last vertex as its bitwise complement: -3
  // stands for 2, so 0, 1, -3 is the triangle 0, 1, 2. In {-1, -2} each value closes a polygon of
  // one corner. The smallest 32-bit integer gives 2147483647 by complement, while negating it
  // first would overflow.
  const std::vector<Row> rows = {
      {{0, 1, -3, 2, 3, -1}, {{0, 1, 2}, {2, 3, 0}}},
      {{0, 1, -3, 4, 5}, {{0, 1, 2}, {4, 5}}},  // the trailing open polygon counts
      {{7, 8, 9}, {{7, 8, 9}}},
      {{-1, -2}, {{0}, {1}}},
      {{-2147483648LL}, {{2147483647}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.indices));
    const Mesh mesh = ReadMesh({Rec("PolygonVertexIndex", {I32Array(row.indices)})});
    EXPECT_EQ(Polygons(mesh), row.polygons);
  }
  // A mesh without the index record has no polygons, and reading it is no error.
  EXPECT_EQ(PolygonCount(ReadMesh({})), 0);
}

TEST_P(GeometryContentTest, ReadsControlPointsEdgesAndAnswersOutOfRangeQueriesWithDefaults) {
  const Mesh mesh = ReadMesh({Rec("GeometryVersion", {I32(124)}),
                              Rec("Vertices", {F64Array({1, 2, 3, 4, 5, 6, 7})}),
                              Rec("PolygonVertexIndex", {I32Array({0, 1, 5, -2000000})}),
                              Rec("Edges", {I32Array({0, 1, 2})})});
  ASSERT_EQ(ControlPointCount(mesh), 2);  // the seventh value makes no point
  // Control points are stored as triples; the query fills the fourth component with 0.
  EXPECT_EQ(ControlPoint(mesh, 1), (std::array<double, 4>{4, 5, 6, 0}));
  // Index 2 is one past the last point. The query answers zeros there, as it does for -1, instead
  // of reading outside the array.
  EXPECT_EQ(ControlPoint(mesh, 2), (std::array<double, 4>{}));
  EXPECT_EQ(ControlPoint(mesh, -1), (std::array<double, 4>{}));
  EXPECT_EQ(mesh.edges, (std::vector<int32_t>{0, 1, 2}));

  EXPECT_EQ(PolygonSize(mesh, 0), 4);
  // -2000000 is the complement of 1999999, far beyond the two control points. Reading does not
  // check vertices against the point count, so code that uses them must expect such values.
  EXPECT_EQ(PolygonVertex(mesh, 0, 3), 1999999);  // kept as written; reads as a zero point
  // -1 marks a corner or polygon that does not exist; a decoded vertex is never negative, so the
  // two cannot be confused.
  EXPECT_EQ(PolygonVertex(mesh, 0, 4), -1);
  EXPECT_EQ(PolygonVertex(mesh, 0, -1), -1);
  EXPECT_EQ(PolygonVertex(mesh, 1, 0), -1);
  EXPECT_EQ(PolygonSize(mesh, 1), 0);
}

TEST(MappingTokens, AreComparedExactly) {
  // Only "ByVertice" gives control-point mapping. Other spellings or another case fall back to
  // None, as an empty token does.
  const std::vector<std::pair<std::string, MappingMode>> mappings = {
      {"ByVertice", MappingMode::ByControlPoint},
      {"ByVertex", MappingMode::None},
      {"byvertice", MappingMode::None},
      {"ByPolygonVertex", MappingMode::ByPolygonVertex},
      {"ByPolygon", MappingMode::ByPolygon},
      {"ByEdge", MappingMode::ByEdge},
      {"AllSame", MappingMode::AllSame},
      {"NoMappingInformation", MappingMode::None},
      {"", MappingMode::None},
  };
  for (const auto& [token, mode] : mappings) EXPECT_EQ(ParseMappingMode(token), mode) << token;
  // An unknown reference token falls back to Direct, not to an error. This decides whether an
  // index array is read at all, as the next test shows.
  const std::vector<std::pair<std::string, ReferenceMode>> references = {
      {"Direct", ReferenceMode::Direct},
      {"Index", ReferenceMode::Index},
      {"IndexToDirect", ReferenceMode::IndexToDirect},
      {"indextodirect", ReferenceMode::Direct},
      {"", ReferenceMode::Direct},
  };
  for (const auto& [token, mode] : references) EXPECT_EQ(ParseReferenceMode(token), mode) << token;
}

TEST_P(GeometryContentTest, ReadsIndexArraysByReferenceMode) {
  // Normals read "NormalsIndex" for every mode but Direct; UVs read "UVIndex" only for
  // IndexToDirect.
  struct Row {
    std::string reference;
    bool normalIndex;
    bool uvIndex;
  };
  for (const Row& row : std::vector<Row>{{"Direct", false, false},
                                         {"Index", true, false},
                                         {"IndexToDirect", true, true},
                                         {"Whatever", false, false}}) {
    SCOPED_TRACE(row.reference);
    // Both index arrays are written in every row, so an empty result means that the mode ignored
    // the array. Their lengths, 2 and 3, differ so that neither can pass for the other.
    const Mesh mesh =
        ReadMesh({NormalElement(101, "ByVertice", row.reference, {0, 0, 1},
                                {Rec("NormalsIndex", {I32Array({0, 0})})}),
                  UvElement("LayerElementUV", row.reference, {0.5, 0.25}, {0, 0, 0})});
    ASSERT_EQ(mesh.normals.size(), 1u);
    ASSERT_EQ(mesh.uvs[0].size(), 1u);
    EXPECT_EQ(mesh.normals[0].mapping, MappingMode::ByControlPoint);
    EXPECT_EQ(mesh.normals[0].index.size(), row.normalIndex ? 2u : 0u);
    EXPECT_EQ(mesh.uvs[0][0].index.size(), row.uvIndex ? 3u : 0u);
    EXPECT_EQ(mesh.uvs[0][0].direct, (std::vector<double>{0.5, 0.25}));
  }
}

TEST_P(GeometryContentTest, AppliesNormalsWAndNamesByVersion) {
  // One w value for two normals, so the second normal shows what happens when the array runs
  // short.
  const std::vector<FbxRecord> w = {Rec("NormalsW", {F64Array({0.5})})};
  const Mesh mesh = ReadMesh({NormalElement(100, "ByVertice", "Direct", {1, 2, 3, 4, 5, 6, 7}, w),
                              NormalElement(101, "ByVertice", "Direct", {1, 2, 3, 4, 5, 6}, w),
                              NormalElement(102, "ByVertice", "Direct", {1, 2, 3, 4, 5, 6}, w)});
  ASSERT_EQ(mesh.normals.size(), 3u);
  EXPECT_EQ(mesh.normals[0].name, "");  // no name before version 101
  // The seventh value starts a third normal that is never completed, and it is dropped. NormalsW
  // is ignored here and at version 101.
  EXPECT_EQ(mesh.normals[0].singles, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ElementValue(mesh.normals[0], 1), (std::array<double, 4>{4, 5, 6, 0}));
  EXPECT_EQ(mesh.normals[1].name, "normals");
  EXPECT_EQ(mesh.normals[1].singles, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // From version 102 the w values are woven in, making each normal four values wide: 1, 2, 3 takes
  // 0.5, and 4, 5, 6 has no w left and takes 0.
  EXPECT_EQ(mesh.normals[2].singles, (std::vector<float>{1, 2, 3, 0.5, 4, 5, 6, 0}));
  EXPECT_EQ(ElementValue(mesh.normals[2], 0), (std::array<double, 4>{1, 2, 3, 0.5}));
  EXPECT_EQ(ElementValue(mesh.normals[2], 2), (std::array<double, 4>{}));
  // A direct element has no index array, so position 0 stands for value 0.
  EXPECT_EQ(ElementIndex(mesh.normals[2], 0), 0);
}

TEST_P(GeometryContentTest, LayersPlaceElementsTheyName) {
  // The "Layer" records come before the elements they name, and name them out of file order.
  const Mesh mesh = ReadMesh({
      LayerRecord(0, {{"LayerElementNormal", 1}, {"LayerElementUV", 1}}),
      LayerRecord(1, {{"LayerElementNormal", 0}, {"LayerElementUV", 0}}),
      LayerRecord(3, {{"LayerElementNormal", 2}}),  // two past the last layer: nothing
      LayerRecord(2, {{"LayerElementNormal", 5}, {"LayerElementColor", 0}}),  // out of its list
      NormalElement(102, "ByPolygonVertex", "Direct", {0, 0, 1}),
      NormalElement(102, "ByVertice", "Direct", {0, 1, 0}),
      NormalElement(102, "ByVertice", "Direct", {1, 0, 0}),
      UvElement("LayerElementUV", "Direct", {0.1, 0.1}),
      UvElement("LayerElementUV", "Direct", {0.2, 0.2}),
      NormalElement(102, "ByVertice", "Direct", {1, 1, 1}),  // placed by no layer
  });
  // Layer 3 arrives when only layers 0 and 1 exist, so it is skipped, and layer 2 coming later
  // does not bring it back. Layer 2 itself is made, as the next number in line.
  ASSERT_EQ(mesh.layers.size(), 3u);
  EXPECT_EQ(mesh.normals.size(), 4u);
  // Only layers 0 and 1 hold a normal element. The elements at 2 and 3 are read but belong to no
  // layer, so they do not count.
  EXPECT_EQ(NormalLayerCount(mesh), 2);
  ASSERT_NE(FirstNormalElement(mesh), nullptr);
  // Layer 0 names index 1, so the first element by layer is the second in the file. The pointer
  // leads into the mesh's own list and is good only as long as that list is.
  EXPECT_EQ(FirstNormalElement(mesh), &mesh.normals[1]);
  EXPECT_EQ(UvSetCount(mesh), 2);
  ASSERT_NE(FirstUvElement(mesh), nullptr);
  EXPECT_EQ(FirstUvElement(mesh)->direct, (std::vector<double>{0.2, 0.2}));
  // Index 5 lies outside the list of four normals, so the layer keeps -1, meaning no normal
  // element.
  EXPECT_EQ(mesh.layers[2].normal, -1);
}

TEST_P(GeometryContentTest, FirstUvSetIsFoundByLayerThenChannel) {
  const Mesh mesh = ReadMesh({
      LayerRecord(0, {{"LayerElementSpecularUV", 0}, {"LayerElementEmissiveUV", 0}}),
      LayerRecord(1, {{"LayerElementUV", 0}}),
      UvElement("LayerElementUV", "Direct", {0, 0}),
      UvElement("LayerElementSpecularUV", "Direct", {6, 6}),
      UvElement("LayerElementEmissiveUV", "IndexToDirect", {2, 2}, {0}),
  });
  EXPECT_EQ(UvSetCount(mesh), 3);
  ASSERT_NE(FirstUvElement(mesh), nullptr);
  // Layer 0 comes before layer 1, which rules out the plain UV set in uvs[0]. Within layer 0 the
  // emissive channel precedes the specular one, although the layer lists specular first.
  EXPECT_EQ(FirstUvElement(mesh), &mesh.uvs[2][0]);
  EXPECT_EQ(FirstUvElement(mesh)->stride, 2);
  // A UV has two values, so the last two of the four components are 0.
  EXPECT_EQ(ElementValue(*FirstUvElement(mesh), 0), (std::array<double, 4>{2, 2, 0, 0}));
}

TEST_P(GeometryContentTest, MeshWithoutPlacedElementsHasNoNormalsOrUvs) {
  const Mesh mesh = ReadMesh({NormalElement(102, "ByVertice", "Direct", {0, 0, 1}),
                              UvElement("LayerElementUV", "Direct", {0, 0})});
  // The elements are in the file, but without a Layer record nothing places them, and the layer
  // queries find none.
  EXPECT_EQ(NormalLayerCount(mesh), 0);
  EXPECT_EQ(FirstNormalElement(mesh), nullptr);
  EXPECT_EQ(UvSetCount(mesh), 0);
  EXPECT_EQ(FirstUvElement(mesh), nullptr);
}

// ---- Cluster ------------------------------------------------------------------------------------

TEST_P(GeometryContentTest, GivesEveryClusterIndexOneWeight) {
  struct Row {
    std::string name;
    std::vector<FbxRecord> weights;
    std::vector<double> expected;
  };
  // Weights are fitted to the three indices: missing ones become 0 and surplus ones are cut. Code
  // that walks both lists can then rely on equal lengths.
  const std::vector<Row> rows = {
      {"short", {Rec("Weights", {F64Array({0.25, 0.5})})}, {0.25, 0.5, 0}},
      {"absent", {}, {0, 0, 0}},
      {"long", {Rec("Weights", {F64Array({1, 2, 3, 4})})}, {1, 2, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<FbxRecord> content = {Rec("Indexes", {I32Array({4, 7, 9})})};
    content.insert(content.end(), row.weights.begin(), row.weights.end());
    const Cluster cluster = ReadCluster(content);
    EXPECT_EQ(cluster.indices, (std::vector<int32_t>{4, 7, 9}));
    EXPECT_EQ(cluster.weights, row.expected);
  }
  // Without indexes, weights are not read.
  EXPECT_TRUE(ReadCluster({Rec("Weights", {F64Array({1})})}).weights.empty());
}

TEST_P(GeometryContentTest, ClusterTransformIsLinkTimesFileTransform) {
  // Matrices are stored row by row with the translation in the last row. This one turns x into y
  // and y into -x, then moves by 10, 20, 30.
  const Matrix4 link{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}};
  const std::vector<double> linkValues(link.values.begin(), link.values.end());
  // A default Matrix4 is the identity, while Matrix4{{}} sets every value to zero. The checks
  // below depend on the difference.
  const Matrix4 identity;

  // An identity "Transform" reports the link itself.
  Cluster cluster = ReadCluster(
      {Rec("Transform",
           {F64Array(std::vector<double>(identity.values.begin(), identity.values.end()))}),
       Rec("TransformLink", {F64Array(linkValues)})});
  EXPECT_EQ(cluster.transform, link);
  EXPECT_EQ(cluster.transformLink, link);
  EXPECT_EQ(cluster.associateModel, identity);  // no "AssociateModel"
  // Unlike the other matrices, an absent "TransformParent" is all zeros, not the identity.
  EXPECT_EQ(cluster.transformParent, Matrix4{{}});

  // A scale-and-translate "Transform" (short: completed with zeros, so no w column) is applied
  // first: row r of the product is row r of T carried by the link.
  cluster = ReadCluster(
      {Rec("Transform", {F64Array({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3})}),
       Rec("TransformLink", {F64Array(linkValues)}), Rec("TransformParent", {F64Array({5, 6})}),
       Rec("AssociateModel", {}, {Rec("Transform", {F64Array(linkValues)})})});
  // The last row of the transform is 1, 2, 3, 0. The link turns it into -2, 1, 3, and because w is
  // 0 its translation is not added. With w at 1 the row would be 8, 21, 33, 1.
  const Matrix4 expected{{0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, -2, 1, 3, 0}};
  EXPECT_EQ(cluster.transform, expected);
  EXPECT_EQ(cluster.transformLink, link);
  EXPECT_EQ(cluster.transformParent, (Matrix4{{5, 6}}));
  // The associate matrix is also multiplied by the link; here the file's matrix equals the link,
  // so the result is the link times itself.
  EXPECT_EQ(cluster.associateModel, ClusterTransformProduct(link, link));

  // Absent matrices are the identity.
  EXPECT_EQ(ReadCluster({}).transform, identity);
}

TEST(ClusterTransformProduct, SumsInColumnOrder) {
  // (1e16 + 1) - 1e16 is 0 in double precision, while 1 + (1e16 - 1e16) is 1: the sum must run
  // over k = 0, 1, 2, 3 in that order.
  Matrix4 transform{{}};
  // Row 0 of the transform meets column 0 of the link, which is all ones but for its last value,
  // so entry (0, 0) adds 1e16, 1, -1e16 and 0. Near 1e16 neighbouring doubles are 2 apart, so the
  // added 1 is rounded away.
  transform(0, 0) = 1e16;
  transform(0, 1) = 1;
  transform(0, 2) = -1e16;
  Matrix4 link{{}};
  link(0, 0) = 1;
  link(1, 0) = 1;
  link(2, 0) = 1;
  EXPECT_EQ(ClusterTransformProduct(link, transform)(0, 0), 0.0);
}

TEST_P(GeometryContentTest, ReadsClusterModeAndUserData) {
  struct Row {
    std::string mode;
    LinkMode expected;
  };
  // Mode names are matched without regard to case, unlike the mapping tokens, and an unknown one
  // such as "Sum" falls back to Normalize.
  for (const Row& row : std::vector<Row>{{"Normalize", LinkMode::Normalize},
                                         {"additive", LinkMode::Additive},
                                         {"TOTAL1", LinkMode::TotalOne},
                                         {"Sum", LinkMode::Normalize}}) {
    // One UserData record holds both texts, the id first and the data second.
    const Cluster cluster =
        ReadCluster({Rec("Mode", {Text(row.mode)}), Rec("UserData", {Text("id"), Text("data")})});
    EXPECT_EQ(cluster.linkMode, row.expected) << row.mode;
    EXPECT_EQ(cluster.userDataId, "id");
    EXPECT_EQ(cluster.userData, "data");
  }
}

// ---- Skin, pose, material -----------------------------------------------------------------------

TEST_P(GeometryContentTest, ReadsSkinningTypeFromVersion101) {
  // The version holds back only the skinning type: the accuracy is still read at version 100.
  Skin skin = ReadSkin({Rec("Version", {I32(100)}), Rec("SkinningType", {Text("Linear")}),
                        Rec("Link_DeformAcuracy", {F64(25)})});
  EXPECT_EQ(skin.skinningType, SkinningType::Rigid);  // created so, and kept
  EXPECT_EQ(skin.deformAccuracy, 25);

  // At version 101 a skin without the record stays Rigid too.
  EXPECT_EQ(ReadSkin({Rec("Version", {I32(101)})}).skinningType, SkinningType::Rigid);
  EXPECT_EQ(ReadSkin({Rec("Version", {I32(101)}), Rec("SkinningType", {Text("dualquaternion")})})
                .skinningType,
            SkinningType::DualQuaternion);

  skin = ReadSkin({Rec("Version", {I32(101)}), Rec("SkinningType", {Text("Blend")}),
                   Rec("Indexes", {I32Array({3, 4, 5})}), Rec("BlendWeights", {F64Array({0.5})})});
  EXPECT_EQ(skin.skinningType, SkinningType::Blend);
  EXPECT_EQ(skin.blendIndices, (std::vector<int32_t>{3, 4, 5}));
  // Blend weights are fitted to the indices as cluster weights are: one weight for three indices
  // leaves two zeros.
  EXPECT_EQ(skin.blendWeights, (std::vector<double>{0.5, 0, 0}));
}

TEST_P(GeometryContentTest, ReadsOnlyTheCountedPoseNodes) {
  const std::vector<double> matrix = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1};
  // Each node carries a "Local" record, so whether the flag is set depends on the kind of pose and
  // not on the file's content.
  auto node = [&](int64_t id, bool withMatrix) {
    FbxRecord record = Rec("PoseNode", {}, {Rec("Node", {I64(id)}), Rec("Local", {I32(1)})});
    if (withMatrix) record.children.push_back(Rec("Matrix", {F64Array(matrix)}));
    return record;
  };
  Pose pose = ReadPose(
      "BindPose", {Rec("NbPoseNodes", {I32(2)}), node(10, true), node(11, false), node(12, true)});
  EXPECT_TRUE(pose.bindPose);
  // Three nodes are written but the count says 2, so the third is left out.
  ASSERT_EQ(pose.entries.size(), 2u);
  EXPECT_EQ(pose.entries[0].node, 10);
  EXPECT_EQ(pose.entries[0].matrix, (Matrix4{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 1}}));
  EXPECT_FALSE(pose.entries[0].local);  // "Local" belongs to rest poses
  EXPECT_EQ(pose.entries[1].node, 11);
  // A node without a matrix gets the identity.
  EXPECT_EQ(pose.entries[1].matrix, Matrix4{});

  // A count far beyond the records is bounded by them; node -1 gives no entry.
  pose = ReadPose("RestPose",
                  {Rec("NbPoseNodes", {I32(2147483647)}), node(-1, true), node(20, false)});
  EXPECT_FALSE(pose.bindPose);
  // The node -1 record is dropped, not kept as an empty entry, so positions in entries need not
  // match those of the records.
  ASSERT_EQ(pose.entries.size(), 1u);
  EXPECT_EQ(pose.entries[0].node, 20);
  EXPECT_TRUE(pose.entries[0].local);
}

TEST_P(GeometryContentTest, ClassifiesMaterialsByShadingModel) {
  struct Row {
    std::string subclass;
    std::vector<FbxRecord> content;
    std::string shadingModel;
    MaterialKind kind;
  };
  // A subclass that is not empty wins over the ShadingModel record, which wins over the default
  // "Phong": "Blinn" stays although the record says "Lambert". The text is kept as written, while
  // the kind ignores case, counts Blinn as Phong and makes an unknown model such as "toon" a plain
  // Surface.
  const std::vector<Row> rows = {
      {"", {}, "Phong", MaterialKind::Phong},
      {"", {Rec("ShadingModel", {Text("lambert")})}, "lambert", MaterialKind::Lambert},
      {"Blinn", {Rec("ShadingModel", {Text("Lambert")})}, "Blinn", MaterialKind::Phong},
      {"toon", {}, "toon", MaterialKind::Surface},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subclass);
    const Material material = ReadMaterial(row.subclass, row.content);
    EXPECT_EQ(material.shadingModel, row.shadingModel);
    EXPECT_EQ(material.kind, row.kind);
  }
  EXPECT_TRUE(ReadMaterial("", {Rec("MultiLayer", {I32(1)})}).multiLayer);
  EXPECT_EQ(ReadMaterial("", {Rec("Version", {I32(102)})}).version, 102);
}

}  // namespace
}  // namespace fbxbake::detail
