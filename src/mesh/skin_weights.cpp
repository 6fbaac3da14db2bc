// Skin weights: the four strongest influences of every control point.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <string_view>

#include "mesh/detail/shared_influences.h"
#include "mesh/detail/whole_mesh.h"
#include "mesh/mesh.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

// A cluster's points are put in order by a walk over the span they cover when it is at most this
// many times their number, and by a sort otherwise.
constexpr size_t kSpanPerPointForWalk = 16;

// A file's weight as a pair holds it: in single precision, a weight that is not a number as 0,
// and one beyond the single-precision range (or infinite) as the largest single of its sign, so
// that every pair's weight is a finite number.
float PairWeight(double weight) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  if (std::isnan(weight)) return 0;
  if (std::fabs(weight) >= kLargest) return weight > 0 ? kLargest : -kLargest;
  return static_cast<float>(weight);
}

// Puts `weight` (with its bone, when bones are kept) among the `count` heaviest of a point so far,
// after every one at least as heavy: the place a stable sort, heaviest first, of the point's pairs
// in the order they come would give it. A fifth is let go, since only four are ever chosen.
void KeepAmongHeaviest(InfluenceWeights& weights, InfluenceBones* bones, uint8_t& count,
                       float weight, uint8_t bone) {
  size_t at = 0;
  while (at < count && weights[at] >= weight) ++at;
  if (at == weights.size()) return;
  for (size_t k = std::min<size_t>(count, weights.size() - 1); k > at; --k) {
    weights[k] = weights[k - 1];
    if (bones != nullptr) (*bones)[k] = (*bones)[k - 1];
  }
  weights[at] = weight;
  if (bones != nullptr) (*bones)[at] = bone;
  if (count < weights.size()) ++count;
}

// The four weights divided by their sum, so that they sum to one; false when they have no
// positive sum. Weights sorted heaviest first cannot cancel out to a sum so small that a division
// by it overflows: the sum keeps at least the last bit of the largest weight.
bool Normalise(InfluenceWeights& weights) {
  static_assert(kInfluencesPerVertex == 4, "the sums add four weights, in this order");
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
  std::array<double, kInfluencesPerVertex> scaled;
  for (size_t k = 0; k < kInfluencesPerVertex; ++k) scaled[k] = double{weights[k]} / largest;
  const double scaledSum = ((scaled[0] + scaled[1]) + scaled[2]) + scaled[3];
  if (!(scaledSum > 0)) return false;
  for (size_t k = 0; k < kInfluencesPerVertex; ++k) {
    weights[k] = static_cast<float>(scaled[k] / scaledSum);
  }
  return true;
}

// The points a cluster has filled, in ascending order: a walk over the slots of the span they
// cover when it is not much larger than their number, a sort otherwise, so that neither a dense
// nor a scattered cluster costs much more than its points.
void SortNamedPoints(PointSlots& slots) {
  std::vector<int32_t>& named = slots.named;
  if (named.size() < 2) return;
  const auto [low, high] = std::minmax_element(named.begin(), named.end());
  const auto first = static_cast<size_t>(*low);
  const size_t span = static_cast<size_t>(*high) - first + 1;
  if (span / kSpanPerPointForWalk > named.size()) {
    std::sort(named.begin(), named.end());
    return;
  }
  named.clear();
  for (size_t point = first; point < first + span; ++point) {
    if (slots.counts[point] != 0) named.push_back(static_cast<int32_t>(point));
  }
}

}  // namespace

ClusterWeights ClusterWeightsOf(const Cluster& cluster, int64_t pointBound, PointSlots& slots) {
  assert(pointBound >= 0 && static_cast<size_t>(pointBound) <= slots.counts.size());
  assert(slots.weights.size() == slots.counts.size());
  assert(cluster.weights.size() == cluster.indices.size());
  slots.named.clear();
  for (size_t k = 0; k < cluster.indices.size(); ++k) {
    const int32_t point = cluster.indices[k];
    // An index outside every mesh that reads the cluster names no point; its pair is dropped.
    if (point < 0 || point >= pointBound) continue;
    uint8_t& count = slots.counts[static_cast<size_t>(point)];
    if (count == 0) slots.named.push_back(point);
    KeepAmongHeaviest(slots.weights[static_cast<size_t>(point)], nullptr, count,
                      PairWeight(cluster.weights[k]), 0);
  }
  SortNamedPoints(slots);
  ClusterWeights weights;
  weights.points = slots.named;
  weights.starts.reserve(slots.named.size() + 1);
  weights.starts.push_back(0);
  for (int32_t point : slots.named) {
    uint8_t& count = slots.counts[static_cast<size_t>(point)];
    const InfluenceWeights& heaviest = slots.weights[static_cast<size_t>(point)];
    weights.weights.insert(weights.weights.end(), heaviest.begin(), heaviest.begin() + count);
    weights.starts.push_back(static_cast<uint32_t>(weights.weights.size()));
    count = 0;
  }
  return weights;
}

std::vector<SkinInfluence> InfluencesFromClusters(const Scene& scene,
                                                  std::span<const int32_t> clusters,
                                                  std::span<const ClusterWeights* const> weights,
                                                  int64_t pointCount) {
  assert(weights.size() == clusters.size());
  const auto points = static_cast<size_t>(std::max<int64_t>(pointCount, 0));
  std::vector<SkinInfluence> perPoint = LargePagedVector(points, SkinInfluence{});
  std::vector<uint8_t> counts = LargePagedVector<uint8_t>(points, 0);
  const auto keep = [&](size_t point, float weight, uint8_t bone) {
    KeepAmongHeaviest(perPoint[point].weights, &perPoint[point].boneIndices, counts[point], weight,
                      bone);
  };
  // Clusters in the skin's order, each in the order of its index list, or with its weights at a
  // point heaviest first: a point's pairs come in gathering order wherever their weights tie.
  for (size_t c = 0; c < clusters.size(); ++c) {
    const auto bone = static_cast<uint8_t>(c & 0xFF);
    if (weights[c] == nullptr) {
      const Cluster& cluster = scene.clusters[clusters[c]].cluster;
      assert(cluster.weights.size() == cluster.indices.size());
      for (size_t k = 0; k < cluster.indices.size(); ++k) {
        const int32_t point = cluster.indices[k];
        // An index outside the mesh names no point; its pair is dropped.
        if (point < 0 || point >= pointCount) continue;
        keep(static_cast<size_t>(point), PairWeight(cluster.weights[k]), bone);
      }
      continue;
    }
    const ClusterWeights& prepared = *weights[c];
    assert(std::is_sorted(prepared.points.begin(), prepared.points.end()));
    const size_t named = static_cast<size_t>(
        std::lower_bound(prepared.points.begin(), prepared.points.end(), pointCount) -
        prepared.points.begin());
    for (size_t i = 0; i < named; ++i) {
      for (uint32_t j = prepared.starts[i]; j < prepared.starts[i + 1]; ++j) {
        keep(static_cast<size_t>(prepared.points[i]), prepared.weights[j], bone);
      }
    }
  }
  for (size_t point = 0; point < points; ++point) {
    // The weights past a point's last pair are zeros and their bones 0. A point with nothing to
    // normalise would get 0/0 weights: it stays with the unskinned default.
    if (counts[point] == 0 || !Normalise(perPoint[point].weights)) {
      perPoint[point] = kUnskinnedInfluence;
    }
  }
  return perPoint;
}

bool HasUsableSkin(const Scene& scene, int32_t meshIndex) {
  const SceneMesh& sceneMesh = scene.meshes[meshIndex];
  if (sceneMesh.skins.size() != 1) return false;
  const std::vector<int32_t>& clusters = scene.skins[sceneMesh.skins[0]].clusters;
  return std::all_of(clusters.begin(), clusters.end(), [&](int32_t cluster) {
    return scene.clusters[cluster].cluster.linkMode == LinkMode::Normalize;
  });
}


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
  // One cluster in another mode loses every influence of the mesh, gathered or not.
  if (!HasUsableSkin(scene, meshIndex)) {
    SendDiagnostic(diagnostics, kLinkModeDiagnostic);
    return nullptr;
  }
  return &scene.skins[sceneMesh.skins[0]];
}

std::vector<SkinInfluence> PointInfluences(const Scene& scene, const SceneSkin* skin,
                                           int64_t pointCount) {
  // Without points there is nothing to gather, however large the clusters.
  if (skin == nullptr || pointCount <= 0) return {};
  // Every cluster read from its indices: the reader links a cluster to a skin once.
  const std::vector<const ClusterWeights*> fromIndices(skin->clusters.size(), nullptr);
  return InfluencesFromClusters(scene, skin->clusters, fromIndices, pointCount);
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

IndexReach IndexReachOf(std::span<const int32_t> indices) {
  IndexReach reach;
  if (indices.empty()) return reach;
  const auto [low, high] = std::minmax_element(indices.begin(), indices.end());
  reach.low = *low;
  reach.high = *high;
  return reach;
}

IndexesOutside IndexesOutsideOf(std::span<const int32_t> indices, IndexReach& reach,
                                int64_t pointCount) {
  IndexesOutside outside;
  if (reach.low >= 0 && reach.high < pointCount) return outside;
  if (reach.sorted.size() != indices.size()) {
    reach.runningMax.reserve(indices.size());
    int32_t highest = std::numeric_limits<int32_t>::min();
    for (size_t k = 0; k < indices.size(); ++k) {
      if (indices[k] < 0 && reach.negatives++ == 0) reach.firstNegative = static_cast<int64_t>(k);
      highest = std::max(highest, indices[k]);
      reach.runningMax.push_back(highest);
    }
    reach.sorted.assign(indices.begin(), indices.end());
    std::sort(reach.sorted.begin(), reach.sorted.end());
  }
  const auto inside = [&](int32_t point) { return point < pointCount; };
  const auto beyond = std::partition_point(reach.sorted.begin(), reach.sorted.end(), inside);
  outside.count = reach.negatives + (reach.sorted.end() - beyond);
  if (outside.count == 0) return outside;
  // The first place past the points is where the running highest index first reaches them.
  const auto reaches =
      std::partition_point(reach.runningMax.begin(), reach.runningMax.end(), inside);
  int64_t first = reaches == reach.runningMax.end()
                      ? -1
                      : static_cast<int64_t>(reaches - reach.runningMax.begin());
  if (reach.firstNegative >= 0 && (first < 0 || reach.firstNegative < first)) {
    first = reach.firstNegative;
  }
  outside.first = first;
  outside.point = indices[static_cast<size_t>(first)];
  return outside;
}

}  // namespace fbxbake::detail
