// The animation frame file: its two count lines, one line per cluster of every skinned mesh per
// frame, frames sampled at k × 1/60 s, and the spelling of the matrices, from scenes built in code.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "fbx/scene/scene.h"
#include "os/os.h"
#include "support/scene_builder.h"
#include "support/temp_folder.h"
#include "writers/writers.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::TempFolder;

constexpr int64_t kFrame = 769769300;
constexpr int64_t kLinear = 0x4;

const MeshSpec kTriangle = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, -3}};

Scene Load(const SceneBuilder& b) {
  Scene scene;
  FbxError error;
  EXPECT_TRUE(LoadFbxSceneBytes(WriteBinaryScene(b), "scene.fbx", scene, error)) << error.message;
  return scene;
}

// Every scene mesh, in scene order.
std::vector<int32_t> MeshesOf(const Scene& scene) {
  std::vector<int32_t> meshes(scene.meshes.size());
  for (size_t m = 0; m < meshes.size(); ++m) meshes[m] = static_cast<int32_t>(m);
  return meshes;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

class AnimationFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Made()); }

  // Writes the file for `meshes` (all of the scene's when empty) and returns its bytes.
  std::string Write(const Scene& scene, int64_t frameCount, const std::vector<int32_t>& meshes) {
    const std::string path = folder_.PathOf("out.oaf");
    Diagnostics diagnostics;
    EXPECT_TRUE(WriteAnimationFrameFile(FramesOf(scene, meshes, frameCount), path, diagnostics));
    EXPECT_TRUE(diagnostics.sent.empty());
    return ReadWholeFile(path).value_or("");
  }
  std::string Write(const Scene& scene, int64_t frameCount) {
    return Write(scene, frameCount, MeshesOf(scene));
  }

  TempFolder folder_{"animation_file_test"};
};

// Curves that step from `from` at frame 0 to `to` at frame 1 on the given channels.
void StepCurves(SceneBuilder& b, int64_t curveNode, std::vector<std::string> channels, double from,
                double to) {
  for (const std::string& channel : channels) {
    AddCurve(b, curveNode, channel, {.times = {0, kFrame}, .values = {from, to}});
  }
}

TEST_F(AnimationFileTest, TwoMeshesTwoFramesByteForByte) {
  // Mesh A skinned to a0 (a quarter turn about z at frame 1) and a1 (at (0, 2.5, 0), then
  // (0, 2.5, 0.123456)); mesh B skinned to b0 (scaled by 2 at frame 1). Bind matrices are the
  // identity, so each matrix is its bone's global transform.
  SceneBuilder b;
  const int64_t a0 = AddNode(b, "a0", "LimbNode");
  const int64_t a1 = AddNode(b, "a1", "LimbNode", {PNumbers("Lcl Translation", {0, 2.5, 0})});
  const int64_t b0 = AddNode(b, "b0", "LimbNode");
  const int64_t skinA = AddSkin(b, AddMesh(b, AddNode(b, "A", "Mesh"), kTriangle, "A"));
  AddCluster(b, skinA, a0, {});
  AddCluster(b, skinA, a1, {});
  AddCluster(b, AddSkin(b, AddMesh(b, AddNode(b, "B", "Mesh"), kTriangle, "B")), b0, {});
  const int64_t layer = AddLayer(b, AddStack(b, "Take 001"));
  StepCurves(b, AddCurveNode(b, layer, a0, "Lcl Rotation"), {"d|Z"}, 0, 90);
  StepCurves(b, AddCurveNode(b, layer, a1, "Lcl Translation", {0, 2.5, 0}), {"d|Z"}, 0, 0.123456);
  StepCurves(b, AddCurveNode(b, layer, b0, "Lcl Scaling", {1, 1, 1}), {"d|X", "d|Y", "d|Z"}, 1, 2);
  AddTake(b, "Take 001", 0, 2 * kFrame);

  EXPECT_EQ(Write(Load(b), 2),
            "2\r\n"
            "1\r\n"
            "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\r\n"
            "1 0 0 0 0 1 0 0 0 0 1 0 0 2.5 0 1\r\n"
            "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\r\n"
            "6.1232e-017 1 0 0 -1 6.1232e-017 0 0 0 0 1 0 0 0 0 1\r\n"
            "1 0 0 0 0 1 0 0 0 0 1 0 0 2.5 0.12346 1\r\n"
            "2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1\r\n");
}

TEST_F(AnimationFileTest, BoneCountLineAndLinesPerFrame) {
  // Per mesh: its skin's cluster count, or -1 for a mesh without a skin.
  struct Row {
    const char* what;
    std::vector<int> clusters;
    const char* boneCount;
    size_t linesPerFrame;
  } rows[] = {
      {"one mesh", {3}, "3", 3},
      {"the smallest count, every cluster written", {3, 1, 2}, "1", 6},
      {"meshes without a skin are left out", {-1, 2, -1, 4}, "2", 6},
      {"no mesh has a skin", {-1, -1}, "0", 0},
      {"no mesh at all", {}, "0", 0},
      {"a skin without clusters", {0, 2}, "0", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SceneBuilder b;
    const int64_t bone = AddNode(b, "bone", "LimbNode", {PNumbers("Lcl Translation", {0, 1, 0})});
    for (int count : row.clusters) {
      const int64_t mesh = AddMesh(b, AddNode(b, "body", "Mesh"), kTriangle);
      if (count < 0) continue;
      const int64_t skin = AddSkin(b, mesh);
      for (int c = 0; c < count; ++c) AddCluster(b, skin, bone, {});
    }
    const std::vector<std::string> lines = SplitCrLf(Write(Load(b), 3));
    ASSERT_EQ(lines.size(), 2 + 3 * row.linesPerFrame);
    EXPECT_EQ(lines[0], "3");
    EXPECT_EQ(lines[1], row.boneCount);
    for (size_t i = 2; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], "1 0 0 0 0 1 0 0 0 0 1 0 0 1 0 1");
    }
  }
}

TEST_F(AnimationFileTest, FrameKIsSampledAtKSixtiethsOfASecond) {
  // The bone's x is the frame number: 0 at time 0, 60 at one second, linear between.
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  AddCluster(b, AddSkin(b, AddMesh(b, AddNode(b, "body", "Mesh"), kTriangle)), bone, {});
  const int64_t curveNode =
      AddCurveNode(b, AddLayer(b, AddStack(b, "Take 001")), bone, "Lcl Translation");
  AddCurve(b, curveNode, "d|X", {.times = {0, kSecond}, .values = {0, 60}, .flags = {kLinear}});
  const Scene scene = Load(b);

  struct Row {
    int64_t frameCount;
    std::vector<std::string> lines;
  } rows[] = {
      {1, {"1", "1", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"}},
      {0, {"0", "1"}},
      {-3, {"-3", "1"}},
      {INT64_MIN, {"-9223372036854775808", "1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frameCount);
    EXPECT_EQ(SplitCrLf(Write(scene, row.frameCount)), row.lines);
  }

  const std::vector<std::string> lines = SplitCrLf(Write(scene, 61));
  ASSERT_EQ(lines.size(), 63u);
  for (int k = 0; k <= 60; ++k) {
    EXPECT_EQ(lines[2 + k], "1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(k) + " 0 0 1");
  }
}

TEST_F(AnimationFileTest, MeshesAreWrittenInListOrderOncePerEntry) {
  // The list, not the scene, decides the order; a mesh listed twice is written twice.
  SceneBuilder b;
  const int64_t up = AddNode(b, "up", "LimbNode", {PNumbers("Lcl Translation", {0, 1, 0})});
  const int64_t side = AddNode(b, "side", "LimbNode", {PNumbers("Lcl Translation", {1, 0, 0})});
  AddCluster(b, AddSkin(b, AddMesh(b, AddNode(b, "first", "Mesh"), kTriangle)), up, {});
  AddCluster(b, AddSkin(b, AddMesh(b, AddNode(b, "second", "Mesh"), kTriangle)), side, {});
  const Scene scene = Load(b);
  EXPECT_EQ(SplitCrLf(Write(scene, 1, {1, 0, 1})),
            (std::vector<std::string>{"1", "1", "1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1",
                                      "1 0 0 0 0 1 0 0 0 0 1 0 0 1 0 1",
                                      "1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1"}));
}

// The figures of the refusal of frames that cannot fit on the disk: bytes under a megabyte, else
// megabytes with one decimal, the size needed rounded up and the free size down, so that the two
// never read as equal ("need at least 1 MB, and its file system has 1 MB free").
TEST(FreeSpaceFigures, ExplainTheRefusal) {
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  struct Row {
    uint64_t bytes;
    Rounding rounding;
    const char* text;
  };
  const std::vector<Row> rows = {
      {0, Rounding::Up, "0 bytes"},
      {812345, Rounding::Down, "812345 bytes"},
      {kMegabyte - 1, Rounding::Up, "1048575 bytes"},
      {kMegabyte, Rounding::Up, "1.0 MB"},
      {kMegabyte, Rounding::Down, "1.0 MB"},
      {kMegabyte + 1, Rounding::Up, "1.1 MB"},
      {kMegabyte + 1, Rounding::Down, "1.0 MB"},
      {kMegabyte * 19 / 10 - 1, Rounding::Down, "1.8 MB"},  // 1.8999... MB
      {kMegabyte * 2 - 1, Rounding::Up, "2.0 MB"},
      {kMegabyte * 2 - 1, Rounding::Down, "1.9 MB"},
      {kMegabyte * 5 / 2, Rounding::Up, "2.5 MB"},
      {UINT64_MAX, Rounding::Up, "17592186044416.0 MB"},
      {UINT64_MAX, Rounding::Down, "17592186044415.9 MB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(DiskSizeText(row.bytes, row.rounding), row.text);
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
