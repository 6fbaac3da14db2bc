/*
 * Pins down the 4x4 double matrix arithmetic behind the bone matrices, in places down to the last
 * bit and the sign of a zero. Elements are stored row-major with the translation in the last row,
 * yet a product applies its right operand first, and several tests exist to hold these two
 * conventions together. Matrices are built from translation, rotation in degrees and scaling, then
 * multiplied or inverted, and compared either by bit pattern or within a tolerance. The last tests
 * chain these operations in the sampler's order and narrow the result to floats.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "anim/detail/transform.h"

namespace fbxbake::detail {
namespace {

// The double nearest to a quarter turn in radians is not exact, so its cosine is this tiny value
// rather than 0; the bitwise comparisons need it spelled out.
constexpr double kCos90 = 6.123233995736766e-17;

// Compares bit patterns, so that a zero of the wrong sign or a last-bit difference shows.
void ExpectBits(const Matrix4& actual, const std::array<double, 16>& expected) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(std::bit_cast<uint64_t>(actual.values[i]), std::bit_cast<uint64_t>(expected[i]))
        << "element (" << i / 4 << ", " << i % 4 << "): " << actual.values[i] << " expected "
        << expected[i];
  }
}

// The tolerance is absolute per element, and a zero of either sign passes.
void ExpectNear(const Matrix4& actual, const Matrix4& expected, double tolerance) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(actual.values[i], expected.values[i], tolerance) << "element " << i;
  }
}

// Unequal scales and three different angles keep swapped axes or a transposed block from going
// unnoticed. The scales multiply to 3, far above the determinant at which Inverse gives up.
Matrix4 Sample() {
  return FromTranslationRotationScaling({1.5, -2, 3.25}, {10, 20, 30}, {2, 3, 0.5});
}

TEST(AffineMatrixTest, DefaultIsIdentityAndElementsAreRowMajor) {
  ExpectBits(Matrix4{}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  ExpectBits(Identity(), Matrix4{}.values);
  const Matrix4 t = Translation({4, 5, 6});
  EXPECT_EQ(t(3, 0), 4);
  EXPECT_EQ(t(3, 2), 6);
  // Index 13 is row 3, column 1 (3 * 4 + 1), the y of the translation.
  EXPECT_EQ(t.values[13], 5);
}

TEST(AffineMatrixTest, ProductAppliesRightOperandFirst) {
  const Matrix4 rotate = FromTranslationRotationScaling({}, {0, 0, 90}, {1, 1, 1});
  const Matrix4 translate = Translation({1, 0, 0});
  // x axis -> y axis, then moved by +x.
  const Vec3 p = TransformPoint(Multiply(translate, rotate), {1, 0, 0});
  EXPECT_NEAR(p.x, 1, 1e-15);
  EXPECT_NEAR(p.y, 1, 1e-15);
  // Moved first, then rotated.
  const Vec3 q = TransformPoint(Multiply(rotate, translate), {1, 0, 0});
  EXPECT_NEAR(q.x, 0, 1e-15);
  EXPECT_NEAR(q.y, 2, 1e-15);
}

TEST(AffineMatrixTest, ProductWithIdentityKeepsValues) {
  const Matrix4 m = Sample();
  for (const Matrix4& product : {Multiply(m, Identity()), Multiply(Identity(), m)}) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(product.values[i], m.values[i]) << "element " << i;
  }
}

// With both arguments the same matrix, writing an element before its old value has been read for
// the last time would corrupt later sums.
TEST(AffineMatrixTest, InPlaceProductEqualsProductEvenWhenAliased) {
  const Matrix4 a = Sample();
  const Matrix4 b = Inverse(FromTranslationRotationScaling({7, 8, 9}, {-40, 5, 77}, {1, 2, 3}));
  Matrix4 c = a;
  MultiplyInPlace(c, b);
  ExpectBits(c, Multiply(a, b).values);
  Matrix4 d = a;
  MultiplyInPlace(d, d);
  ExpectBits(d, Multiply(a, a).values);
}

TEST(AffineMatrixTest, InverseUndoesTheMatrix) {
  const Matrix4 m = Sample();
  ExpectNear(Multiply(Inverse(m), m), Identity(), 1e-14);
  ExpectNear(Multiply(m, Inverse(m)), Identity(), 1e-14);
}

// Ordinary comparison treats -0.0 and 0 as equal, so bits are compared. Reordering a negation
// inside Inverse could flip these signs, which then enter the products of BoneMatrix.
TEST(AffineMatrixTest, InverseOfIdentityHasTheseNegativeZeros) {
  ExpectBits(Inverse(Identity()),
             {1, -0.0, 0, 0, -0.0, 1, -0.0, 0, 0, -0.0, 1, 0, -0.0, -0.0, -0.0, 1});
}

// The determinant's magnitude must exceed 2^-52, about 2.2e-16, for an inverse to be computed:
// 1e-16 and the bound itself yield identity, the next double above it is inverted. NaN must yield
// identity too, and since comparisons with NaN are false, the direction of the check matters.
TEST(AffineMatrixTest, NearlySingularBlockInvertsToIdentity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double epsilon = 0x1p-52;
  struct Case {
    double scale;  // the determinant of Scaling(scale, 1, 1)
    bool inverted;
  };
  for (const Case& c : {Case{1e-16, false}, Case{-1e-16, false}, Case{epsilon, false},
                        Case{-epsilon, false}, Case{std::nextafter(epsilon, 1.0), true},
                        Case{1e-15, true}, Case{-1e-15, true}, Case{0, false}, Case{nan, false}}) {
    Matrix4 m = Scaling({c.scale, 1, 1});
    m(3, 0) = 5;
    const Matrix4 inverse = Inverse(m);
    if (c.inverted) {
      EXPECT_EQ(inverse(0, 0), 1 / c.scale) << c.scale;
      EXPECT_EQ(inverse(3, 0), -(5 * (1 / c.scale))) << c.scale;
    } else {
      // The translation of 5 is dropped as well, and the zeros are positive, unlike those of a
      // computed inverse of identity.
      ExpectBits(inverse, Identity().values);
    }
  }
}

TEST(AffineMatrixTest, RotationByQuarterTurns) {
  ExpectBits(FromTranslationRotationScaling({1, 2, 3}, {0, 0, 90}, {1, 1, 1}),
             {kCos90, 1, -0.0, 0, -1, kCos90, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
  ExpectBits(FromTranslationRotationScaling({}, {90, 0, 0}, {1, 1, 1}),
             {1, 0, -0.0, 0, 0, kCos90, 1, 0, 0, -1, kCos90, 0, 0, 0, 0, 1});
}

// The two quarter turns tell the rotation order apart: turning about y before x would send the
// first point to (10, 22, 30) instead of (10, 20, 28).
TEST(AffineMatrixTest, ConstructionScalesThenRotatesXYZThenTranslates) {
  const Matrix4 m = FromTranslationRotationScaling({10, 20, 30}, {90, 90, 0}, {2, 3, 4});
  // (1, 0, 0) scaled to (2, 0, 0); about x: unchanged; about y: onto -z.
  const Vec3 p = TransformPoint(m, {1, 0, 0});
  EXPECT_NEAR(p.x, 10, 1e-14);
  EXPECT_NEAR(p.y, 20, 1e-14);
  EXPECT_NEAR(p.z, 28, 1e-14);
  // (0, 1, 0) scaled to (0, 3, 0); about x: onto +z; about y: onto +x.
  const Vec3 q = TransformPoint(m, {0, 1, 0});
  EXPECT_NEAR(q.x, 13, 1e-14);
  EXPECT_NEAR(q.y, 20, 1e-14);
  EXPECT_NEAR(q.z, 30, 1e-14);
}

// The bone matrix of one cluster, in the order the sampler combines it:
// (Rcur⁻¹ × Lcur) × (Blink⁻¹ × (Bref × G)), with Bref ×= G done in place.
Matrix4 BoneMatrix(Matrix4 bref, const Matrix4& geometric, const Matrix4& blink,
                   const Matrix4& lcur) {
  const Matrix4 rcur = Identity();
  // The matrix was taken by value, so the caller's copy is unaffected.
  MultiplyInPlace(bref, geometric);
  const Matrix4 p = Multiply(Inverse(blink), bref);
  const Matrix4 q = Multiply(Inverse(rcur), lcur);
  // A point thus passes through the geometric offset, the reference placement, the inverse bind
  // matrix and finally the bone's current matrix.
  return Multiply(q, p);
}

// Narrowing keeps the sign of a zero, so a negative one would still show in the comparison of
// float bits.
std::array<float, 16> ToSingles(const Matrix4& m) {
  std::array<float, 16> singles{};
  for (int i = 0; i < 16; ++i) singles[i] = static_cast<float>(m.values[i]);
  return singles;
}

// The bone is bound at y = 1 and now stands at y = 3, so the inverse bind leaves a move of 3 - 1 =
// 2 in element 13.
TEST(AffineMatrixTest, BoneMatrixOfMovedBoneIsTheMove) {
  const Matrix4 m =
      BoneMatrix(Identity(), Identity(), Translation({0, 1, 0}), Translation({0, 3, 0}));
  const std::array<float, 16> expected{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
  const std::array<float, 16> actual = ToSingles(m);
  for (int i = 0; i < 16; ++i) {
    // The frame file line reads "1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1": no zero is negative.
    EXPECT_EQ(std::bit_cast<uint32_t>(actual[i]), std::bit_cast<uint32_t>(expected[i]))
        << "value " << i << ": " << actual[i];
  }
}

// With the bone where it was bound, its two matrices cancel, leaving the offsets 5 + 2 = 7 along z
// in element 14.
TEST(AffineMatrixTest, BoneMatrixAtBindPoseIsMeshPlacementWithGeometricOffset) {
  const Matrix4 m = BoneMatrix(Translation({0, 0, 2}), Translation({0, 0, 5}),
                               Translation({0, 1, 0}), Translation({0, 1, 0}));
  const std::array<float, 16> expected{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 7, 1};
  const std::array<float, 16> actual = ToSingles(m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(actual[i], expected[i]) << "value " << i;
}

}  // namespace
}  // namespace fbxbake::detail
