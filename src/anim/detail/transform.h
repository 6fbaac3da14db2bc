// Transform arithmetic of the animation sampler: matrix operations with their exact evaluation
// orders, Euler rotations, a node's local transform and its composition into a global one, and
// the evaluation of animation curves and layers at a time. Everything takes plain values (the
// types of fbx/scene_types.h and fbx/anim_curve.h); anim/anim.h, the folder's header, binds them to
// a scene.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fbx/scene/anim_curve.h"
#include "fbx/scene/scene_types.h"

namespace fbxbake::detail {

// ---------------------------------------------------------------------------------------------
// Matrix arithmetic on Matrix4 (fbx/scene_types.h) as an affine transform: column 3 of an operand
// is never read, and is (0, 0, 0, 1) in every matrix produced here. The bone matrices written to
// the animation frame file show the last bits of these results, and the sign of their zeros, so
// each operation keeps one fixed order of evaluation (sums left to right, no fused multiply-add).

// The identity matrix.
Matrix4 Identity();

// A × B: the matrix that applies B first, then A. Column 3 of either operand is ignored.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);

// A becomes A × B; the result is bit-identical to Multiply(a, b), also when a and b are the same
// object.
void MultiplyInPlace(Matrix4& a, const Matrix4& b);

// The affine inverse by cofactors of the 3×3 block, the translation carried through it. When the
// block's determinant lies within ±2^-52, or is not a number, the result is the identity.
Matrix4 Inverse(const Matrix4& m);

// The matrix that scales by `scaling`, rotates about x, then y, then z by the Euler angles
// `rotation` (degrees), then translates by `translation`.
Matrix4 FromTranslationRotationScaling(Vec3 translation, Vec3 rotation, Vec3 scaling);

// A pure translation, a pure scaling.
Matrix4 Translation(Vec3 t);
Matrix4 Scaling(Vec3 s);

// The point p carried by m (p as a row vector with a fourth value 1).
Vec3 TransformPoint(const Matrix4& m, Vec3 p);

// ---------------------------------------------------------------------------------------------
// Node transforms.

// The rotation for Euler angles in degrees, applied in `order`. XYZ (and spheric, and any value
// outside the enumeration) is bit-identical to the rotation part of
// FromTranslationRotationScaling; the other orders are products of single-axis rotations.
Matrix4 EulerRotation(Vec3 degrees, RotationOrder order);

// A node's local transform, whole and in the parts that inheritance treats separately:
// matrix = Translation(translation) × rotation × Scaling(scaling).
struct LocalTransform {
  Matrix4 matrix;
  Vec3 translation;       // "Lcl Translation" with the pivots and offsets folded in
  Matrix4 rotation;       // pre-rotation × rotation × inverse(post-rotation)
  Vec3 scaling{1, 1, 1};  // "Lcl Scaling"
};

// Local = T(translation) × T(rotationOffset) × T(rotationPivot) × Rpre × R × inverse(Rpost)
//       × T(−rotationPivot) × T(scalingOffset) × T(scalingPivot) × S(scaling) × T(−scalingPivot).
// With rotationActive false the pre- and post-rotations are left out and the order is XYZ. The
// inherit type and the geometric offset are not part of it.
LocalTransform ComputeLocalTransform(const NodeTransform& transform);

// What the evaluation keeps of a node for its children. The default value is the scene root's.
struct NodeState {
  Matrix4 global;                // W: the node's global transform
  Matrix4 unscaled;              // U: W without the node's own scaling
  Vec3 scale{1, 1, 1};           // a: the scale the node hands to its children
  Vec3 inheritedScale{1, 1, 1};  // c: the scale that reached the node from above
  InheritType inheritType = InheritType::RSrs;
};

// The state of a child with local transform `local` and "InheritType" `inheritType` under a
// parent whose state is `parent`. Nodes are evaluated parents first, starting from NodeState{}.
// A value outside the enumeration is treated as the class default, RrSs.
NodeState ComputeChildState(const NodeState& parent, const LocalTransform& local,
                            InheritType inheritType);

// The geometric offset of a node (GeometricTranslation, GeometricRotation in degrees,
// GeometricScaling): applied to the node's own geometry only, never inherited.
Matrix4 GeometricOffset(Vec3 translation, Vec3 rotation, Vec3 scaling);

// ---------------------------------------------------------------------------------------------
// Animation curves and layers.

// The curve's value at `time` (FBX time units).
// - No key: the default value. One key: its value. On a key: that key's value.
// - Between keys, by the left key's attribute: constant (the next key's value with
//   "constant next"), linear, or a cubic Bézier in (time, value). Cubic slopes are the user's
//   (the words), Kochanek–Bartels from each key's tension, continuity and bias, or automatic
//   (recomputed from the neighbours under the key's own flags: time independent, the slope
//   between the neighbours; clamped, flat beside an equal value and at either end of the curve;
//   progressively clamped, flat at the ends and at peaks and troughs, and no steeper than keeps
//   each handle between the key's value and its neighbour's; docs/curves.md). Tangent weights
//   apply only with the weighted flags, in units of 1/9999, held to [0, 1].
// - Outside the keys: the pre- or post-extrapolation: 'C' (and absent or unknown characters)
//   holds the end value, 'R' repeats, 'M' mirrors, 'A' repeats with offset, 'K' continues along
//   the end tangent; a repetition count N >= 0 holds the value where the N-th repeat ends.
// Only the first min(times, values) keys are used; a key without a valid attribute interpolates
// linearly. Hostile data (unsorted or equal times, NaN values, huge times) gives a meaningless
// value, never a crash or a hang. O(log keys).
double EvaluateCurve(const AnimCurve& curve, int64_t time);

// The slopes, in value per second, with which the curve of EvaluateCurve reaches key `key` from
// the previous key (`left`) and leaves it toward the next (`right`): a cubic segment's slopes as
// above, a linear segment's straight line, 0 beside a constant segment and where there is no
// segment (before the first key, after the last, or a key out of range).
struct KeySlopes {
  double left = 0;
  double right = 0;
};
KeySlopes KeySlopesAt(const AnimCurve& curve, size_t key);

// One layer's contribution to one property channel, in the stack's layer order.
struct LayerSample {
  bool animated = true;   // false: the layer has no curve node for this property
  double value = 0;       // the layer's value at the time
  int32_t blendMode = 0;  // "BlendMode": 0 additive, 1 override, 2 override-passthrough
  double weight = 100;    // "Weight", in percent
  // An additive layer's value multiplies instead (a scaling under a layer whose
  // "ScaleAccumulationMode" is 0, multiply: its identity is 1, not 0).
  bool multiplies = false;
};

// Folds the layers onto the property's static value, in order. The stack's first layer is the
// base animation: it replaces the static value (blended by its weight) whatever its blend mode.
// The others: additive adds weight × value (or, for a sample that multiplies, multiplies by
// value ^ weight), override replaces, override-passthrough moves toward the value by the weight.
// Weight is "Weight" / 100 clamped to [0, 1] (NaN counts as 0); an unknown blend mode overrides.
// Layers without a curve for the property are skipped.
double BlendLayers(double staticValue, std::span<const LayerSample> layers);

}  // namespace fbxbake::detail
