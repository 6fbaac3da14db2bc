/*
 * Bakes corpus files to disk, reads the written text back and turns it into point sets that tests
 * can measure against reference geometry. Bake fills a Baking with both files' text;
 * ParseSkinnedMeshFile and ReadFrameMatrices decode that text, and DeformAtFrame joins the two
 * results by position alone. The same list of converted meshes, in the same order, must therefore
 * be used for writing and for reading. Problems met while writing or reading matrices are recorded
 * as non-fatal gtest failures, so these helpers still return a result.
 */
#include "corpus_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>

#include "convert/convert.h"
#include "support/convert_in_memory.h"
#include "support/mesh_sources.h"
#include "writers/detail/mesh_file.h"
#include "writers/writers.h"

namespace fbxbake::detail::testing {

std::string CorpusFolder() { return FBXBAKE_CORPUS_DIR; }

// Yields an empty list when the manifest cannot be opened. Columns after the third are ignored.
std::vector<CorpusFile> ReadManifest() {
  std::vector<CorpusFile> files;
  std::ifstream manifest(CorpusFolder() + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);  // column names
  const std::regex pattern(R"((.*)_(\d{4})_(ascii|binary)(_.*)?\.fbx)");
  while (std::getline(manifest, line)) {
    CorpusFile file;
    std::istringstream fields(line);
    std::string version, encoding;
    std::getline(fields, file.name, '\t');
    std::getline(fields, version, '\t');
    std::getline(fields, encoding, '\t');
    file.version = std::atoi(version.c_str());
    file.ascii = encoding == "ascii";
    std::smatch match;
    // Joining the text before the version with the suffix after the encoding gives both encodings
    // of a scene the same key: "a_b_7400_ascii_x.fbx" and "a_b_7400_binary_x.fbx" both become
    // "a_b_x". A name that does not fit the pattern stands as its own scene.
    file.scene =
        std::regex_match(file.name, match, pattern) ? match[1].str() + match[4].str() : file.name;
    files.push_back(file);
  }
  return files;
}

// True means only that the file loaded: a failed write is reported through EXPECT_TRUE and an
// unreadable output becomes empty text. Output names include the whole input name, so an ASCII and
// a binary file baked into one folder do not overwrite each other.
bool Bake(const std::string& name, const TempFolder& folder, Baking& baking) {
  Diagnostics diagnostics;
  FbxError error;
  if (!LoadAndConvert({CorpusFolder() + "/fbx/" + name, {}}, baking.scene, baking.meshes,
                      diagnostics, error)) {
    return false;
  }
  // As the program counts them: whole frames up to take 0's stop time.
  const TakeInfo* take = TakeAt(baking.scene, 0);
  baking.frameCount = take == nullptr ? 0 : (take->localStop + take->importOffset) / kFrameDuration;
  const std::string amo = folder.PathOf(name + ".amo");
  const std::string oaf = folder.PathOf(name + ".oaf");
  EXPECT_TRUE(WriteSkinnedMeshFile(testing::MeshSourcesOf(baking.meshes), amo, diagnostics));
  EXPECT_TRUE(WriteAnimationFrameFile(
      FramesOf(baking.scene, SourcesOf(baking.meshes), baking.frameCount), oaf, diagnostics));
  baking.skinnedMeshFile = ReadWholeFile(amo).value_or("");
  baking.animationFile = ReadWholeFile(oaf).value_or("");
  return true;
}

std::vector<double> Numbers(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  // Words go through strtod because stream extraction into a double does not portably accept "nan"
  // or "inf". A word that is no number becomes 0 rather than ending the line early.
  for (std::string word; in >> word;) values.push_back(std::strtod(word.c_str(), nullptr));
  return values;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::vector<SkinnedVertex>> ParseSkinnedMeshFile(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<std::vector<SkinnedVertex>> meshes;
  size_t at = 0;
  const size_t meshCount = std::stoul(lines.at(at++));
  for (size_t m = 0; m < meshCount; ++m) {
    std::vector<SkinnedVertex>& vertices = meshes.emplace_back();
    const size_t vertexCount = std::stoul(lines.at(at++));
    for (size_t v = 0; v < vertexCount; ++v, at += 5) {
      const std::vector<double> position = Numbers(lines.at(at));
      const std::vector<double> weights = Numbers(lines.at(at + 3));
      const std::vector<double> bones = Numbers(lines.at(at + 4));
      SkinnedVertex& vertex = vertices.emplace_back();
      vertex.position = {position.at(0), position.at(1), position.at(2)};
      for (size_t k = 0; k < 4; ++k) {
        vertex.weights[k] = weights.at(k);
        vertex.bones[k] = static_cast<int>(bones.at(k));
      }
    }
    at += 2;  // index count and index line
  }
  return meshes;
}

Vec3 Deform(const SkinnedVertex& vertex, const std::vector<Matrix4>& bones) {
  Vec3 sum;
  for (size_t k = 0; k < 4; ++k) {
    const double w = vertex.weights[k];
    // Needed as well as cheap: an unused slot may hold an index that bones.at would reject by
    // throwing.
    if (w == 0) continue;
    const std::array<double, 16>& m = bones.at(vertex.bones[k]).values;
    const Vec3 p = vertex.position;
    // Translation sits in elements 12 to 14. The weights are not normalised here, so weights
    // summing to 0.5 would pull the point halfway to the origin.
    sum.x += w * (p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]);
    sum.y += w * (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]);
    sum.z += w * (p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
  }
  return sum;
}

std::vector<Matrix4> ReadFrameMatrices(const std::string& animationText) {
  const std::vector<std::string> lines = Lines(animationText);
  std::vector<Matrix4> matrices;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::vector<double> values = Numbers(lines[i]);
    EXPECT_EQ(values.size(), 16u) << "line " << i + 1;
    Matrix4& m = matrices.emplace_back();
    // A malformed line has already failed the check above; the copy is clamped to sixteen values,
    // and the line still takes up one matrix, so later matrices keep their index.
    std::copy_n(values.begin(), std::min<size_t>(values.size(), 16), m.values.begin());
  }
  return matrices;
}

std::vector<int32_t> SourcesOf(const std::vector<ConvertedMesh>& meshes) {
  std::vector<int32_t> sources;
  for (const ConvertedMesh& mesh : meshes) sources.push_back(mesh.sourceMesh);
  return sources;
}

bool HasBones(const Scene& scene, const ConvertedMesh& mesh) {
  const SceneMesh& m = scene.meshes[mesh.sourceMesh];
  return !m.skins.empty() && !scene.skins[m.skins[0]].clusters.empty();
}

size_t MatricesPerFrame(const Scene& scene, const std::vector<ConvertedMesh>& meshes) {
  size_t count = 0;
  for (const ConvertedMesh& mesh : meshes) {
    const SceneMesh& m = scene.meshes[mesh.sourceMesh];
    if (!m.skins.empty()) count += scene.skins[m.skins[0]].clusters.size();
  }
  return count;
}

std::vector<std::vector<Vec3>> DeformAtFrame(
    const Scene& scene, const std::vector<ConvertedMesh>& meshes,
    const std::vector<std::vector<SkinnedVertex>>& vertices, const std::vector<Matrix4>& matrices,
    int64_t frame) {
  std::vector<std::vector<Vec3>> deformed(meshes.size());
  EXPECT_EQ(vertices.size(), meshes.size());
  // Frames are stored back to back. If the meshes have 3, 0 and 5 clusters, a frame holds 8
  // matrices; frame 2 starts at 16, and the third mesh's bones start at 19.
  size_t at = static_cast<size_t>(frame) * MatricesPerFrame(scene, meshes);
  for (size_t i = 0; i < meshes.size() && i < vertices.size(); ++i) {
    const SceneMesh& m = scene.meshes[meshes[i].sourceMesh];
    if (m.skins.empty()) continue;
    const size_t clusters = scene.skins[m.skins[0]].clusters.size();
    // Checked before the slice is taken, since iterators past the end would be undefined
    // behaviour. After the break the remaining meshes keep empty lists.
    if (at + clusters > matrices.size()) {
      ADD_FAILURE() << "the animation file ends before frame " << frame;
      break;
    }
    const std::vector<Matrix4> bones(matrices.begin() + at, matrices.begin() + at + clusters);
    at += clusters;
    if (!HasBones(scene, meshes[i])) continue;
    for (const SkinnedVertex& vertex : vertices[i]) deformed[i].push_back(Deform(vertex, bones));
  }
  return deformed;
}

// The caller must have set `frame` to the wanted time with BeginFrame.
std::vector<Vec3> PlacedControlPoints(const Scene& scene, const SceneAnimation& animation,
                                      FrameTransforms& frame, const SceneMesh& mesh) {
  const Matrix4 place = Multiply(GlobalTransformAt(scene, animation, frame, mesh.node),
                                 GeometricOffsetOf(scene, mesh.node));
  std::vector<Vec3> points;
  // The set drops repeats and sorts: corners 5, 2, 5, 0 give points 0, 2, 5. Control points that
  // no polygon uses are left out.
  const std::set<int32_t> used(mesh.mesh.polygonVertices.begin(), mesh.mesh.polygonVertices.end());
  for (int32_t index : used) {
    const std::array<double, 4> p = ControlPoint(mesh.mesh, index);
    points.push_back(TransformPoint(place, {p[0], p[1], p[2]}));
  }
  return points;
}

double Distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// One-sided, so callers measure both ways: from {0} to {0, 10} on a line is 0, but the reverse is
// 10. An empty `from` gives 0, an empty `to` infinity.
double WorstNearest(const std::vector<Vec3>& from, const std::vector<Vec3>& to) {
  double worst = 0;
  for (const Vec3& p : from) {
    double nearest = std::numeric_limits<double>::infinity();
    // The argument order matters: a NaN distance compares false and leaves `nearest` unchanged, so
    // a NaN point in `from` ends up infinitely far away instead of passing unnoticed.
    for (const Vec3& q : to) nearest = std::min(nearest, Distance(p, q));
    worst = std::max(worst, nearest);
  }
  return worst;
}

// Points (0,0,0) and (1,4,2) give 4. A single point gives 0 and an empty list minus infinity,
// which matters to callers that divide by the result.
double Extent(const std::vector<Vec3>& points) {
  Vec3 low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
  for (const Vec3& p : points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  return std::max({high.x - low.x, high.y - low.y, high.z - low.z});
}

}  // namespace fbxbake::detail::testing
