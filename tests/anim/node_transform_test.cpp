/*
 * Checks the transform maths of a single node: Euler angles become a rotation matrix, a node's
 * properties become its local transform, and a parent's state combined with that local transform
 * becomes the child's state. Most tests push a point through the result and compare it with a
 * hand-worked image, so a wrong order of steps shows up as a point in the wrong place. The
 * inheritance tests start from a default NodeState as the root and build downwards, because each
 * state is computed from the one above it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "anim/detail/transform.h"

namespace fbxbake::detail {
namespace {

// The tolerance absorbs the rounding of quarter turns: the cosine of 90 degrees comes out near
// 6e-17 in double precision, not as exactly 0.
void ExpectPoint(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-12);
  EXPECT_NEAR(actual.y, expected.y, 1e-12);
  EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

TEST(EulerRotationTest, OrderNamesTheAxesInTheOrderApplied) {
  // Quarter turns: about x (x, y, z) -> (x, -z, y), about y -> (z, y, -x), about z -> (-y, x, z).
  struct Case {
    RotationOrder order;
    Vec3 image;  // of (1, 2, 3) under (90, 90, 90)
  };
  // XZY traced: about x, (1, 2, 3) becomes (1, -3, 2); about z that becomes (3, 1, 2); about y it
  // ends at (2, 1, -3). The six plain orders give six different images, so no two can be swapped
  // unnoticed. SphericXYZ and the values 7 and 255 must give the XYZ image.
  for (const Case& c : {Case{RotationOrder::XYZ, {3, 2, -1}}, Case{RotationOrder::XZY, {2, 1, -3}},
                        Case{RotationOrder::YZX, {-2, 1, 3}}, Case{RotationOrder::YXZ, {-1, 3, 2}},
                        Case{RotationOrder::ZXY, {1, -3, 2}}, Case{RotationOrder::ZYX, {3, -2, 1}},
                        Case{RotationOrder::SphericXYZ, {3, 2, -1}},
                        Case{static_cast<RotationOrder>(7), {3, 2, -1}},
                        Case{static_cast<RotationOrder>(255), {3, 2, -1}}}) {
    SCOPED_TRACE(static_cast<int>(c.order));
    ExpectPoint(TransformPoint(EulerRotation({90, 90, 90}, c.order), {1, 2, 3}), c.image);
  }
}

TEST(EulerRotationTest, XyzIsTheConstructionBitForBit) {
  for (const Vec3 angles : {Vec3{12.5, -47, 181}, Vec3{90, 0, 0}, Vec3{0, 0, 90}}) {
    const Matrix4 expected = FromTranslationRotationScaling({}, angles, {1, 1, 1});
    for (const RotationOrder order : {RotationOrder::XYZ, RotationOrder::SphericXYZ}) {
      const Matrix4 m = EulerRotation(angles, order);
      for (int i = 0; i < 16; ++i) {
        // Comparing bits is stricter than comparing doubles, where -0 and +0 count as equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(m.values[i]),
                  std::bit_cast<uint64_t>(expected.values[i]));
      }
    }
  }
}

TEST(LocalTransformTest, PivotsOffsetsAndPreAndPostRotation) {
  struct Case {
    const char* name;
    NodeTransform properties;
    Vec3 point;
    Vec3 image;
  };
  // The rotation pivot row traced: (2, 0, 0) less the pivot is (1, 0, 0), the turn makes it (0, 1,
  // 0), and adding the pivot and the translation gives (11, 1, 0). In the post-rotation row the
  // inverse quarter turn about x takes (0, 0, 1) to (0, 1, 0) and the pre-rotation takes that to
  // (-1, 0, 0); a post-rotation that was not inverted would end at (1, 0, 0).
  const Case cases[] = {
      {"turn about the rotation pivot",
       {.translation = {10, 0, 0}, .rotation = {0, 0, 90}, .rotationPivot = {1, 0, 0}},
       {2, 0, 0},
       {11, 1, 0}},
      {"scale about the scaling pivot",
       {.scaling = {2, 2, 2}, .scalingPivot = {1, 0, 0}},
       {2, 0, 0},
       {3, 0, 0}},
      {"scaling offset before, rotation offset after the turn",
       {.rotation = {0, 0, 90}, .rotationOffset = {0, 5, 0}, .scalingOffset = {0, 0, 3}},
       {1, 0, 0},
       {0, 6, 3}},
      {"inverse post-rotation, rotation, then pre-rotation",
       {.preRotation = {0, 0, 90}, .postRotation = {90, 0, 0}, .rotationActive = true},
       {0, 0, 1},
       {-1, 0, 0}},
      {"pre- and post-rotation ignored while rotation is inactive",
       {.preRotation = {0, 0, 90}, .postRotation = {90, 0, 0}},
       {0, 0, 1},
       {0, 0, 1}},
      {"rotation order honoured when active",
       {.rotation = {90, 90, 90}, .rotationActive = true, .rotationOrder = RotationOrder::ZYX},
       {1, 2, 3},
       {3, -2, 1}},
      {"rotation order ignored while inactive",
       {.rotation = {90, 90, 90}, .rotationOrder = RotationOrder::ZYX},
       {1, 2, 3},
       {3, 2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPoint(TransformPoint(ComputeLocalTransform(c.properties).matrix, c.point), c.image);
  }
}

TEST(LocalTransformTest, PartsRecomposeTheMatrix) {
  const NodeTransform properties{
      .translation = {1, 2, 3},
      .rotation = {10, 20, 30},
      .scaling = {2, 0.5, 3},
      .rotationOffset = {0.5, -1, 2},
      .rotationPivot = {4, 5, -6},
      .scalingOffset = {-1, 0.25, 1},
      .scalingPivot = {2, -3, 0.5},
      .preRotation = {-15, 40, 5},
      .postRotation = {25, -10, 60},
      .rotationActive = true,
      .rotationOrder = RotationOrder::YZX,
  };
  const LocalTransform local = ComputeLocalTransform(properties);
  // Multiply applies its right operand first, so this scales, then turns, then moves. For the
  // product to match, the translation part must already include the shifts left by the pivots and
  // offsets, and the rotation part the pre- and post-rotation.
  const Matrix4 recomposed =
      Multiply(Multiply(Translation(local.translation), local.rotation), Scaling(local.scaling));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(recomposed.values[i], local.matrix.values[i], 1e-12);
}

NodeState Child(const NodeState& parent, NodeTransform properties, InheritType inherit) {
  return ComputeChildState(parent, ComputeLocalTransform(properties), inherit);
}

TEST(InheritTypeTest, ScaledParentWithRotatedChild) {
  // Parent stretched along x; the child sits at x = 1, turned a quarter about z.
  const NodeState parent = Child(NodeState{}, {.scaling = {2, 1, 1}}, InheritType::RSrs);
  const NodeTransform child{.translation = {1, 0, 0}, .rotation = {0, 0, 90}};
  struct Case {
    InheritType inheritType;
    Vec3 xImage;  // child's (1, 0, 0)
    Vec3 yImage;  // child's (0, 1, 0)
  };
  for (const Case& c : {
           // Plain composition: the parent's stretch acts in the parent's axes and shears.
           Case{InheritType::RSrs, {2, 1, 0}, {0, 0, 0}},
           // The parent's scale acts in the child's own axes: its x is stretched.
           Case{InheritType::RrSs, {2, 2, 0}, {1, 0, 0}},
           // Only the origin moves with the parent's scale.
           Case{InheritType::Rrs, {2, 1, 0}, {1, 0, 0}},
           // Unknown values behave like the class default.
           Case{static_cast<InheritType>(9), {2, 2, 0}, {1, 0, 0}},
       }) {
    SCOPED_TRACE(static_cast<int>(c.inheritType));
    // Under RSrs the child's (1, 0, 0) turns to (0, 1, 0), moves to (1, 1, 0) and is stretched to
    // (2, 1, 0). Under RrSs it is first stretched to (2, 0, 0), turned to (0, 2, 0), then added to
    // the origin at (2, 0, 0).
    const NodeState state = Child(parent, child, c.inheritType);
    ExpectPoint(TransformPoint(state.global, {1, 0, 0}), c.xImage);
    ExpectPoint(TransformPoint(state.global, {0, 1, 0}), c.yImage);
  }
}

TEST(InheritTypeTest, ScaleCompensationSkipsOnlyTheParentsOwnScale) {
  // Grandparent scaled by 3, parent (RrSs) by 2, the child one unit along x.
  const NodeState grandparent = Child(NodeState{}, {.scaling = {3, 3, 3}}, InheritType::RSrs);
  struct Case {
    InheritType parentType;
    InheritType childType;
    double xImage;  // x of the child's (1, 0, 0)
  };
  for (const Case& c : {
           Case{InheritType::RrSs, InheritType::RSrs, 12},  // (1 + 1) × 6
           Case{InheritType::RrSs, InheritType::RrSs, 12},  // 6 + 1 × 6
           Case{InheritType::RrSs, InheritType::Rrs, 9},  // 6 + 1 × 3: the grandparent's scale only
           Case{InheritType::Rrs, InheritType::Rrs, 3},   // parent under RSrs: nothing reached it
           Case{InheritType::RSrs, InheritType::Rrs,
                9},  // (1 + 2) × 3: only the grandparent scales
       }) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.parentType) << " " << static_cast<int>(c.childType));
    const NodeState parent = Child(grandparent, {.scaling = {2, 2, 2}}, c.parentType);
    const NodeState child = Child(parent, {.translation = {1, 0, 0}}, c.childType);
    EXPECT_NEAR(TransformPoint(child.global, {1, 0, 0}).x, c.xImage, 1e-12);
  }
}

TEST(InheritTypeTest, ChildOfRootIsItsLocalTransform) {
  const NodeTransform properties{
      .translation = {1, 2, 3}, .rotation = {10, 20, 30}, .scaling = {2, 3, 4}};
  const Matrix4 local = ComputeLocalTransform(properties).matrix;
  for (const InheritType type : {InheritType::RrSs, InheritType::RSrs, InheritType::Rrs}) {
    const NodeState state = Child(NodeState{}, properties, type);
    // With a default state as parent there is no scale to pass on or leave out, so the inherit
    // type must make no difference beyond rounding.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(state.global.values[i], local.values[i], 1e-14);
  }
}

}  // namespace
}  // namespace fbxbake::detail
