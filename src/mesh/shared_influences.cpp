// The point influences that meshes share through their skins and clusters, each worked out once.
#include "mesh/detail/shared_influences.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "mesh/mesh.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

using Table = InfluencePlan::Table;

// The weights of cluster `cluster`, worked out unless they are held already; null for a cluster
// that only one place of one table reads, which reads its indices.
const ClusterWeights* WeightsOf(InfluencePlan& plan, const Scene& scene, int32_t cluster) {
  InfluencePlan::ClusterUse& use = plan.clusters[static_cast<size_t>(cluster)];
  if (use.uses <= 1) return nullptr;
  if (!use.made) {
    if (plan.slots.counts.size() < static_cast<size_t>(use.pointBound)) {
      const auto slots = static_cast<size_t>(plan.slotCount);
      plan.slots.counts = LargePagedVector<uint8_t>(slots, 0);
      plan.slots.weights = LargePagedVector(slots, InfluenceWeights{});
    }
    use.weights = ClusterWeightsOf(scene.clusters[cluster].cluster, use.pointBound, plan.slots);
    use.made = true;
  }
  return &use.weights;
}

// Makes `table` when mesh `mesh` first asks for it, then lets go of the weights of its clusters
// that no table still to be made reads, and of the room they were worked out in once no table is
// left to make.
void MakeTable(InfluencePlan& plan, const Scene& scene, Table& table, int32_t mesh) {
  const std::vector<int32_t>& clusters = scene.skins[static_cast<size_t>(table.skin)].clusters;
  std::vector<const ClusterWeights*> weights;
  weights.reserve(clusters.size());
  for (int32_t cluster : clusters) weights.push_back(WeightsOf(plan, scene, cluster));
  table.influences = std::make_shared<const std::vector<SkinInfluence>>(
      InfluencesFromClusters(scene, clusters, weights, table.pointCount));
  table.made = true;
  for (int32_t cluster : clusters) {
    InfluencePlan::ClusterUse& use = plan.clusters[static_cast<size_t>(cluster)];
    if (use.made && use.lastMaker <= mesh) {
      use.weights = {};
      use.made = false;
    }
  }
  if (--plan.tablesToMake == 0) plan.slots = {};
}

}  // namespace

std::shared_ptr<const std::vector<SkinInfluence>> MeshInfluences(const Scene& scene,
                                                                 int32_t meshIndex,
                                                                 const SceneSkin& skin,
                                                                 SharedInfluences* shared) {
  const int64_t pointCount = ControlPointCount(scene.meshes[meshIndex].mesh);
  InfluencePlan* plan = shared != nullptr ? shared->plan.get() : nullptr;
  const bool planned = plan != nullptr &&
                       static_cast<size_t>(meshIndex) < plan->tableOfMesh.size() &&
                       plan->tableOfMesh[meshIndex] >= 0;
  if (planned) {
    Table& table = plan->tables[static_cast<size_t>(plan->tableOfMesh[meshIndex])];
    if (!table.made) MakeTable(*plan, scene, table, meshIndex);
    std::shared_ptr<const std::vector<SkinInfluence>> influences = table.influences;
    // The meshes that have had the table hold it for as long as they need it.
    if (meshIndex >= table.lastMesh) table.influences.reset();
    // A mesh that has grown since the plan, or one converted again, is worked out on its own.
    if (influences != nullptr && influences->size() >= static_cast<size_t>(pointCount)) {
      return influences;
    }
  }
  return std::make_shared<const std::vector<SkinInfluence>>(
      PointInfluences(scene, &skin, pointCount));
}


SharedInfluences PlanSharedInfluences(const Scene& scene) {
  auto plan = std::make_shared<InfluencePlan>();

  plan->tableOfMesh.assign(scene.meshes.size(), -1);
  plan->clusters.resize(scene.clusters.size());
  // The skins that meshes read, each once.
  std::vector<int32_t> skins;
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    const auto mesh = static_cast<int32_t>(m);
    if (ControlPointCount(scene.meshes[m].mesh) == 0 || !HasUsableSkin(scene, mesh)) {
      continue;
    }
    skins.push_back(scene.meshes[m].skins[0]);
  }
  std::sort(skins.begin(), skins.end());
  skins.erase(std::unique(skins.begin(), skins.end()), skins.end());
  // Skins that hold the same clusters in the same order give the same influences: one table.
  const auto listOf = [&scene](int32_t skin) -> const std::vector<int32_t>& {
    return scene.skins[static_cast<size_t>(skin)].clusters;
  };
  std::stable_sort(skins.begin(), skins.end(),
                   [&](int32_t a, int32_t b) { return listOf(a) < listOf(b); });
  std::vector<int32_t> tableOfSkin(scene.skins.size(), -1);
  for (size_t i = 0; i < skins.size(); ++i) {
    if (i == 0 || listOf(skins[i]) != listOf(skins[i - 1])) {
      plan->tables.emplace_back().skin = skins[i];
    }
    tableOfSkin[static_cast<size_t>(skins[i])] = static_cast<int32_t>(plan->tables.size() - 1);
  }
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    const std::vector<int32_t>& meshSkins = scene.meshes[m].skins;
    const int32_t table =
        meshSkins.size() == 1 ? tableOfSkin[static_cast<size_t>(meshSkins[0])] : -1;
    const int64_t pointCount = ControlPointCount(scene.meshes[m].mesh);
    if (table < 0 || pointCount == 0) continue;
    InfluencePlan::Table& planned = plan->tables[static_cast<size_t>(table)];
    if (planned.firstMesh < 0) planned.firstMesh = static_cast<int32_t>(m);
    planned.lastMesh = static_cast<int32_t>(m);
    planned.pointCount = std::max(planned.pointCount, pointCount);
    plan->tableOfMesh[m] = table;
  }
  for (const InfluencePlan::Table& table : plan->tables) {
    for (int32_t cluster : listOf(table.skin)) {
      InfluencePlan::ClusterUse& use = plan->clusters[static_cast<size_t>(cluster)];
      ++use.uses;
      use.pointBound = std::max(use.pointBound, table.pointCount);
      use.lastMaker = std::max(use.lastMaker, table.firstMesh);
    }
  }
  for (const InfluencePlan::ClusterUse& use : plan->clusters) {
    if (use.uses > 1) plan->slotCount = std::max(plan->slotCount, use.pointBound);
  }
  plan->tablesToMake = static_cast<int64_t>(plan->tables.size());
  return {std::move(plan), std::vector<std::optional<IndexReach>>(scene.clusters.size())};
}

}  // namespace fbxbake::detail
