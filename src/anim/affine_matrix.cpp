// The affine matrix operations. Every sum is written in the order the frame file's last bits
// depend on; the target is built without floating-point contraction so that no sum becomes a
// fused multiply-add.
#include <cmath>

#include "anim/detail/sine_cosine.h"
#include "anim/detail/transform.h"

namespace fbxbake::detail {

using namespace detail;

namespace {

// π/180 as the double the angles are scaled by.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// 2^-52: a 3×3 block whose determinant is no larger in magnitude counts as singular.
constexpr double kSingularDeterminant = 2.220446049250313e-16;

}  // namespace

Matrix4 Identity() { return Matrix4{}; }

Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 c;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) {
      c(r, k) = (b(r, 0) * a(0, k) + b(r, 1) * a(1, k)) + b(r, 2) * a(2, k);
    }
  }
  for (int k = 0; k < 3; ++k) {
    c(3, k) = ((b(3, 0) * a(0, k) + b(3, 1) * a(1, k)) + b(3, 2) * a(2, k)) + a(3, k);
  }
  return c;
}

void MultiplyInPlace(Matrix4& a, const Matrix4& b) {
  // Through a temporary, so that b may be a itself.
  a = Multiply(a, b);
}

Matrix4 Inverse(const Matrix4& m) {
  const double k = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
  const double det = (m(0, 0) * k - (m(0, 1) * m(2, 2) - m(0, 2) * m(2, 1)) * m(1, 0)) +
                     (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * m(2, 0);
  // Written so that a NaN determinant also falls through to the identity.
  if (!(det > kSingularDeterminant || det < -kSingularDeterminant)) return Identity();

  const double d = 1 / det;
  Matrix4 o;
  o(0, 0) = k * d;
  o(1, 0) = -((m(1, 0) * m(2, 2) - m(2, 0) * m(1, 2)) * d);
  o(2, 0) = (m(2, 1) * m(1, 0) - m(2, 0) * m(1, 1)) * d;
  o(0, 1) = -((m(0, 1) * m(2, 2) - m(2, 1) * m(0, 2)) * d);
  o(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * d;
  o(2, 1) = -((m(2, 1) * m(0, 0) - m(0, 1) * m(2, 0)) * d);
  o(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * d;
  o(1, 2) = -((m(0, 0) * m(1, 2) - m(0, 2) * m(1, 0)) * d);
  o(2, 2) = (m(1, 1) * m(0, 0) - m(0, 1) * m(1, 0)) * d;
  for (int c = 0; c < 3; ++c) {
    o(3, c) = -((m(3, 1) * o(1, c) + m(3, 0) * o(0, c)) + m(3, 2) * o(2, c));
  }
  return o;
}

Matrix4 FromTranslationRotationScaling(Vec3 translation, Vec3 rotation, Vec3 scaling) {
  const double ax = rotation.x * kRadiansPerDegree;
  const double ay = rotation.y * kRadiansPerDegree;
  const double az = rotation.z * kRadiansPerDegree;
  const auto [sinx, cosx] = SineCosineOf(ax);
  const auto [siny, cosy] = SineCosineOf(ay);
  const auto [sinz, cosz] = SineCosineOf(az);

  Matrix4 m;
  m(0, 0) = (cosz * cosy) * scaling.x;
  m(0, 1) = (sinz * cosy) * scaling.x;
  m(0, 2) = (-siny) * scaling.x;
  m(1, 0) = ((siny * sinx) * cosz - sinz * cosx) * scaling.y;
  m(1, 1) = ((siny * sinx) * sinz + cosz * cosx) * scaling.y;
  m(1, 2) = (cosy * sinx) * scaling.y;
  m(2, 0) = ((siny * cosx) * cosz + sinz * sinx) * scaling.z;
  m(2, 1) = ((siny * cosx) * sinz - cosz * sinx) * scaling.z;
  m(2, 2) = (cosy * cosx) * scaling.z;
  m(3, 0) = translation.x;
  m(3, 1) = translation.y;
  m(3, 2) = translation.z;
  return m;
}

Matrix4 Translation(Vec3 t) {
  Matrix4 m;
  m(3, 0) = t.x;
  m(3, 1) = t.y;
  m(3, 2) = t.z;
  return m;
}

Matrix4 Scaling(Vec3 s) {
  Matrix4 m;
  m(0, 0) = s.x;
  m(1, 1) = s.y;
  m(2, 2) = s.z;
  return m;
}

Vec3 TransformPoint(const Matrix4& m, Vec3 p) {
  return {((p.x * m(0, 0) + p.y * m(1, 0)) + p.z * m(2, 0)) + m(3, 0),
          ((p.x * m(0, 1) + p.y * m(1, 1)) + p.z * m(2, 1)) + m(3, 1),
          ((p.x * m(0, 2) + p.y * m(1, 2)) + p.z * m(2, 2)) + m(3, 2)};
}

}  // namespace fbxbake::detail
