// Euler rotations in any order, a node's local transform and its inheritance into a global one.
#include "anim/detail/transform.h"

namespace fbxbake::detail {

namespace {

Vec3 Negated(Vec3 v) { return {-v.x, -v.y, -v.z}; }

Vec3 ComponentProduct(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

Matrix4 RotationAbout(int axis, double degrees) {
  Vec3 angles;
  if (axis == 0) angles.x = degrees;
  if (axis == 1) angles.y = degrees;
  if (axis == 2) angles.z = degrees;
  return FromTranslationRotationScaling({}, angles, {1, 1, 1});
}

// T(t) × rotation × S(s).
Matrix4 TranslateRotateScale(Vec3 t, const Matrix4& rotation, Vec3 s) {
  return Multiply(Multiply(Translation(t), rotation), Scaling(s));
}

}  // namespace

Matrix4 EulerRotation(Vec3 degrees, RotationOrder order) {
  // Axes (0 x, 1 y, 2 z) in the order they are applied.
  static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0},
                                      {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  if (order == RotationOrder::XYZ || order >= RotationOrder::SphericXYZ) {
    return FromTranslationRotationScaling({}, degrees, {1, 1, 1});
  }
  const double angle[3] = {degrees.x, degrees.y, degrees.z};
  const int* axes = kAxes[static_cast<int>(order)];
  // The axis applied first is the rightmost factor.
  Matrix4 m = RotationAbout(axes[2], angle[axes[2]]);
  MultiplyInPlace(m, RotationAbout(axes[1], angle[axes[1]]));
  MultiplyInPlace(m, RotationAbout(axes[0], angle[axes[0]]));
  return m;
}

LocalTransform ComputeLocalTransform(const NodeTransform& p) {
  LocalTransform local;
  if (p.rotationActive) {
    const Matrix4 pre = EulerRotation(p.preRotation, RotationOrder::XYZ);
    const Matrix4 post = EulerRotation(p.postRotation, RotationOrder::XYZ);
    local.rotation =
        Multiply(Multiply(pre, EulerRotation(p.rotation, p.rotationOrder)), Inverse(post));
  } else {
    local.rotation = EulerRotation(p.rotation, RotationOrder::XYZ);
  }
  local.scaling = p.scaling;

  Matrix4 m = Translation(p.translation);
  MultiplyInPlace(m, Translation(p.rotationOffset));
  MultiplyInPlace(m, Translation(p.rotationPivot));
  MultiplyInPlace(m, local.rotation);
  MultiplyInPlace(m, Translation(Negated(p.rotationPivot)));
  MultiplyInPlace(m, Translation(p.scalingOffset));
  MultiplyInPlace(m, Translation(p.scalingPivot));
  MultiplyInPlace(m, Scaling(p.scaling));
  MultiplyInPlace(m, Translation(Negated(p.scalingPivot)));
  local.matrix = m;
  // The pivots and offsets only move the origin: everything they add ends up in row 3.
  local.translation = {m(3, 0), m(3, 1), m(3, 2)};
  return local;
}

NodeState ComputeChildState(const NodeState& parent, const LocalTransform& local,
                            InheritType inheritType) {
  NodeState child;
  child.inheritType = inheritType;
  if (inheritType == InheritType::RSrs) {
    child.global = Multiply(parent.global, local.matrix);
    child.unscaled =
        Multiply(parent.global, Multiply(Translation(local.translation), local.rotation));
    child.scale = local.scaling;
    return child;
  }
  if (inheritType != InheritType::Rrs) child.inheritType = InheritType::RrSs;

  if (child.inheritType == InheritType::RrSs) {
    child.inheritedScale = parent.scale;
  } else if (parent.inheritType == InheritType::RrSs || parent.inheritType == InheritType::Rrs) {
    // A scale-compensating child skips its parent's own scaling but still takes what reached
    // the parent from above.
    child.inheritedScale = parent.inheritedScale;
  }
  // The parent's scale moves the child's origin but is applied after the child's rotation, so a
  // non-uniform parent scale never shears a rotated child.
  const Vec3 t = ComponentProduct(local.translation, parent.scale);
  child.scale = ComponentProduct(local.scaling, child.inheritedScale);
  child.unscaled = Multiply(parent.unscaled, Multiply(Translation(t), local.rotation));
  child.global = Multiply(parent.unscaled, TranslateRotateScale(t, local.rotation, child.scale));
  return child;
}

Matrix4 GeometricOffset(Vec3 translation, Vec3 rotation, Vec3 scaling) {
  return FromTranslationRotationScaling(translation, rotation, scaling);
}

}  // namespace fbxbake::detail
