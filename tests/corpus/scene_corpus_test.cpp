// Every file of the shared corpus loads into a scene (those made to break readers may be refused
// cleanly), and the ASCII and binary files of one scene and version give the same meshes, skins,
// clusters, takes and animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fbx/scene/scene.h"
#include "support/containers.h"

namespace fbxbake::detail {
namespace {

// Reads the manifest and runs two checks over the files it names. The first loads each file on its
// own and, when a load fails, opens just the container to find out which layer refused it. The
// second pairs files by name, loads both, and walks the two scenes in step from meshes down to
// skins and clusters, then through takes and curves. The helpers assert that counts match before
// they index, and such a failure ends only the helper it occurs in, so its caller goes on to the
// next item.
struct CorpusFile {
  std::string file;
  uint32_t version = 0;
};

std::filesystem::path CorpusDir() { return FBXBAKE_CORPUS_DIR; }

// The manifest's files and versions; empty when the corpus is absent.
std::vector<CorpusFile> ReadManifest() {
  std::ifstream in(CorpusDir() / "MANIFEST.tsv");
  std::vector<CorpusFile> files;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CorpusFile entry;
    std::string version;
    // Rows with fewer than two fields, blank lines among them, are skipped, and columns after the
    // second are ignored.
    if (std::getline(fields, entry.file, '\t') && std::getline(fields, version, '\t')) {
      entry.version = static_cast<uint32_t>(std::stoul(version));
      files.push_back(entry);
    }
  }
  return files;
}

std::string PathOf(const std::string& file) { return (CorpusDir() / "fbx" / file).string(); }

// Files made to break readers may be refused, cleanly.
bool MayBeRefused(const std::string& file) { return file.find("_fail") != std::string::npos; }

// Whether the container itself refuses the file (the scene then can only pass that on).
bool ContainerRefuses(const std::string& path, FbxError& error) {
  FbxReader reader;
  // The section is opened only once the file has opened, so the error comes from the first step
  // that fails.
  return !OpenFbxFile(path, reader, error) || !OpenMainSection(reader, error);
}

TEST(SceneCorpus, EveryFileLoads) {
  std::vector<CorpusFile> files = ReadManifest();
  if (files.empty()) GTEST_SKIP() << "the shared corpus is absent from " << CorpusDir();
  int loaded = 0;
  for (const CorpusFile& entry : files) {
    Scene scene;
    FbxError error;
    bool ok = LoadFbxScene(PathOf(entry.file), scene, error);
    loaded += ok;
    FbxError containerError;
    if (ok || MayBeRefused(entry.file)) continue;
    if (ContainerRefuses(PathOf(entry.file), containerError)) {
      // The scene loader has to hand on the container's message unchanged.
      EXPECT_EQ(error.message, containerError.message) << entry.file;
    } else {
      ADD_FAILURE() << entry.file << ": " << error.message;
    }
  }
  // Refused files named "_fail" pass silently above, so this floor keeps the test from passing
  // when hardly anything loads.
  EXPECT_GT(loaded, 400);
}

// ---- ASCII and binary pairs ---------------------------------------------------------------------

bool Near(double a, double b) {
  // Equal infinities have to match here, because their difference is NaN and would fail the
  // comparison below.
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  // The tolerance is relative above 1 and absolute below it: 1000 and 1000.0005 agree (limit
  // 0.001), as do 0.001 and 0.0010005 (limit 0.000001).
  return std::fabs(a - b) <= 1e-6 * std::max({std::fabs(a), std::fabs(b), 1.0});
}

template <class Range>
void ExpectNear(const Range& a, const Range& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Near(a[i], b[i])) {
      ADD_FAILURE() << what << " differ at " << i << ": " << a[i] << " and " << b[i];
      // One report per array is enough; a shifted array would otherwise fail at nearly every
      // index.
      return;
    }
  }
}

void ExpectSameElement(const LayerElement* a, const LayerElement* b, const char* what) {
  // Past this check both are null or neither is, so testing one pointer is enough.
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  if (a == nullptr) return;
  EXPECT_EQ(a->mapping, b->mapping) << what;
  EXPECT_EQ(a->reference, b->reference) << what;
  ExpectNear(a->direct, b->direct, what);
  EXPECT_EQ(a->index, b->index) << what;
}

void ExpectSameMesh(const Scene& a, const Scene& b, size_t m) {
  SCOPED_TRACE("mesh " + std::to_string(m));
  const SceneMesh& x = a.meshes[m];
  const SceneMesh& y = b.meshes[m];
  // Names are not compared: a binary file keeps "&quot;" where its ASCII twin means a quote.
  EXPECT_EQ(x.node < 0, y.node < 0);
  ExpectNear(x.mesh.controlPoints, y.mesh.controlPoints, "control points");
  EXPECT_EQ(x.mesh.polygonVertices, y.mesh.polygonVertices);
  EXPECT_EQ(x.mesh.polygonStarts, y.mesh.polygonStarts);
  ExpectSameElement(FirstNormalElement(x.mesh), FirstNormalElement(y.mesh), "normals");
  ExpectSameElement(FirstUvElement(x.mesh), FirstUvElement(y.mesh), "uvs");
  ASSERT_EQ(x.skins.size(), y.skins.size());
  for (size_t s = 0; s < x.skins.size(); ++s) {
    // Skin and cluster numbers index their own scene's lists, so each side is looked up in its own
    // scene and the numbers themselves are never compared.
    const SceneSkin& xs = a.skins[x.skins[s]];
    const SceneSkin& ys = b.skins[y.skins[s]];
    ASSERT_EQ(xs.clusters.size(), ys.clusters.size());
    for (size_t c = 0; c < xs.clusters.size(); ++c) {
      SCOPED_TRACE("cluster " + std::to_string(c));
      const SceneCluster& xc = a.clusters[xs.clusters[c]];
      const SceneCluster& yc = b.clusters[ys.clusters[c]];
      EXPECT_EQ(xc.link < 0, yc.link < 0);
      EXPECT_EQ(xc.cluster.linkMode, yc.cluster.linkMode);
      EXPECT_EQ(xc.cluster.indices, yc.cluster.indices);
      ExpectNear(xc.cluster.weights, yc.cluster.weights, "weights");
      ExpectNear(xc.cluster.transform.values, yc.cluster.transform.values, "transform");
      ExpectNear(xc.cluster.transformLink.values, yc.cluster.transformLink.values,
                 "transform link");
    }
  }
}

void ExpectSameCurve(const AnimCurve& a, const AnimCurve& b) {
  EXPECT_EQ(a.times, b.times);
  ExpectNear(a.values, b.values, "key values");
  ASSERT_EQ(a.keyAttribute.size(), b.keyAttribute.size());
  for (size_t k = 0; k < a.keyAttribute.size(); ++k) {
    // Keys refer to entries in their curve's own attribute list. Comparing through the reference
    // lets the two files number or share those entries differently, as long as each key ends up
    // with the same flags.
    EXPECT_EQ(a.attributes[a.keyAttribute[k]].flags, b.attributes[b.keyAttribute[k]].flags)
        << "key " << k;
  }
}

// Pairs whose exporter wrote different keys into the two files: the ASCII file of this scene
// holds 30 keys per curve, the binary one 24, which agree where both have a key.
const std::set<std::string> kKeysDiffer = {"maya_resampled_7500_ascii.fbx"};

void ExpectSameScene(const Scene& a, const Scene& b, bool sameKeys) {
  ASSERT_EQ(a.meshes.size(), b.meshes.size());
  for (size_t m = 0; m < a.meshes.size(); ++m) ExpectSameMesh(a, b, m);
  ASSERT_EQ(a.takes.size(), b.takes.size());
  for (size_t t = 0; t < a.takes.size(); ++t) {
    EXPECT_EQ(a.takes[t].name, b.takes[t].name);
    EXPECT_EQ(a.takes[t].localStart, b.takes[t].localStart);
    EXPECT_EQ(a.takes[t].localStop, b.takes[t].localStop);
  }
  EXPECT_EQ(a.currentTakeName, b.currentTakeName);
  EXPECT_EQ(a.stacks.size(), b.stacks.size());
  ASSERT_EQ(a.curves.size(), b.curves.size());
  // Without sameKeys the loop never runs, though the number of curves has still been checked.
  for (size_t c = 0; sameKeys && c < a.curves.size(); ++c) {
    SCOPED_TRACE("curve " + std::to_string(c));
    ExpectSameCurve(a.curves[c].curve, b.curves[c].curve);
  }
}

TEST(SceneCorpus, AsciiAndBinaryFilesOfOneSceneAgree) {
  std::vector<CorpusFile> files = ReadManifest();
  if (files.empty()) GTEST_SKIP() << "the shared corpus is absent from " << CorpusDir();
  std::map<std::string, std::pair<std::string, std::string>> pairs;  // scene -> ascii, binary
  for (const CorpusFile& entry : files) {
    for (const char* encoding : {"_ascii", "_binary"}) {
      size_t at = entry.file.find(encoding);
      if (at == std::string::npos) continue;
      // Cutting out the encoding gives twins one key: maya_resampled_7500_ascii.fbx and
      // maya_resampled_7500_binary.fbx both become "maya_resampled_7500#.fbx". The version stays
      // in the key, so files of different versions are not paired.
      std::string scene = entry.file.substr(0, at) + "#" + entry.file.substr(at + strlen(encoding));
      (encoding[1] == 'a' ? pairs[scene].first : pairs[scene].second) = entry.file;
    }
  }
  int compared = 0;
  for (const auto& [scene, pair] : pairs) {
    // A scene found in one encoding only has nothing to be compared with.
    if (pair.first.empty() || pair.second.empty()) continue;
    SCOPED_TRACE(pair.first + " / " + pair.second);
    Scene ascii, binary;
    FbxError error;
    // A file that fails to load here ends the whole test, leaving later pairs uncompared.
    ASSERT_TRUE(LoadFbxScene(PathOf(pair.first), ascii, error)) << error.message;
    ASSERT_TRUE(LoadFbxScene(PathOf(pair.second), binary, error)) << error.message;
    // The exceptions are listed by the name of the ASCII file, which is the first of the pair.
    ExpectSameScene(ascii, binary, !kKeysDiffer.contains(pair.first));
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace fbxbake::detail
