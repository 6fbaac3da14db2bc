// The scene's animation: which curves of the evaluation stack move which node, node transforms at
// a time, and the bone matrices of a skinned mesh, evaluated with the folder's arithmetic on plain
// values (anim/detail/transform.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "anim/detail/transform.h"
#include "fbx/scene/scene.h"

namespace fbxbake::detail {

// The frames per second the animation is baked at.
inline constexpr int64_t kFramesPerSecond = 60;
// One frame in FBX time units; frame k is sampled at k × kFrameDuration.
inline constexpr int64_t kFrameDuration = kTimeUnitsPerSecond / kFramesPerSecond;
static_assert(kFrameDuration * kFramesPerSecond == kTimeUnitsPerSecond,
              "a frame is a whole number of time units");

// The frame rates a bake may be asked for.
inline constexpr int32_t kFewestFramesPerSecond = 1;
inline constexpr int32_t kMostFramesPerSecond = 1000;

// When the frames of a bake are sampled: `count` frames at `framesPerSecond`, the first at
// `start` (time 0 unless they run from the take's own start).
struct FrameTimes {
  int64_t count = 0;
  int32_t framesPerSecond = kFramesPerSecond;
  int64_t start = 0;
};

// The whole frames at `framesPerSecond` in `length` time units, truncated toward zero (negative
// for a negative length), in exact integer arithmetic: at 60 this is length / kFrameDuration.
int64_t FramesIn(int64_t length, int32_t framesPerSecond);

// The time of frame `k` (k >= 0): start + k / rate seconds, to the nearest time unit (a half unit
// rounds up), in exact integer arithmetic. A rate that divides a second's time units (60, 30, 24,
// 1000, ...) puts frame k at exactly k frame lengths, so that frame k at 30 is frame 2k at 60.
// Times beyond the range of a time value stay at its end.
int64_t FrameTime(const FrameTimes& times, int64_t k);

// Which curve nodes of the evaluation stack animate each node's translation, rotation and
// scaling, and the part of every skinned mesh's bone matrices that no frame changes. Built once
// per scene by BindSceneAnimation.
struct NodeCurves {
  // Per transform property (translation, rotation, scaling) and per layer of the stack, in the
  // stack's order: the curve node animating the property in that layer, or -1.
  std::array<std::vector<int32_t>, 3> curveNodes;
};

struct SceneAnimation {
  int32_t stack = -1;               // the stack driving evaluation; -1 for none
  std::vector<int32_t> layers;      // its layers, in the order of their links
  std::vector<int32_t> nodeCurves;  // per node: index into `curves`, or -1 when static
  std::vector<NodeCurves> curves;
  std::vector<LocalTransform> staticLocals;  // per node: its local transform without animation
  // Per mesh, per cluster of its first skin: inverse(bone bind) × (mesh bind × geometric offset).
  std::vector<std::vector<Matrix4>> clusterBindParts;
};

// Binds the scene's animation: the stack chosen by EvaluationStack, its layers and curve nodes,
// every node's static local transform and every skinned mesh's bind parts.
SceneAnimation BindSceneAnimation(const Scene& scene);

// The same with stack `stack` (an index into Scene::stacks; -1: none, every node static).
SceneAnimation BindSceneAnimation(const Scene& scene, int32_t stack);

// Global transforms of one frame, each node evaluated at most once (parents first) and kept
// until the next BeginFrame.
struct FrameTransforms {
  int64_t time = 0;
  uint32_t stamp = 0;
  std::vector<uint32_t> evaluated;  // per node: the stamp of the frame it was evaluated for
  std::vector<NodeState> states;    // per node
  std::vector<int32_t> pending;     // scratch: the chain of ancestors still to evaluate
};

// Starts a frame at `time`: every node is evaluated anew when next asked for.
void BeginFrame(FrameTransforms& frame, const Scene& scene, int64_t time);

// The global transform of scene node `node` at the frame's time: the local transform from the
// node's properties, with the stack's curves applied, composed with its ancestors' by their
// inherit types. The root node (and an index out of range) gives the identity.
const Matrix4& GlobalTransformAt(const Scene& scene, const SceneAnimation& animation,
                                 FrameTransforms& frame, int32_t node);

// The geometric offset of scene node `node`; the identity for -1.
Matrix4 GeometricOffsetOf(const Scene& scene, int32_t node);

// Sixteen singles, value 4r + c being element (r, c) of the matrix it was rounded from.
using BoneMatrix = std::array<float, 16>;

// Appends one matrix per cluster of the first skin of scene mesh `mesh`, in cluster order, at the
// frame's time: (inverse(I) × bone now) × (inverse(bone bind) × (mesh bind × geometric offset)).
// A mesh without a skin appends nothing; a cluster without a bone keeps its bind pose.
void ComputeBoneMatrices(const Scene& scene, const SceneAnimation& animation,
                         FrameTransforms& frame, int32_t mesh, std::vector<BoneMatrix>& out);

// ---- The baked frames of scene meshes ----------------------------------------------------------
//
// `meshes` lists scene meshes (indices into Scene::meshes) in the order their matrices are given.

// The smallest cluster count among the first skins of the meshes that have one; 0 when none has.
int64_t SmallestClusterCount(const Scene& scene, std::span<const int32_t> meshes);

// How many matrices one frame gives: the clusters of the first skin of every mesh.
uint64_t MatricesPerFrame(const Scene& scene, std::span<const int32_t> meshes);

// Computes frames 0 to frameCount - 1 in order, handing each frame's matrices (per mesh, per
// cluster of its first skin) to `takeFrame`, which returns false to stop there. Nothing is
// computed when no mesh has a cluster.
void ComputeFrames(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount,
                   const std::function<bool(std::span<const BoneMatrix> matrices)>& takeFrame);

// The same for the frames of `times`, the stack `stack` driving them (as BindSceneAnimation).
void ComputeFrames(const Scene& scene, std::span<const int32_t> meshes, const FrameTimes& times,
                   int32_t stack,
                   const std::function<bool(std::span<const BoneMatrix> matrices)>& takeFrame);

}  // namespace fbxbake::detail
