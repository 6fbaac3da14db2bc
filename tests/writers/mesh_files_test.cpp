// The static and skinned mesh files, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "pipeline/pipeline.h"
#include "support/mesh_sources.h"
#include "support/temp_folder.h"
#include "support/texts.h"
#include "writers/detail/mesh_file.h"
#include "writers/number_format.h"
#include "writers/writers.h"

namespace fbxbake::detail {
namespace {

using testing::kWriteErrorText;

namespace fs = std::filesystem;
using testing::MeshSourcesOf;
using testing::ReadWholeFile;
using testing::TempFolder;

// Joins lines, each ended by CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    // The last line gets its CR LF too, and an empty string becomes an empty line, which is how a
    // mesh without indices ends.
    text += "\r\n";
  }
  return text;
}

// Each test gets a folder of its own, removed with the fixture. The ASSERT in SetUp keeps the test
// body from running when the folder could not be made.
class MeshFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Made()); }

  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

  // A file that cannot be opened reads as empty text. That still fails the comparisons, since
  // every expected text has at least the mesh count line.
  static std::string Read(const std::string& path) { return ReadWholeFile(path).value_or(""); }

  TempFolder folder_{"mesh_files_test"};
};

// The mesh of the format's worked example.
ConvertedMesh WorkedExample() {
  ConvertedMesh mesh;
  // Each vertex lists position, normal, texture coordinate, weights and bone indices. The third
  // position covers rounding to five significant digits and the three-digit exponent: 123456
  // becomes 1.2346e+005.
  mesh.vertices = {
      {{0, 0, 0}, {0, 0, 1}, {0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {{1.5f, 0, 0}, {0, 0, 1}, {1, 1}, {0.7f, 0.3f, 0, 0}, {0, 1, 0, 0}},
      {{1.0f / 3, 123456, -0.00001f}, {0, 0, 1}, {0, 0.5f}, {0.5f, 0.25f, 0.25f, 0}, {1, 0, 2, 0}},
  };
  mesh.indices = {0, 1, 2};
  return mesh;
}

TEST_F(MeshFilesTest, WritesTheMeshesLineByLine) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  ConvertedMesh odd;  // non-finite values, the largest bone index, no indices
  // These values sit on rounding edges: 99999.5 carries over to 1e+005, 0.0000999996 becomes
  // 0.0001, and 1024.25, an exact tie at five digits, goes away from zero to 1024.3.
  odd.vertices = {{{kInf, -kInf, std::numeric_limits<float>::quiet_NaN()},
                   {-0.0f, 99999.5f, 0.0000999996f},
                   {1024.25f, -1024.25f},
                   {1, 0, 0, 0},
                   {255, 0, 0, 7}}};
  // Indices without vertices are expected in the file as given; the writers do not hold them
  // against the vertex count.
  ConvertedMesh noVertices;
  noVertices.indices = {0, 0, 0};

  struct Case {
    std::string name;
    std::vector<ConvertedMesh> meshes;
    std::string staticText;
    std::string skinnedText;
  };
  // Lines of floats end without a space, while index and bone lines keep one after the last
  // number.
  const std::vector<Case> cases = {
      {"worked example",
       {WorkedExample()},
       Lines({"1", "3", "0 0 0", "0 0 1", "0 1", "1.5 0 0", "0 0 1", "1 1",
              "0.33333 1.2346e+005 -1e-005", "0 0 1", "0 0.5", "3", "0 1 2 "}),
       Lines({"1", "3", "0 0 0", "0 0 1", "0 1", "1 0 0 0", "0 0 0 0 ", "1.5 0 0", "0 0 1", "1 1",
              "0.7 0.3 0 0", "0 1 0 0 ", "0.33333 1.2346e+005 -1e-005", "0 0 1", "0 0.5",
              "0.5 0.25 0.25 0", "1 0 2 0 ", "3", "0 1 2 "})},
      {"no mesh", {}, Lines({"0"}), Lines({"0"})},
      {"meshes follow one another; empty lists",
       {odd, noVertices},
       Lines({"2", "1", "inf -inf nan", "-0 1e+005 0.0001", "1024.3 -1024.3", "0", "", "0", "3",
              "0 0 0 "}),
       Lines({"2", "1", "inf -inf nan", "-0 1e+005 0.0001", "1024.3 -1024.3", "1 0 0 0",
              "255 0 0 7 ", "0", "", "0", "3", "0 0 0 "})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnostics diagnostics;
    // Every case writes to the same two paths. "no mesh" expects three bytes right after the
    // longer worked example, so a leftover tail would show.
    EXPECT_TRUE(WriteStaticMeshFile(MeshSourcesOf(c.meshes), PathOf("out.smo"), diagnostics));
    EXPECT_TRUE(WriteSkinnedMeshFile(MeshSourcesOf(c.meshes), PathOf("out.amo"), diagnostics));
    // Each run replaces what an earlier one wrote.
    EXPECT_EQ(Read(PathOf("out.smo")), c.staticText);
    EXPECT_EQ(Read(PathOf("out.amo")), c.skinnedText);
    EXPECT_TRUE(diagnostics.sent.empty());
  }
}

// A mesh of many chunks' worth of vertices and indices, with values of every spelling.
ConvertedMesh LargeMesh() {
  ConvertedMesh mesh;
  for (uint32_t v = 0; v < 70001; ++v) {
    // x runs from -9000 to about 16900. Near v = 24323 it is about -0.49, so the divisor x + 0.5
    // is close to zero and the third coordinate reaches about 1e22.
    const float x = static_cast<float>(v) * 0.37f - 9000.0f;
    mesh.vertices.push_back({{x, -x * 1e-7f, 1e20f / (x + 0.5f)},
                             {0.25f, -0.0f, 1.0f / static_cast<float>(v + 1)},
                             {static_cast<float>(v % 1000) / 999.0f, 0.5f},
                             {0.5f, 0.25f, 0.125f, 0.125f},
                             {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 0, 255}});
  }
  // The largest product, 300006 * 7919 = 2375747514, still fits in 32 bits, and the remainder
  // keeps each index below the vertex count.
  for (uint32_t c = 0; c < 300007; ++c) mesh.indices.push_back((c * 7919u) % 70001u);
  return mesh;
}

// The file as the format describes it, spelled one value at a time.
std::string SpelledOneByOne(const std::vector<ConvertedMesh>& meshes, bool skinned) {
  // Floats go through FormatFloat here as well, so this text checks order, separators and counts;
  // the digits themselves are pinned by the literal texts in WritesTheMeshesLineByLine.
  std::string text = std::to_string(meshes.size()) + "\r\n";
  auto floats = [&text](std::span<const float> values) {
    char spelled[kMaxFloatChars];
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text += ' ';
      // FormatFloat fills the buffer and returns the length, which limits what append copies.
      text.append(spelled, FormatFloat(values[i], spelled));
    }
    text += "\r\n";
  };
  for (const ConvertedMesh& mesh : meshes) {
    text += std::to_string(mesh.vertices.size()) + "\r\n";
    for (const Vertex& v : mesh.vertices) {
      floats(v.position);
      floats(v.normal);
      floats(v.uv);
      if (!skinned) continue;
      floats(v.weights);
      // std::to_string takes the byte as an integer, so bone 7 is written as the digit 7, not as a
      // control character.
      for (uint8_t bone : v.bones) text += std::to_string(bone) + ' ';
      text += "\r\n";
    }
    text += std::to_string(mesh.indices.size()) + "\r\n";
    for (uint32_t index : mesh.indices) text += std::to_string(index) + ' ';
    text += "\r\n";
  }
  return text;
}

TEST_F(MeshFilesTest, LargeMeshesAreSpelledInOrderOnTwoThreads) {
  const std::vector<ConvertedMesh> meshes = {LargeMesh(), WorkedExample(), LargeMesh()};
  const std::string expectedStatic = SpelledOneByOne(meshes, false);
  const std::string expectedSkinned = SpelledOneByOne(meshes, true);
  Diagnostics diagnostics;

  // Each file on its own.
  ASSERT_TRUE(WriteStaticMeshFile(MeshSourcesOf(meshes), PathOf("alone.smo"), diagnostics));
  ASSERT_TRUE(WriteSkinnedMeshFile(MeshSourcesOf(meshes), PathOf("alone.amo"), diagnostics));
  // Comparing inside EXPECT_TRUE keeps a failure from printing texts of several megabytes.
  EXPECT_TRUE(Read(PathOf("alone.smo")) == expectedStatic);
  EXPECT_TRUE(Read(PathOf("alone.amo")) == expectedSkinned);

  // Both at once, mesh by mesh, as a run writes them.
  OutputSet set({PathOf("both.smo"), PathOf("both.amo")});
  // The numbers follow the order of the paths given to the set: 0 is the static file, 1 the
  // skinned one.
  set.Open(0);
  set.Open(1);
  Worker worker;
  const MeshFiles files{&set.File(0), &set.File(1), &worker};
  // The count is the file's first line, so it must be appended before any mesh.
  AppendMeshCount(files, meshes.size());
  for (const ConvertedMesh& mesh : meshes) {
    AppendMesh(files, MeshSourceOf(mesh.vertices, mesh.indices));
  }
  // Both files must be complete before the commit, and they are read back under their final names
  // only after it.
  ASSERT_TRUE(set.Complete(0, diagnostics) && set.Complete(1, diagnostics));
  ASSERT_TRUE(set.Commit(diagnostics));
  EXPECT_TRUE(Read(PathOf("both.smo")) == expectedStatic);
  EXPECT_TRUE(Read(PathOf("both.amo")) == expectedSkinned);
  EXPECT_TRUE(diagnostics.sent.empty());
}

TEST_F(MeshFilesTest, AFileThatCannotBeWrittenIsReportedOnce) {
  const std::vector<ConvertedMesh> meshes = {WorkedExample()};
  Diagnostics diagnostics;
  EXPECT_FALSE(WriteStaticMeshFile(MeshSourcesOf(meshes), PathOf("missing/out.smo"), diagnostics));
  EXPECT_FALSE(WriteSkinnedMeshFile(MeshSourcesOf(meshes), PathOf("missing/out.amo"), diagnostics));
  EXPECT_EQ(diagnostics.sent, (std::vector<std::string_view>{kWriteErrorText, kWriteErrorText}));
  // Neither the missing folder nor a partial file may be left behind.
  EXPECT_TRUE(fs::is_empty(folder_.Path()));

  // A directory in the target's place is left as it is.
  fs::create_directory(testing::PathFromUtf8(PathOf("taken.smo")));
  // The two earlier reports are cleared, because the whole list is compared below.
  diagnostics = {};
  EXPECT_FALSE(WriteStaticMeshFile(MeshSourcesOf(meshes), PathOf("taken.smo"), diagnostics));
  EXPECT_EQ(diagnostics.sent, (std::vector<std::string_view>{kWriteErrorText}));
  EXPECT_TRUE(fs::is_directory(PathOf("taken.smo")));
  // The one entry is the directory itself, so the failed write left no other file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace fbxbake::detail
