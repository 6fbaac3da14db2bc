// Private to the mesh library: the influences of control points, gathered pair by pair into each
// point's four heaviest so far. A cluster that skins of different lists of clusters share is first
// worked out on its own, once: of every control point it names, the four heaviest of its weights
// there (a point's pairs from one cluster beyond its four heaviest can never be among the point's
// four heaviest of all), which each of those skins then gathers instead of the cluster's indices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "mesh/mesh.h"

namespace fbxbake::detail {

// Of one cluster, the control points below a bound that it names, in ascending order, each with
// its four heaviest weights there (fewer when it names the point fewer times), heaviest first,
// equal weights in the order of the cluster's index list; weights as an influence pair holds them
// (always numbers, within the single-precision range).
struct ClusterWeights {
  std::vector<int32_t> points;
  std::vector<uint32_t> starts;  // the weights of points[i] are weights[starts[i] .. starts[i + 1])
  std::vector<float> weights;
};

// Room for ClusterWeightsOf, per control point, reused from cluster to cluster: it leaves every
// slot empty as it found it.
struct PointSlots {
  std::vector<uint8_t> counts;
  std::vector<InfluenceWeights> weights;
  std::vector<int32_t> named;  // the points one cluster has filled, in order of first use
};

// The weights of `cluster` at its control points below `pointBound`. `slots` holds at least
// `pointBound` slots. Linear in the cluster's indices, and in its points once sorted.
ClusterWeights ClusterWeightsOf(const Cluster& cluster, int64_t pointBound, PointSlots& slots);

// The influences of control points 0 .. pointCount - 1 from `clusters`, indices into
// Scene::clusters in a skin's order (a bone index is a place in the list): what PointInfluences
// gives. A cluster whose entry in `weights` is not null is read from those weights, made for at
// least `pointCount` points; any other from its indices. Linear in `pointCount`, in the indices
// read and in the weights' points below `pointCount`.
std::vector<SkinInfluence> InfluencesFromClusters(const Scene& scene,
                                                  std::span<const int32_t> clusters,
                                                  std::span<const ClusterWeights* const> weights,
                                                  int64_t pointCount);

// True when the single skin of scene mesh `meshIndex` is one UsableSkin reads: one skin, every
// cluster in the normalise mode. Sends nothing.
bool HasUsableSkin(const Scene& scene, int32_t meshIndex);

// What PlanSharedInfluences plans, and what has been worked out so far.
struct InfluencePlan {
  // One table per distinct list of clusters that usable skins hold.
  struct Table {
    int32_t skin = -1;       // the first of the skins that hold its clusters
    int64_t pointCount = 0;  // the most control points of a mesh that reads it
    int32_t firstMesh = -1, lastMesh = -1;
    bool made = false;
    std::shared_ptr<const std::vector<SkinInfluence>> influences;
  };
  struct ClusterUse {
    int64_t uses = 0;        // its places in the tables' lists: beyond one, it is worked out alone
    int64_t pointBound = 0;  // the most control points of a mesh whose table holds it
    int32_t lastMaker = -1;  // the last mesh whose table, when made, reads it
    bool made = false;
    ClusterWeights weights;
  };
  std::vector<int32_t> tableOfMesh;  // per scene mesh; -1 for a mesh without a usable skin
  std::vector<Table> tables;
  std::vector<ClusterUse> clusters;  // per scene cluster
  int64_t tablesToMake = 0;
  // Room for the largest pointBound of a cluster worked out on its own, while one is to be made.
  PointSlots slots;
  int64_t slotCount = 0;
};

// The influences of scene mesh `meshIndex`'s control points, whose skin `skin` is usable: from
// `shared` when it planned the mesh (the table is made when its first mesh asks for it, and let go
// of there when its last mesh has it), else worked out for this mesh alone. At least as many as the
// mesh's control points.
std::shared_ptr<const std::vector<SkinInfluence>> MeshInfluences(const Scene& scene,
                                                                 int32_t meshIndex,
                                                                 const SceneSkin& skin,
                                                                 SharedInfluences* shared);

}  // namespace fbxbake::detail
