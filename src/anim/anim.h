// Transform arithmetic of the animation sampler: the affine matrix type with its exact evaluation
// orders, Euler rotations, a node's local transform and its composition into a global one, and
// the evaluation of animation curves and layers at a time. Everything takes plain values; binding
// these to scene nodes is the caller's business.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fbx/anim_curve.h"

namespace fbxbake {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

// Sixteen doubles, element (r, c) at index 4r + c. Rows 0 to 2 are the images of the x, y and z
// axes, row 3 the translation; a point is a row vector (x, y, z, 1) multiplied from the left.
// Column 3 is (0, 0, 0, 1) in every matrix produced here and is never read.
// Default-constructed: the identity.
struct AffineMatrix {
  std::array<double, 16> values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  double& operator()(int r, int c) { return values[4 * r + c]; }
  double operator()(int r, int c) const { return values[4 * r + c]; }
};

// ---------------------------------------------------------------------------------------------
// Matrix arithmetic. The bone matrices written to the animation frame file show the last bits of
// these results, and the sign of their zeros, so each operation keeps one fixed order of
// evaluation (sums left to right, no fused multiply-add).

// The identity matrix.
AffineMatrix Identity();

// A × B: the matrix that applies B first, then A. Column 3 of either operand is ignored.
AffineMatrix Multiply(const AffineMatrix& a, const AffineMatrix& b);

// A becomes A × B; the result is bit-identical to Multiply(a, b), also when a and b are the same
// object.
void MultiplyInPlace(AffineMatrix& a, const AffineMatrix& b);

// The affine inverse by cofactors of the 3×3 block, the translation carried through it. When the
// block's determinant lies within ±2^-52, or is not a number, the result is the identity.
AffineMatrix Inverse(const AffineMatrix& m);

// The matrix that scales by `scaling`, rotates about x, then y, then z by the Euler angles
// `rotation` (degrees), then translates by `translation`.
AffineMatrix FromTranslationRotationScaling(Vec3 translation, Vec3 rotation, Vec3 scaling);

// A pure translation, a pure scaling.
AffineMatrix Translation(Vec3 t);
AffineMatrix Scaling(Vec3 s);

// The point p carried by m (p as a row vector with a fourth value 1).
Vec3 TransformPoint(const AffineMatrix& m, Vec3 p);

// ---------------------------------------------------------------------------------------------
// Node transforms.

// "RotationOrder" values: the letters name the axes in the order the rotations are applied.
enum RotationOrder : int32_t {
  kRotationXYZ = 0,
  kRotationXZY = 1,
  kRotationYZX = 2,
  kRotationYXZ = 3,
  kRotationZXY = 4,
  kRotationZYX = 5,
  kRotationSpheric = 6,  // evaluated as XYZ
};

// The rotation for Euler angles in degrees, applied in `order`. XYZ (and spheric, and any value
// outside 0 to 6) is bit-identical to the rotation part of FromTranslationRotationScaling; the
// other orders are products of single-axis rotations.
AffineMatrix EulerRotation(Vec3 degrees, int32_t order);

// The transform properties of one node, each already resolved from the node's own value, its
// class template or the class default, and animated values already substituted.
struct NodeTransformProperties {
  Vec3 translation;             // "Lcl Translation"
  Vec3 rotation;                // "Lcl Rotation", degrees
  Vec3 scaling{1, 1, 1};        // "Lcl Scaling"
  Vec3 rotationOffset;          // "RotationOffset"
  Vec3 rotationPivot;           // "RotationPivot"
  Vec3 scalingOffset;           // "ScalingOffset"
  Vec3 scalingPivot;            // "ScalingPivot"
  Vec3 preRotation;             // "PreRotation", degrees, XYZ
  Vec3 postRotation;            // "PostRotation", degrees, XYZ
  bool rotationActive = false;  // "RotationActive"
  int32_t rotationOrder = 0;    // "RotationOrder"
};

// A node's local transform, whole and in the parts that inheritance treats separately:
// matrix = Translation(translation) × rotation × Scaling(scaling).
struct LocalTransform {
  AffineMatrix matrix;
  Vec3 translation;       // "Lcl Translation" with the pivots and offsets folded in
  AffineMatrix rotation;  // pre-rotation × rotation × inverse(post-rotation)
  Vec3 scaling{1, 1, 1};  // "Lcl Scaling"
};

// Local = T(translation) × T(rotationOffset) × T(rotationPivot) × Rpre × R × inverse(Rpost)
//       × T(−rotationPivot) × T(scalingOffset) × T(scalingPivot) × S(scaling) × T(−scalingPivot).
// With rotationActive false the pre- and post-rotations are left out and the order is XYZ.
LocalTransform ComputeLocalTransform(const NodeTransformProperties& properties);

// "InheritType" values. Any other value is treated as the class default, kInheritRrSs.
enum InheritType : int32_t {
  kInheritRrSs = 0,  // parent scale applied after the child's rotation (no shear)
  kInheritRSrs = 1,  // plain matrix composition
  kInheritRrs = 2,   // like RrSs, without the parent's own scaling (joint scale compensation)
};

// What the evaluation keeps of a node for its children. The default value is the scene root's.
struct NodeState {
  AffineMatrix global;           // W: the node's global transform
  AffineMatrix unscaled;         // U: W without the node's own scaling
  Vec3 scale{1, 1, 1};           // a: the scale the node hands to its children
  Vec3 inheritedScale{1, 1, 1};  // c: the scale that reached the node from above
  int32_t inheritType = kInheritRSrs;
};

// The state of a child with local transform `local` and "InheritType" `inheritType` under a
// parent whose state is `parent`. Nodes are evaluated parents first, starting from NodeState{}.
NodeState ComputeChildState(const NodeState& parent, const LocalTransform& local,
                            int32_t inheritType);

// The geometric offset of a node (GeometricTranslation, GeometricRotation in degrees,
// GeometricScaling): applied to the node's own geometry only, never inherited.
AffineMatrix GeometricOffset(Vec3 translation, Vec3 rotation, Vec3 scaling);

// ---------------------------------------------------------------------------------------------
// Animation curves and layers.

// FBX time units in one second.
inline constexpr int64_t kTimeUnitsPerSecond = 46186158000;

// The curve's value at `time` (FBX time units): the default value without keys, the key's value
// on a key, interpolation between keys by the left key's attribute (constant, linear, or cubic
// Bézier with user, TCB or automatic slopes and optional tangent weights), and the pre- or
// post-extrapolation outside the keys. Only the first min(times, values) keys are used; a key
// without a valid attribute interpolates linearly. Hostile data (unsorted or equal times, NaN
// values, huge times) gives a meaningless value, never a crash or a hang. O(log keys).
double EvaluateCurve(const AnimCurve& curve, int64_t time);

// One layer's contribution to one property channel, in the stack's layer order.
struct LayerSample {
  bool animated = false;  // false: the layer has no curve node for this property
  double value = 0;       // the layer's value at the time
  int32_t blendMode = 0;  // "BlendMode": 0 additive, 1 override, 2 override-passthrough
  double weight = 100;    // "Weight", in percent
};

// Folds the layers onto the property's static value, in order. The stack's first layer is the
// base animation: it replaces the static value (blended by its weight) whatever its blend mode.
// The others: additive adds weight × value, override replaces, override-passthrough moves toward
// the value by the weight. Weight is "Weight" / 100 clamped to [0, 1] (NaN counts as 0); an
// unknown blend mode overrides. Layers without a curve for the property are skipped.
double BlendLayers(double staticValue, std::span<const LayerSample> layers);

}  // namespace fbxbake
