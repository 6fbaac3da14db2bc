// The conversion's mesh pass: the diagnostics in the order a run sends them, materials first, and
// one converted mesh per scene mesh.
#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mesh/mesh_test_helpers.h"
#include "support/convert_in_memory.h"
#include "support/temp_folder.h"

namespace fbxbake::detail::testing {
namespace {

// Loads the built scene and converts it into memory, as LoadAndConvert does for a file.
ConvertedScene LoadAndPrepare(const SceneBuilder& b, bool ascii) {
  ConvertedScene converted;
  converted.scene = LoadBuiltScene(b, ascii);
  ConvertToMemory(converted.scene, converted.meshes, converted.diagnostics);
  return converted;
}

class MeshPassTest : public ContainerTest {};

TEST_P(MeshPassTest, DiagnosticsComeMaterialsFirstThenMeshByMesh) {
  const std::vector<double> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  SceneBuilder b;
  // Mesh "bare": no material, nothing else.
  AddMesh(b, AddNode(b, "bare", "Mesh"), {.vertices = triangle, .polygons = {0, 1, ~2}}, "bare");
  // Mesh "busy": two materials, two normal layers the first of which is in "Index" mode, no UV
  // set and two skins.
  const int64_t busyNode = AddNode(b, "busy", "Mesh");
  const int64_t busy = AddMesh(b, busyNode,
                               {.vertices = triangle,
                                .polygons = {0, 1, ~2},
                                .normals = {0, 0, 1},
                                .normalReference = "Index",
                                .normalIndex = {0, 0, 0}},
                               "busy");
  AddSecondNormalLayer(b.objects.back(), "ByVertice", "Direct", {0, 1, 0, 0, 1, 0, 0, 1, 0});
  AddSkin(b, busy);
  AddSkin(b, busy);
  // Mesh "dressed", with one material, and mesh "clean", on no node: nothing to report.
  const MeshSpec complete = {.vertices = triangle,
                             .polygons = {0, 1, ~2},
                             .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                             .uvs = {0, 0},
                             .uvIndex = {0, 0, 0}};
  const int64_t dressedNode = AddNode(b, "dressed", "Mesh");
  const int64_t dressed = AddMesh(b, dressedNode, complete, "dressed");
  AddCluster(b, AddSkin(b, dressed), 0, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
  const int64_t clean = AddMesh(b, 0, complete, "clean");
  AddCluster(b, AddSkin(b, clean), 0, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
  // Materials come after the meshes in the file; one of the three has a CGFX implementation.
  AddMaterial(b, "plain", dressedNode);
  AddImplementation(b, AddMaterial(b, "cgfx", busyNode), "CGFX");
  AddImplementation(b, AddMaterial(b, "hlsl", busyNode), "HLSL");

  const ConvertedScene converted = LoadAndPrepare(b, Ascii());
  EXPECT_EQ(Texts(converted.diagnostics),
            Texts({kCgfxText, kCgfxText,                                            //
                   kMaterialText, kNormalCountText, kNoUvText, kNoSkinText,         // bare
                   kMaterialText, kNormalCountText, kReferenceModeText, kNoUvText,  // busy
                   kManySkinsText}));
  ASSERT_EQ(converted.meshes.size(), 4u);
  for (int32_t m = 0; m < 4; ++m) EXPECT_EQ(converted.meshes[m].sourceMesh, m);
  // Without normals, texture coordinates or skin, every corner takes the defaults.
  const Vertex bareCorner = {{1, 0, 0}, {0, 0, 0}, {0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_TRUE(SameBits(converted.meshes[0].vertices[1], bareCorner));
  // The first normal layer is read, through its index array.
  EXPECT_EQ(converted.meshes[1].vertices[0].normal, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(converted.meshes[3].vertices[0].uv, (std::array<float, 2>{0, 1}));
}

TEST_P(MeshPassTest, MaterialsWithoutMeshesGiveOnlyTheMaterialDiagnostics) {
  SceneBuilder b;
  AddMaterial(b, "first", AddNode(b, "empty"));
  AddMaterial(b, "second", 0);
  const ConvertedScene converted = LoadAndPrepare(b, Ascii());
  EXPECT_EQ(Texts(converted.diagnostics), Texts({kCgfxText, kCgfxText}));
  EXPECT_TRUE(converted.meshes.empty());
}

// A file converted from bytes tells each phase in order, from 0 to 1, and the meshes by their
// share of the corners: a quad then a triangle are 4/7 and 7/7 of the way.
TEST(ConvertProgress, TellsEachPhaseInOrderAndTheMeshesByTheirCorners) {
  SceneBuilder b;
  AddMesh(b, AddNode(b, "quad", "Mesh"),
          {.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, .polygons = {0, 1, 2, ~3}}, "quad");
  AddMesh(b, AddNode(b, "tri", "Mesh"),
          {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}}, "tri");
  AddTake(b, "Take 001", 0, kTimeUnitsPerSecond);
  const std::vector<uint8_t> file = WriteBinaryScene(b);
  TempFolder folder;
  ASSERT_TRUE(folder.Made());

  std::vector<std::pair<std::string, double>> told;
  const ProgressFunction progress = [&told](std::string_view phase, double fraction) {
    told.emplace_back(phase, fraction);
  };
  Diagnostics diagnostics;
  const SceneConsumer write = [&](Scene& scene, Worker& worker) {
    return WrittenResult(WriteFiles(scene, DeriveOutputNames(folder.PathOf("scene.fbx")),
                                    diagnostics, &worker, progress));
  };
  const ConvertResult result =
      ConvertFile({folder.PathOf("scene.fbx"), file}, write, {kNoMemoryLimit, progress});

  EXPECT_EQ(result.status, ConvertStatus::Converted) << result.reason;
  const std::vector<std::pair<std::string, double>> expected = {
      {"reading", 0}, {"reading", 1},   {"meshes", 0},   {"meshes", 4.0 / 7},
      {"meshes", 1},  {"animation", 0}, {"animation", 1}};
  EXPECT_EQ(told, expected);
}

// Two skinned meshes, a quad (with many control points no corner names) and a triangle whose last
// corner names a point only the quad has, that share one skin, or two clusters through skins of
// their own; with `copies`, each mesh has a skin and clusters of its own holding the same. A shared
// cluster names a point more than four times, with ties, a weight that is not a number, points
// out of order far apart, and an index beyond both meshes.
enum class Sharing { OneSkin, TwoClusters };

std::vector<uint8_t> TwoSkinnedMeshes(Sharing sharing, bool copies) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr int64_t kQuadPoints = 101;
  const ClusterSpec body = {.indices = {kQuadPoints - 1, 0, 1, 2, 3, 0, 0, 0, 0, 1, kQuadPoints},
                            .weights = {1, 0.5, 1, 0.25, 0.75, 0.5, 0.5, 0.5, 0.6, kNaN, 1}};
  const ClusterSpec knee = {.indices = {0, 3, 2}, .weights = {0.5, 0.25, 0.75}};
  const ClusterSpec calf = {.indices = {1, 2}, .weights = {0.5, 0.5}};
  SceneBuilder b;
  const int64_t hip = AddNode(b, "hip", "LimbNode");
  const int64_t shin = AddNode(b, "shin", "LimbNode");
  Connect(b, shin, hip);
  std::vector<double> quadPoints = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  quadPoints.resize(3 * kQuadPoints, 2.0);
  const int64_t quad = AddMesh(b, AddNode(b, "quad", "Mesh"),
                               {.vertices = quadPoints, .polygons = {0, 1, 2, ~3}}, "quad");
  const int64_t triangle =
      AddMesh(b, AddNode(b, "triangle", "Mesh"),
              {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~3}}, "triangle");
  const int64_t quadSkin = AddSkin(b, quad);
  const int64_t sharedBody = AddCluster(b, quadSkin, hip, body);
  const int64_t sharedKnee = AddCluster(b, quadSkin, shin, knee);
  if (sharing == Sharing::OneSkin && !copies) {
    Connect(b, quadSkin, triangle);
  } else if (sharing == Sharing::OneSkin) {
    const int64_t skin = AddSkin(b, triangle);
    AddCluster(b, skin, hip, body);
    AddCluster(b, skin, shin, knee);
  } else {
    // The shared clusters come after another in the triangle's skin: other bone indices.
    const int64_t skin = AddSkin(b, triangle);
    AddCluster(b, skin, shin, calf);
    if (copies) {
      AddCluster(b, skin, hip, body);
      AddCluster(b, skin, shin, knee);
    } else {
      Connect(b, sharedBody, skin);
      Connect(b, sharedKnee, skin);
    }
  }
  const int64_t stop = 4 * (kTimeUnitsPerSecond / 60);
  CurveSpec turn;
  turn.times = {0, stop};
  turn.values = {0, 90};
  AddCurve(b, AddCurveNode(b, AddLayer(b, AddStack(b, "Take 001", 0, stop)), shin, "Lcl Rotation"),
           "d|Z", turn);
  AddTake(b, "Take 001", 0, stop);
  return WriteBinaryScene(b);
}

// What a conversion wrote, and the notes it gave.
struct Written {
  std::vector<std::optional<std::string>> files;
  std::vector<std::string> notes;
};

Written ConvertInFolder(const TempFolder& folder, const std::string& name,
                        const std::vector<uint8_t>& file) {
  const std::string path = folder.PathOf(name);
  const OutputNames names = DeriveOutputNames(path);
  Written written;
  Diagnostics diagnostics;
  diagnostics.note = [&written](std::string_view note, WarningCode) { written.notes.emplace_back(note); };
  const SceneConsumer write = [&](Scene& scene, Worker& worker) {
    return WrittenResult(WriteFiles(scene, names, diagnostics, &worker));
  };
  const ConvertResult result = ConvertFile({path, file}, write);
  EXPECT_EQ(result.status, ConvertStatus::Converted) << result.reason;
  for (const std::string* output : {&names.staticMesh, &names.skinnedMesh, &names.animation}) {
    written.files.push_back(ReadWholeFile(*output));
  }
  return written;
}

// Meshes that read one skin, or clusters through their own skins, are written as copies of the
// skin and the clusters for each would be. The shared cluster's warning is given once, as the file
// holds it once; each copy gives its own.
TEST(SharedSkins, MeshesSharingASkinOrClustersGiveWhatCopiesGive) {
  TempFolder folder;
  ASSERT_TRUE(folder.Made());
  for (const Sharing sharing : {Sharing::OneSkin, Sharing::TwoClusters}) {
    SCOPED_TRACE(sharing == Sharing::OneSkin ? "one skin" : "two clusters");
    const Written shared = ConvertInFolder(folder, "shared.fbx", TwoSkinnedMeshes(sharing, false));
    const Written copies = ConvertInFolder(folder, "copies.fbx", TwoSkinnedMeshes(sharing, true));
    ASSERT_EQ(shared.files.size(), copies.files.size());
    for (size_t f = 0; f < shared.files.size(); ++f) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(shared.files[f].has_value() && copies.files[f].has_value());
      EXPECT_EQ(*shared.files[f], *copies.files[f]);
    }
    const auto weightWarnings = [](const Written& written) {
      return std::count_if(written.notes.begin(), written.notes.end(), [](const std::string& note) {
        return note.find("warning: Weights of ") == 0;
      });
    };
    EXPECT_EQ(weightWarnings(shared), 1) << ::testing::PrintToString(shared.notes);
    EXPECT_EQ(weightWarnings(copies), 2) << ::testing::PrintToString(copies.notes);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, MeshPassTest, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
