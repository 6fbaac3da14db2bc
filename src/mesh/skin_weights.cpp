// Skin weights: the four strongest influences of every control point.
#include <cassert>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "mesh/mesh.h"
#include "os/os.h"

namespace fbxbake {
namespace {

// Lists of up to this many pairs are sorted by insertion, which keeps ties in gathering order;
// longer lists use a stable merge sort, which does too.
constexpr size_t kInsertionSortLimit = 32;

struct InfluencePair {
  int32_t cluster;
  float weight;  // always a number, within the single-precision range (PairWeight)
};

// A file's weight as a pair holds it: in single precision, a weight that is not a number as 0,
// and one beyond the single-precision range (or infinite) as the largest single of its sign, so
// that every pair's weight is a finite number.
float PairWeight(double weight) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  if (std::isnan(weight)) return 0;
  if (std::fabs(weight) >= kLargest) return weight > 0 ? kLargest : -kLargest;
  return static_cast<float>(weight);
}

bool Heavier(const InfluencePair& a, const InfluencePair& b) { return a.weight > b.weight; }

void SortByWeight(std::span<InfluencePair> pairs) {
  if (pairs.size() > kInsertionSortLimit) {
    std::stable_sort(pairs.begin(), pairs.end(), Heavier);
    return;
  }
  for (size_t i = 1; i < pairs.size(); ++i) {
    const InfluencePair pair = pairs[i];
    size_t j = i;
    for (; j > 0 && Heavier(pair, pairs[j - 1]); --j) pairs[j] = pairs[j - 1];
    pairs[j] = pair;
  }
}

// The four weights divided by their sum, so that they sum to one; false when they have no
// positive sum. Weights sorted heaviest first cannot cancel out to a sum so small that a division
// by it overflows: the sum keeps at least the last bit of the largest weight.
bool Normalise(std::array<float, 4>& weights) {
  const float sum = ((weights[0] + weights[1]) + weights[2]) + weights[3];
  if (sum > 0 && std::isfinite(sum)) {
    for (float& w : weights) w = w / sum;
    return true;
  }
  if (std::isfinite(sum)) return false;
  // Large weights whose single-precision sum overflows: scaled by the largest first, so that their
  // sum, in double precision, stays finite.
  float largest = 0;
  for (float w : weights) largest = std::max(largest, std::fabs(w));
  std::array<double, 4> scaled;
  for (size_t k = 0; k < 4; ++k) scaled[k] = double{weights[k]} / largest;
  const double scaledSum = ((scaled[0] + scaled[1]) + scaled[2]) + scaled[3];
  if (!(scaledSum > 0)) return false;
  for (size_t k = 0; k < 4; ++k) weights[k] = static_cast<float>(scaled[k] / scaledSum);
  return true;
}

SkinInfluence ChooseInfluence(std::span<InfluencePair> pairs) {
  SortByWeight(pairs);
  SkinInfluence influence;
  std::array<int32_t, 4> clusters{};
  for (size_t k = 0; k < 4 && k < pairs.size(); ++k) {
    influence.weights[k] = pairs[k].weight;
    clusters[k] = pairs[k].cluster;
  }
  // A point with nothing to normalise would get 0/0 weights: it stays with the unskinned default.
  if (!Normalise(influence.weights)) return kUnskinnedInfluence;
  for (size_t k = 0; k < 4; ++k) influence.boneIndices[k] = static_cast<uint8_t>(clusters[k] & 0xFF);
  return influence;
}

// Pairs of every control point, gathered cluster by cluster and, within a cluster, in the order
// of its index list; held as one array with each point's pairs contiguous.
struct PairLists {
  std::vector<uint32_t> start;  // pairs of point i are [start[i], start[i + 1])
  std::vector<InfluencePair> pairs;
};

PairLists GatherPairs(const Scene& scene, const SceneSkin& skin, int64_t pointCount,
                      std::vector<IndexesOutside>* outside) {
  PairLists lists;
  lists.start = LargePagedVector<uint32_t>(static_cast<size_t>(pointCount) + 1, 0);
  auto forEachPair = [&](auto visit, auto drop) {
    for (size_t c = 0; c < skin.clusters.size(); ++c) {
      const Cluster& cluster = scene.clusters[skin.clusters[c]].cluster;
      for (size_t k = 0; k < cluster.indices.size(); ++k) {
        const int32_t point = cluster.indices[k];
        // An index outside the mesh names no point; its pair is dropped.
        if (point < 0 || point >= pointCount) {
          drop(c, k, point);
          continue;
        }
        visit(static_cast<size_t>(point),
              InfluencePair{static_cast<int32_t>(c), PairWeight(cluster.weights[k])});
      }
    }
  };
  // The dropped indexes are told once, in the pass that counts.
  const auto tell = [&](size_t c, size_t k, int32_t point) {
    if (outside == nullptr) return;
    if (outside->empty() || outside->back().cluster != static_cast<int32_t>(c)) {
      outside->push_back({static_cast<int32_t>(c), 0, static_cast<int64_t>(k), point});
    }
    ++outside->back().count;
  };
  forEachPair([&](size_t point, InfluencePair) { ++lists.start[point + 1]; }, tell);
  for (size_t i = 1; i < lists.start.size(); ++i) lists.start[i] += lists.start[i - 1];
  ReserveLargePages(lists.pairs, lists.start.back());
  lists.pairs.resize(lists.start.back());
  std::vector<uint32_t> next;
  ReserveLargePages(next, lists.start.size() - 1);
  next.assign(lists.start.begin(), lists.start.end() - 1);
  forEachPair([&](size_t point, InfluencePair pair) { lists.pairs[next[point]++] = pair; },
              [](size_t, size_t, int32_t) {});
  return lists;
}

}  // namespace

const SceneSkin* UsableSkin(const Scene& scene, int32_t meshIndex, Diagnostics& diagnostics) {
  assert(meshIndex >= 0 && static_cast<size_t>(meshIndex) < scene.meshes.size());
  const SceneMesh& sceneMesh = scene.meshes[meshIndex];
  if (sceneMesh.skins.empty()) {
    SendDiagnostic(diagnostics, kNoSkinDiagnostic);
    return nullptr;
  }
  if (sceneMesh.skins.size() > 1) {
    SendDiagnostic(diagnostics, kManySkinsDiagnostic);
    return nullptr;
  }
  const SceneSkin& skin = scene.skins[sceneMesh.skins[0]];
  for (int32_t cluster : skin.clusters) {
    // One cluster in another mode loses every influence of the mesh, gathered or not.
    if (scene.clusters[cluster].cluster.linkMode != LinkMode::Normalize) {
      SendDiagnostic(diagnostics, kLinkModeDiagnostic);
      return nullptr;
    }
  }
  return &skin;
}

std::vector<SkinInfluence> PointInfluences(const Scene& scene, const SceneSkin* skin,
                                           int64_t pointCount,
                                           std::vector<IndexesOutside>* outside) {
  if (skin == nullptr) return {};
  PairLists lists = GatherPairs(scene, *skin, pointCount, outside);
  std::vector<SkinInfluence> perPoint =
      LargePagedVector(static_cast<size_t>(pointCount), kUnskinnedInfluence);
  for (size_t i = 0; i < perPoint.size(); ++i) {
    std::span<InfluencePair> pairs(lists.pairs.data() + lists.start[i],
                                   lists.start[i + 1] - lists.start[i]);
    if (!pairs.empty()) perPoint[i] = ChooseInfluence(pairs);
  }
  return perPoint;
}

std::vector<SkinInfluence> ExtractSkinInfluences(const Scene& scene, int32_t meshIndex,
                                                 std::span<const int32_t> corners,
                                                 Diagnostics& diagnostics) {
  const std::vector<SkinInfluence> perPoint =
      PointInfluences(scene, UsableSkin(scene, meshIndex, diagnostics),
                      ControlPointCount(scene.meshes[meshIndex].mesh));
  if (perPoint.empty()) return {};
  std::vector<SkinInfluence> influences;
  influences.reserve(corners.size());
  for (int32_t corner : corners) influences.push_back(InfluenceOf(perPoint, corner));
  return influences;
}

}  // namespace fbxbake
