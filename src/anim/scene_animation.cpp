// The scene's animation: which curves move which node, node transforms at a time, bone matrices.
#include <algorithm>
#include <cassert>
#include <limits>
#include <string_view>

#include "anim/anim.h"

namespace fbxbake::detail {
namespace {

// Curve nodes are first sorted by node, property and layer, and everything that doesn't depend on
// time is worked out once by BindSceneAnimation. For each frame, BeginFrame then marks the cached
// node states as stale, and ComputeBoneMatrices asks GlobalTransformAt for each linked bone, which
// evaluates only the ancestors still missing and blends their layers on the way. ComputeFrames
// drives that sequence and hands out the matrices. BeginFrame has to come before any transform is
// asked for, because it sizes the per-node caches. A name's position in the array below is the
// slot used throughout: 0 translation, 1 rotation, 2 scaling.
constexpr std::array<std::string_view, 3> kAnimatedProperties = {"Lcl Translation", "Lcl Rotation",
                                                                 "Lcl Scaling"};
constexpr std::array<std::string_view, 3> kChannels = {"d|X", "d|Y", "d|Z"};

// The node that object `object` is, or -1.
int32_t NodeOfObject(const Scene& scene, int32_t object) {
  if (object < 0 || object >= static_cast<int32_t>(scene.objects.size())) return -1;
  const SceneObject& o = scene.objects[object];
  return o.kind == ObjectKind::Node ? o.index : -1;
}

// The comparison is exact, including case. The -1 for any other property makes BindCurves skip
// that curve node.
int PropertySlot(std::string_view property) {
  for (int slot = 0; slot < 3; ++slot) {
    if (kAnimatedProperties[slot] == property) return slot;
  }
  return -1;
}

void BindCurves(const Scene& scene, SceneAnimation& animation) {
  // Filled before the early return, because AnimatedLocal indexes this per node even when there is
  // no stack.
  animation.nodeCurves.assign(scene.nodes.size(), -1);
  if (animation.stack < 0) return;
  animation.layers = scene.stacks[animation.stack].layers;
  const size_t layerCount = animation.layers.size();
  for (size_t l = 0; l < layerCount; ++l) {
    for (int32_t curveNode : scene.layers[animation.layers[l]].curveNodes) {
      const AnimCurveNode& cn = scene.curveNodes[curveNode];
      const int32_t node = NodeOfObject(scene, cn.target);
      const int slot = PropertySlot(cn.targetProperty);
      if (node < 0 || slot < 0) continue;
      int32_t& entry = animation.nodeCurves[node];
      if (entry < 0) {
        // The size before push_back is the index the new element will get: with two entries
        // present, the node is given 2. `entry` refers into nodeCurves, so growing `curves`
        // doesn't invalidate it.
        entry = static_cast<int32_t>(animation.curves.size());
        NodeCurves curves;
        // One -1 per layer in each slot lets AnimatedVector take the layer count from the list's
        // size and use one index for both lists.
        for (auto& perLayer : curves.curveNodes) perLayer.assign(layerCount, -1);
        animation.curves.push_back(std::move(curves));
      }
      // A second curve node on the same property in one layer: the first one linked counts.
      int32_t& bound = animation.curves[entry].curveNodes[slot][l];
      if (bound < 0) bound = curveNode;
    }
  }
}

// The value of channel `channel` of a curve node at `time`: its curve's, else the channel's own;
// nothing when the curve node has no such channel.
bool ChannelValue(const Scene& scene, const AnimCurveNode& curveNode, std::string_view channel,
                  int64_t time, double& value) {
  for (const CurveChannel& c : curveNode.channels) {
    if (c.name != channel) continue;
    value = c.curve >= 0 ? EvaluateCurve(scene.curves[c.curve].curve, time) : c.value;
    return true;
  }
  // `value` is left untouched here; the caller's sample then counts as not animated and
  // BlendLayers passes over it.
  return false;
}

// Stacks with more layers than this take their samples from the heap; nearly every file has one.
constexpr size_t kInlineLayers = 8;

// Scaling layers that accumulate by multiplying ("ScaleAccumulationMode" 0, the default) multiply
// an additive layer's value in: a layer that leaves the scale alone holds 1, which adding would
// count once per layer.
constexpr int32_t kScaleMultiply = 0;

Vec3 AnimatedVector(const Scene& scene, const SceneAnimation& animation,
                    std::span<const int32_t> curveNodes, Vec3 staticValue, int64_t time,
                    bool scaling) {
  std::array<double, 3> v = {staticValue.x, staticValue.y, staticValue.z};
  const size_t layerCount = curveNodes.size();
  std::array<LayerSample, kInlineLayers> inlineSamples;
  std::vector<LayerSample> heapSamples;
  if (layerCount > kInlineLayers) heapSamples.resize(layerCount);
  const std::span<LayerSample> samples =
      layerCount > kInlineLayers ? std::span(heapSamples) : std::span(inlineSamples);
  for (size_t axis = 0; axis < 3; ++axis) {
    for (size_t l = 0; l < layerCount; ++l) {
      const AnimLayer& layer = scene.layers[animation.layers[l]];
      LayerSample& sample = samples[l];
      sample = {false, 0, layer.blendMode, layer.weight,
                scaling && layer.scaleAccumulationMode == kScaleMultiply};
      if (curveNodes[l] >= 0) {
        sample.animated = ChannelValue(scene, scene.curveNodes[curveNodes[l]], kChannels[axis],
                                       time, sample.value);
      }
    }
    v[axis] = BlendLayers(v[axis], samples.first(layerCount));
  }
  return {v[0], v[1], v[2]};
}

LocalTransform AnimatedLocal(const Scene& scene, const SceneAnimation& animation, int32_t node,
                             int64_t time) {
  const int32_t entry = animation.nodeCurves[node];
  if (entry < 0) return animation.staticLocals[node];
  const NodeCurves& curves = animation.curves[entry];
  NodeTransform p = scene.nodes[node].transform;
  p.translation =
      AnimatedVector(scene, animation, curves.curveNodes[0], p.translation, time, false);
  p.rotation = AnimatedVector(scene, animation, curves.curveNodes[1], p.rotation, time, false);
  p.scaling = AnimatedVector(scene, animation, curves.curveNodes[2], p.scaling, time, true);
  return ComputeLocalTransform(p);
}

std::vector<Matrix4> ClusterBindParts(const Scene& scene, const SceneMesh& mesh) {
  std::vector<Matrix4> parts;
  if (mesh.skins.empty()) return parts;
  // A mesh that no node carries keeps its bind placement without a geometric offset; a placed
  // one has had it applied to its points already.
  const Matrix4 offset = mesh.placed ? Identity() : GeometricOffsetOf(scene, mesh.node);
  for (int32_t c : scene.skins[mesh.skins[0]].clusters) {
    const Cluster& cluster = scene.clusters[c].cluster;
    Matrix4 meshBind{cluster.transform};
    MultiplyInPlace(meshBind, offset);
    const Matrix4 boneBind{cluster.transformLink};
    parts.push_back(Multiply(Inverse(boneBind), meshBind));
  }
  return parts;
}

}  // namespace

SceneAnimation BindSceneAnimation(const Scene& scene) {
  return BindSceneAnimation(scene, EvaluationStack(scene));
}

SceneAnimation BindSceneAnimation(const Scene& scene, int32_t stack) {
  SceneAnimation animation;
  animation.stack = stack >= 0 && static_cast<size_t>(stack) < scene.stacks.size() ? stack : -1;
  BindCurves(scene, animation);
  animation.staticLocals.reserve(scene.nodes.size());
  for (const Node& node : scene.nodes) {
    animation.staticLocals.push_back(ComputeLocalTransform(node.transform));
  }
  animation.clusterBindParts.reserve(scene.meshes.size());
  for (const SceneMesh& mesh : scene.meshes) {
    animation.clusterBindParts.push_back(ClusterBindParts(scene, mesh));
  }
  return animation;
}

void BeginFrame(FrameTransforms& frame, const Scene& scene, int64_t time) {
  frame.time = time;
  // Raising the stamp makes old marks stale without clearing them: after 4 becomes 5, nodes marked
  // 4 are evaluated again. Zero is reserved for "never evaluated", so at UINT32_MAX the marks are
  // cleared before the increment could wrap to 0 and match them.
  if (frame.evaluated.size() != scene.nodes.size() || frame.stamp == UINT32_MAX) {
    frame.evaluated.assign(scene.nodes.size(), 0);
    frame.states.assign(scene.nodes.size(), NodeState{});
    frame.stamp = 0;
  }
  ++frame.stamp;
}

// The reference usually points into frame.states, so its contents last only until the node is
// evaluated for a later frame or BeginFrame resizes the cache. Copy the matrix to keep it longer.
const Matrix4& GlobalTransformAt(const Scene& scene, const SceneAnimation& animation,
                                 FrameTransforms& frame, int32_t node) {
  static const NodeState kRoot{};
  if (node <= 0 || node >= static_cast<int32_t>(frame.states.size())) return kRoot.global;
  // Walk up to the first ancestor already known for this frame, then evaluate back down, so that
  // each node is evaluated once per frame and deep hierarchies need no recursion.
  frame.pending.clear();
  // For a chain 1, 4, 9 with node 1 already evaluated, asking for 9 collects 9 and then 4.
  for (int32_t n = node; n > 0 && frame.evaluated[n] != frame.stamp; n = scene.nodes[n].parent) {
    frame.pending.push_back(n);
  }
  // Reverse order puts parents first, since ComputeChildState reads the parent's finished state
  // for this frame.
  for (auto it = frame.pending.rbegin(); it != frame.pending.rend(); ++it) {
    const int32_t n = *it;
    const int32_t parent = scene.nodes[n].parent;
    const NodeState& parentState = parent > 0 ? frame.states[parent] : kRoot;
    frame.states[n] = ComputeChildState(parentState, AnimatedLocal(scene, animation, n, frame.time),
                                        scene.nodes[n].transform.inheritType);
    frame.evaluated[n] = frame.stamp;
  }
  return frame.states[node].global;
}

// This offset is not part of GlobalTransformAt's result and is not passed on to children; it
// reaches the bone matrices only through ClusterBindParts.
Matrix4 GeometricOffsetOf(const Scene& scene, int32_t node) {
  if (node < 0 || node >= static_cast<int32_t>(scene.nodes.size())) return Identity();
  const NodeTransform& t = scene.nodes[node].transform;
  return GeometricOffset(t.geometricTranslation, t.geometricRotation, t.geometricScaling);
}

// Needs a frame opened by BeginFrame and an `animation` bound from the same scene, since
// bindParts[i] is matched to cluster i purely by position.
void ComputeBoneMatrices(const Scene& scene, const SceneAnimation& animation,
                         FrameTransforms& frame, int32_t mesh, std::vector<BoneMatrix>& out) {
  assert(mesh >= 0 && static_cast<size_t>(mesh) < scene.meshes.size());
  assert(animation.clusterBindParts.size() == scene.meshes.size());
  const SceneMesh& sceneMesh = scene.meshes[mesh];
  if (sceneMesh.skins.empty()) return;
  const std::vector<int32_t>& clusters = scene.skins[sceneMesh.skins[0]].clusters;
  const std::vector<Matrix4>& bindParts = animation.clusterBindParts[mesh];
  // The mesh node's own animation is not evaluated: its current transform is the identity, and
  // its inverse is carried out like any other so that the signs of zeros come out the same.
  const Matrix4 meshNow = Inverse(Identity());
  for (size_t i = 0; i < clusters.size(); ++i) {
    const SceneCluster& cluster = scene.clusters[clusters[i]];
    // A cluster without a bone stays at its bind pose, so that bone indices keep their meaning.
    const Matrix4 boneNow = cluster.link >= 0
                                ? GlobalTransformAt(scene, animation, frame, cluster.link)
                                : Matrix4{cluster.cluster.transformLink};
    // The grouping affects rounding in the last bits, so regrouping the factors can change the
    // output. For a cluster without a bone, the bone bind and its inverse cancel up to rounding,
    // leaving mesh bind × geometric offset.
    const Matrix4 m = Multiply(Multiply(meshNow, boneNow), bindParts[i]);
    BoneMatrix& bone = out.emplace_back();
    // Rounding to single precision comes last; all products before it are in double.
    for (size_t v = 0; v < 16; ++v) bone[v] = static_cast<float>(m.values[v]);
  }
}

int64_t FramesIn(int64_t length, int32_t framesPerSecond) {
  assert(framesPerSecond >= kFewestFramesPerSecond && framesPerSecond <= kMostFramesPerSecond);
  // length = whole × U + part, both of the length's sign, so that neither product overflows and
  // truncating the part's frames truncates the whole toward zero.
  const int64_t whole = length / kTimeUnitsPerSecond;
  const int64_t part = length % kTimeUnitsPerSecond;
  return whole * framesPerSecond + part * framesPerSecond / kTimeUnitsPerSecond;
}

int64_t FrameTime(const FrameTimes& times, int64_t k) {
  assert(k >= 0);
  const int64_t rate = times.framesPerSecond;
  assert(rate >= kFewestFramesPerSecond && rate <= kMostFramesPerSecond);
  // k = seconds × rate + rest: the rest's units are below 1000 seconds' worth, far inside 64 bits.
  const int64_t seconds = k / rate;
  const int64_t rest = k % rate;
  const int64_t rounded = (rest * kTimeUnitsPerSecond * 2 + rate) / (2 * rate);
  int64_t offset = 0;
  int64_t time = 0;
  if (__builtin_mul_overflow(seconds, kTimeUnitsPerSecond, &offset) ||
      __builtin_add_overflow(offset, rounded, &offset) ||
      __builtin_add_overflow(times.start, offset, &time)) {
    return std::numeric_limits<int64_t>::max();
  }
  return time;
}

int64_t SmallestClusterCount(const Scene& scene, std::span<const int32_t> meshes) {
  // The maximum stands for "no skin seen yet". Meshes with 40 clusters, no skin and 25 clusters
  // give 25, while a skin with no clusters gives 0.
  int64_t smallest = std::numeric_limits<int64_t>::max();
  for (int32_t mesh : meshes) {
    const SceneMesh& sceneMesh = scene.meshes[mesh];
    if (sceneMesh.skins.empty()) continue;
    const int64_t count = static_cast<int64_t>(scene.skins[sceneMesh.skins[0]].clusters.size());
    smallest = std::min(smallest, count);
  }
  return smallest == std::numeric_limits<int64_t>::max() ? 0 : smallest;
}

// A mesh listed twice is counted twice, in step with ComputeFrames, which also computes it twice.
uint64_t MatricesPerFrame(const Scene& scene, std::span<const int32_t> meshes) {
  uint64_t count = 0;
  for (int32_t mesh : meshes) {
    const SceneMesh& sceneMesh = scene.meshes[mesh];
    if (!sceneMesh.skins.empty()) count += scene.skins[sceneMesh.skins[0]].clusters.size();
  }
  return count;
}

void ComputeFrames(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount,
                   const std::function<bool(std::span<const BoneMatrix> matrices)>& takeFrame) {
  ComputeFrames(scene, meshes, FrameTimes{frameCount, kFramesPerSecond, 0}, EvaluationStack(scene),
                takeFrame);
}

void ComputeFrames(const Scene& scene, std::span<const int32_t> meshes, const FrameTimes& times,
                   int32_t stack,
                   const std::function<bool(std::span<const BoneMatrix> matrices)>& takeFrame) {
  if (MatricesPerFrame(scene, meshes) == 0) return;
  const SceneAnimation animation = BindSceneAnimation(scene, stack);
  FrameTransforms frame;
  std::vector<BoneMatrix> matrices;
  for (int64_t k = 0; k < times.count; ++k) {
    BeginFrame(frame, scene, FrameTime(times, k));
    matrices.clear();
    for (int32_t mesh : meshes) ComputeBoneMatrices(scene, animation, frame, mesh, matrices);
    if (!takeFrame(matrices)) return;
  }
}

}  // namespace fbxbake::detail
