// The plain value types that the scene stores and the animation evaluates: a vector, a
// 4×4 matrix, and a node's transform properties with their rotation order and inherit type. Only
// data lives here; the arithmetic on it is the animation's.
#pragma once

#include <array>
#include <cstdint>

#include "fbx/records/fbx_types.h"

namespace fbxbake::detail {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;

  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Sixteen doubles, element (r, c) at index 4r + c. Rows 0 to 2 are the images of the x, y and z
// axes, row 3 the translation; a point is a row vector (x, y, z, 1) multiplied from the left.
// Default-constructed: the identity.
struct Matrix4 {
  std::array<double, 16> values{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  double& operator()(int r, int c) { return values[4 * r + c]; }
  double operator()(int r, int c) const { return values[4 * r + c]; }

  friend bool operator==(const Matrix4&, const Matrix4&) = default;
};

// "RotationOrder": the letters name the axes in the order the rotations are applied. Spheric is
// evaluated as XYZ.
enum class RotationOrder : uint8_t { XYZ, XZY, YZX, YXZ, ZXY, ZYX, SphericXYZ };

// "InheritType": how a node takes its parent's scaling.
enum class InheritType : uint8_t {
  RrSs,  // parent scale applied after the child's rotation (no shear)
  RSrs,  // plain matrix composition
  Rrs,   // like RrSs, without the parent's own scaling (joint scale compensation)
};

// A node's transform object properties, resolved once after loading (the object's "P" record,
// else its class template, else the class default). Angles in degrees; the pre- and
// post-rotations are always XYZ.
struct NodeTransform {
  Vec3 translation;       // "Lcl Translation"
  Vec3 rotation;          // "Lcl Rotation"
  Vec3 scaling{1, 1, 1};  // "Lcl Scaling"
  Vec3 rotationOffset;
  Vec3 rotationPivot;
  Vec3 scalingOffset;
  Vec3 scalingPivot;
  Vec3 preRotation;
  Vec3 postRotation;
  bool rotationActive = false;
  RotationOrder rotationOrder = RotationOrder::XYZ;
  InheritType inheritType = InheritType::RrSs;
  // Applied to the node's own geometry only, never inherited.
  Vec3 geometricTranslation;
  Vec3 geometricRotation;
  Vec3 geometricScaling{1, 1, 1};
};

}  // namespace fbxbake::detail
