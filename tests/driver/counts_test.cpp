// Counts that disagree: a file whose arrays do not cover what they map converts exactly as the
// same file with the fallback written out by hand, and the run says so once per mesh and array.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "driver/driver_test_helpers.h"
#include "support/containers.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::testing {
namespace {

// What the table's cases change: the cube's mesh, its bone's cluster and the curve moving it.
struct CubeParts {
  MeshSpec mesh;
  ClusterSpec cluster;
  CurveSpec curve;
};

// A cube of 8 points and 6 quads (24 corners) with a normal per corner and four UVs indexed per
// corner, all 8 points bound to one bone, whose x is keyed over three frames. No point lies at
// the origin and no UV is (0, 0), so a fallback to zeros shows in the outputs.
CubeParts Cube() {
  CubeParts parts;
  parts.mesh.vertices = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                         -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
  parts.mesh.polygons = {0, 3, 2, ~1, 4, 5, 6, ~7, 0, 1, 5, ~4,
                         2, 3, 7, ~6, 0, 4, 7, ~3, 1, 2, 6, ~5};
  const std::vector<std::vector<double>> faceNormals = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                                        {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
  for (const std::vector<double>& normal : faceNormals) {
    for (int corner = 0; corner < 4; ++corner) {
      parts.mesh.normals.insert(parts.mesh.normals.end(), normal.begin(), normal.end());
    }
  }
  parts.mesh.uvs = {0.25, 0.25, 0.75, 0.25, 0.75, 0.75, 0.25, 0.75};
  for (int face = 0; face < 6; ++face)
    parts.mesh.uvIndex.insert(parts.mesh.uvIndex.end(), {0, 1, 2, 3});
  parts.cluster.indices = {0, 1, 2, 3, 4, 5, 6, 7};
  parts.cluster.weights = std::vector<double>(8, 1.0);
  parts.curve.defaultValue = 0.5;
  parts.curve.times = {0, kFrameDuration, 2 * kFrameDuration};
  parts.curve.values = {0, 2, 3};
  return parts;
}

SceneBuilder CubeScene(const CubeParts& parts) {
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  const int64_t node = AddNode(b, "body", "Mesh");
  const int64_t mesh = AddMesh(b, node, parts.mesh);
  AddCluster(b, AddSkin(b, mesh), bone, parts.cluster);
  const int64_t layer = AddLayer(b, AddStack(b, "Take 001", 0, 3 * kFrameDuration));
  AddCurve(b, AddCurveNode(b, layer, bone, "Lcl Translation"), "d|X", parts.curve);
  AddTake(b, "Take 001", 0, 3 * kFrameDuration);
  return b;
}

struct CountCase {
  const char* name;
  std::function<void(CubeParts&)> file;    // what the file gets wrong
  std::function<void(CubeParts&)> byHand;  // the same file with the fallback written out
  std::string warning;  // the line after "fbxbake: PATH: "; empty when there is nothing to tell
};

void Append(std::vector<double>& values, size_t count, double value) {
  values.insert(values.end(), count, value);
}

// A polygon of two corners put before corner `at`, with a normal and a UV index for each corner
// so that the elements keep up with the corners.
void InsertTwoCorners(CubeParts& c, size_t at, std::initializer_list<int64_t> points) {
  c.mesh.polygons.insert(c.mesh.polygons.begin() + at, points);
  c.mesh.normals.insert(c.mesh.normals.begin() + 3 * at, 6, 0);
  c.mesh.uvIndex.insert(c.mesh.uvIndex.begin() + at, 2, 0);
}

const std::vector<CountCase>& CountCases() {
  static const std::vector<CountCase> cases = {
      {"a corner naming point 100 of 8 is at the origin, unskinned",
       [](CubeParts& c) { c.mesh.polygons[3] = ~100; },
       [](CubeParts& c) {
         Append(c.mesh.vertices, 3, 0);  // point 8, in no cluster
         c.mesh.polygons[3] = ~8;
       },
       "mesh 0 \"body\": warning: PolygonVertexIndex of Geometry::mesh: corner 3 names point 100 "
       "of 8 (1 of 24 corners; taken as (0, 0, 0), unskinned)"},
      {"a corner of a polygon too small for a triangle is never read",
       [](CubeParts& c) {
         c.mesh.polygons.insert(c.mesh.polygons.end(), {100, ~101});
       },
       [](CubeParts& c) {
         c.mesh.polygons.insert(c.mesh.polygons.end(), {0, ~1});
       },
       ""},
      {"a polygon too small between quads is passed over, the corners keep their numbers",
       [](CubeParts& c) {
         InsertTwoCorners(c, 4, {100, ~101});
         c.mesh.polygons[9] = ~100;
       },
       [](CubeParts& c) {
         InsertTwoCorners(c, 4, {0, ~1});
         Append(c.mesh.vertices, 3, 0);
         c.mesh.polygons[9] = ~8;
       },
       "mesh 0 \"body\": warning: PolygonVertexIndex of Geometry::mesh: corner 9 names point 100 "
       "of 8 (1 of 24 corners; taken as (0, 0, 0), unskinned)"},
      {"a UV index beyond the UVs reads (0, 0)",
       [](CubeParts& c) {
         c.mesh.uvIndex[5] = 9;
         c.mesh.uvIndex[7] = -1;
       },
       [](CubeParts& c) {
         Append(c.mesh.uvs, 2, 0);
         c.mesh.uvIndex[5] = c.mesh.uvIndex[7] = 4;
       },
       "mesh 0 \"body\": warning: UVIndex of Geometry::mesh: corner 5 names UV 9 of 4 (2 of 24 "
       "corners; taken as (0, 0))"},
      {"a UV index array shorter than the corners reads index 0",
       [](CubeParts& c) { c.mesh.uvIndex.resize(21); },
       [](CubeParts& c) { std::fill(c.mesh.uvIndex.begin() + 21, c.mesh.uvIndex.end(), 0); },
       "mesh 0 \"body\": warning: UVIndex of Geometry::mesh: corner 21 reads index 21 of 21 (3 of "
       "24 corners; taken as index 0)"},
      {"direct UVs shorter than the corners read (0, 0)",
       [](CubeParts& c) {
         c.mesh.uvReference = "Direct";
         c.mesh.uvIndex.clear();
         c.mesh.uvs.resize(2 * 20);
       },
       [](CubeParts& c) {
         c.mesh.uvReference = "Direct";
         c.mesh.uvIndex.clear();
         c.mesh.uvs.resize(2 * 20);
         Append(c.mesh.uvs, 2 * 4, 0);
       },
       "mesh 0 \"body\": warning: UV of Geometry::mesh: corner 20 reads UV 20 of 20 (4 of 24 "
       "corners; taken as (0, 0))"},
      {"5 normals for 24 corners: the other corners read (0, 0, 0)",
       [](CubeParts& c) { c.mesh.normals.resize(3 * 5); },
       [](CubeParts& c) { std::fill(c.mesh.normals.begin() + 3 * 5, c.mesh.normals.end(), 0); },
       "mesh 0 \"body\": warning: Normals of Geometry::mesh: corner 5 reads normal 5 of 5 (19 of "
       "24 corners; taken as (0, 0, 0))"},
      {"normals by control point: 6 for 8 points",
       [](CubeParts& c) {
         c.mesh.normalMapping = "ByVertice";
         c.mesh.normals.resize(3 * 6);
       },
       [](CubeParts& c) {
         c.mesh.normalMapping = "ByVertice";
         c.mesh.normals.resize(3 * 6);
         Append(c.mesh.normals, 3 * 2, 0);
       },
       "mesh 0 \"body\": warning: Normals of Geometry::mesh: corner 6 (point 6) reads normal 6 of "
       "6 (6 of 24 corners; taken as (0, 0, 0))"},
      {"a normal index beyond the normals reads (0, 0, 0)",
       [](CubeParts& c) {
         c.mesh.normalReference = "IndexToDirect";
         for (int corner = 0; corner < 24; ++corner) c.mesh.normalIndex.push_back(corner);
         c.mesh.normalIndex[9] = 100;
       },
       [](CubeParts& c) {
         c.mesh.normalReference = "IndexToDirect";
         for (int corner = 0; corner < 24; ++corner) c.mesh.normalIndex.push_back(corner);
         Append(c.mesh.normals, 3, 0);
         c.mesh.normalIndex[9] = 24;
       },
       "mesh 0 \"body\": warning: NormalsIndex of Geometry::mesh: corner 9 names normal 100 of 24 "
       "(1 of 24 corners; taken as (0, 0, 0))"},
      {"a cluster index beyond the mesh's points is dropped",
       [](CubeParts& c) {
         c.cluster.indices.insert(c.cluster.indices.begin() + 2, 100);
         c.cluster.weights.push_back(1);
       },
       [](CubeParts&) {},
       "mesh 0 \"body\": warning: Indexes of SubDeformer::cluster: index 2 names point 100 of 8 (1 "
       "of 9 indexes; dropped)"},
      {"cluster weights fewer than its indexes count as 0",
       [](CubeParts& c) { c.cluster.weights.resize(6); },
       [](CubeParts& c) { std::fill(c.cluster.weights.begin() + 6, c.cluster.weights.end(), 0); },
       "warning: Weights of SubDeformer::cluster: holds 6 weights for 8 indexes; the last 2 "
       "counted as 0"},
      {"cluster weights more than its indexes are not read",
       [](CubeParts& c) { c.cluster.weights.push_back(5); }, [](CubeParts&) {},
       "warning: Weights of SubDeformer::cluster: holds 9 weights for 8 indexes; the last 1 not "
       "read"},
      {"3 key times with 2 values: the last key takes the curve's default",
       [](CubeParts& c) { c.curve.values.pop_back(); },
       [](CubeParts& c) { c.curve.values.back() = c.curve.defaultValue; },
       "warning: KeyValueFloat of AnimCurve::: holds 2 values for 3 key times; the last 1 key "
       "takes the curve's default, 0.5"},
      {"more values than key times: the last are not read",
       [](CubeParts& c) { c.curve.values.push_back(9); }, [](CubeParts&) {},
       "warning: KeyValueFloat of AnimCurve::: holds 4 values for 3 key times; the last 1 not "
       "read"},
      {"reference counts that cover fewer keys: the rest take the last attribute",
       [](CubeParts& c) {
         c.curve.flags = {CurveSpec::kCubicAuto, 0x4};
         c.curve.data = std::vector<float>(8, 0);
         c.curve.refCounts = {1, 1};
       },
       [](CubeParts& c) {
         c.curve.flags = {CurveSpec::kCubicAuto, 0x4};
         c.curve.data = std::vector<float>(8, 0);
         c.curve.refCounts = {1, 2};
       },
       "warning: KeyAttrRefCount of AnimCurve::: gives attributes to 2 of 3 keys; the last 1 "
       "takes the last attribute"},
      {"reference counts for more attributes than there are: their keys take the last",
       [](CubeParts& c) { c.curve.refCounts = {1, 2}; },
       [](CubeParts& c) { c.curve.refCounts = {3}; },
       "warning: KeyAttrRefCount of AnimCurve::: counts keys for 2 attributes where KeyAttrFlags "
       "holds 1; the keys of the last 1 take the last attribute"},
      {"keys without attributes are cubic with automatic tangents",
       [](CubeParts& c) {
         c.curve.flags.clear();
         c.curve.data.clear();
         c.curve.refCounts = {};
       },
       [](CubeParts&) {},
       "warning: KeyAttrFlags of AnimCurve::: holds no attribute for 3 keys; each is cubic with "
       "automatic tangents"},
      {"attribute data shorter than four words an attribute: the rest are 0",
       [](CubeParts& c) {
         c.curve.data = {0, 0};
       },
       [](CubeParts& c) {
         c.curve.data = {0, 0, 0, 0};
       },
       "warning: KeyAttrDataFloat of AnimCurve::: holds 2 words for 1 attribute (four each); the "
       "missing 2 taken as 0"},
      {"an incomplete last point is not read", [](CubeParts& c) { c.mesh.vertices.push_back(7); },
       [](CubeParts&) {},
       "warning: Vertices of Geometry::mesh: holds 25 values, not a whole number of points (3 "
       "values each); the last 1 not read"},
  };
  return cases;
}

// The lines a run printed about its file, with its folder spelled as `folder`.
std::string LinesAbout(const RunResult& run, const std::string& from, const std::string& folder) {
  std::string lines = Reported(run.diagnostics);
  for (size_t at = lines.find(from); at != std::string::npos; at = lines.find(from, at)) {
    lines.replace(at, from.size(), folder);
    at += folder.size();
  }
  return lines;
}

// The cube of version-6 files: the mesh inside its model, the bone's x keyed in the take.
SceneBuilder6 CubeScene6(const CubeParts& parts, const ChannelSpec& channel) {
  SceneBuilder6 b;
  const std::string bone = AddNode(b, "bone", "LimbNode");
  const std::string body = AddNode(b, "body", "Mesh");
  AddMesh(b, body, parts.mesh);
  AddCluster(b, AddSkin(b, body), bone, parts.cluster);
  AddChannel(b, AddTake(b, "Take 001", 0, 3 * kFrameDuration), bone, "T", "X", channel);
  return b;
}

// Three linear keys, one a frame.
ChannelSpec Keys() {
  return {.keys = {"0,0,L", std::to_string(kFrameDuration) + ",2,L",
                   std::to_string(2 * kFrameDuration) + ",3,L"}};
}

struct Version6Case {
  const char* name;
  std::function<void(CubeParts&, ChannelSpec&)> file;
  std::function<void(CubeParts&, ChannelSpec&)> byHand;
  std::string warning;
};

const std::vector<Version6Case>& Version6Cases() {
  static const std::vector<Version6Case> cases = {
      {"a corner naming point 100 of 8, in a mesh written inside its model",
       [](CubeParts& c, ChannelSpec&) { c.mesh.polygons[3] = ~100; },
       [](CubeParts& c, ChannelSpec&) {
         Append(c.mesh.vertices, 3, 0);
         c.mesh.polygons[3] = ~8;
       },
       "mesh 0 \"body\": warning: PolygonVertexIndex of Model::body: corner 3 names point 100 of 8 "
       "(1 of 24 corners; taken as (0, 0, 0), unskinned)"},
      {"a key count above the keys listed keeps the keys",
       [](CubeParts&, ChannelSpec& k) { k.keyCount = 4; }, [](CubeParts&, ChannelSpec&) {},
       "warning: KeyCount of channel T/X of Model::bone in take \"Take 001\": gives 4 keys where "
       "Key holds 3; those are kept"},
      {"a key count below the keys listed keeps as many",
       [](CubeParts&, ChannelSpec& k) { k.keyCount = 2; },
       [](CubeParts&, ChannelSpec& k) { k.keys.pop_back(); },
       "warning: KeyCount of channel T/X of Model::bone in take \"Take 001\": gives 2 keys where "
       "Key holds more; the keys past the first 2 not read"},
      {"a key that cannot be read ends the list",
       [](CubeParts&, ChannelSpec& k) {
         k.keys.back() = std::to_string(2 * kFrameDuration) + ",3,Q";
       },
       [](CubeParts&, ChannelSpec& k) { k.keys.pop_back(); },
       "warning: Key of channel T/X of Model::bone in take \"Take 001\": key 2 cannot be read (a "
       "value is missing, or a letter is not one its form allows); the 2 keys before it are kept"},
  };
  return cases;
}

class CountsTest : public ContainerTest {
 protected:
  template <class Builder>
  std::string Put(const std::string& name, const Builder& b) {
    std::string bytes;
    if (Ascii()) {
      bytes = WriteAsciiScene(b);
    } else {
      const std::vector<uint8_t> binary = WriteBinaryScene(b);
      bytes.assign(binary.begin(), binary.end());
    }
    EXPECT_TRUE(WriteFile(folder_.PathOf(name), bytes));
    return folder_.PathOf(name);
  }

  // Converts the file and its twin with the fallback written out: the same files to the byte, and
  // the same lines but for the warning.
  template <class Builder>
  void ExpectSameOutputs(const Builder& file, const Builder& byHand, const std::string& warning) {
    const std::string bad = Put("bad.fbx", file);
    const std::string hand = Put("hand.fbx", byHand);
    const RunResult badRun = RunInProcess({bad});
    const RunResult handRun = RunInProcess({hand});
    ASSERT_EQ(badRun.status, kExitConverted) << badRun.diagnostics;
    ASSERT_EQ(handRun.status, kExitConverted) << handRun.diagnostics;
    std::string lines = WithoutCodes(LinesAbout(badRun, bad, hand));
    const std::string line = "fbxbake: " + hand + ": " + warning + "\n";
    if (!warning.empty()) {
      EXPECT_EQ(CountOf(lines, line), 1) << lines;
      if (const size_t at = lines.find(line); at != std::string::npos) lines.erase(at, line.size());
    }
    const std::string handLines = WithoutCodes(Reported(handRun.diagnostics));
    EXPECT_EQ(lines, handLines);
    // The twin itself gives no note: no line names an object of the file.
    EXPECT_EQ(CountOf(handLines, "::"), 0) << handLines;
    for (const char* extension : {".smo", ".amo", ".oaf"}) {
      SCOPED_TRACE(extension);
      const auto written = ReadWholeFile(folder_.PathOf(std::string("bad") + extension));
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(written, ReadWholeFile(folder_.PathOf(std::string("hand") + extension)));
    }
  }

  TempFolder folder_{"counts"};
};

TEST_P(CountsTest, ArraysThatDisagreeConvertAsTheirFallbackAndAreToldOnce) {
  for (const CountCase& c : CountCases()) {
    SCOPED_TRACE(c.name);
    CubeParts file = Cube(), byHand = Cube();
    c.file(file);
    c.byHand(byHand);
    ExpectSameOutputs(CubeScene(file), CubeScene(byHand), c.warning);
  }
}

TEST_P(CountsTest, Version6KeyListsThatDisagreeKeepTheirKeysAndAreTold) {
  for (const Version6Case& c : Version6Cases()) {
    SCOPED_TRACE(c.name);
    CubeParts file = Cube(), byHand = Cube();
    ChannelSpec fileKeys = Keys(), handKeys = Keys();
    c.file(file, fileKeys);
    c.byHand(byHand, handKeys);
    ExpectSameOutputs(CubeScene6(file, fileKeys), CubeScene6(byHand, handKeys), c.warning);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, CountsTest, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
