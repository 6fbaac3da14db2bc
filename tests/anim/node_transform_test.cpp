#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "anim/anim.h"

namespace fbxbake {
namespace {

void ExpectPoint(Vec3 actual, Vec3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-12);
  EXPECT_NEAR(actual.y, expected.y, 1e-12);
  EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

TEST(EulerRotationTest, OrderNamesTheAxesInTheOrderApplied) {
  // Quarter turns: about x (x, y, z) -> (x, -z, y), about y -> (z, y, -x), about z -> (-y, x, z).
  struct Case {
    int32_t order;
    Vec3 image;  // of (1, 2, 3) under (90, 90, 90)
  };
  for (const Case& c :
       {Case{kRotationXYZ, {3, 2, -1}}, Case{kRotationXZY, {2, 1, -3}},
        Case{kRotationYZX, {-2, 1, 3}}, Case{kRotationYXZ, {-1, 3, 2}},
        Case{kRotationZXY, {1, -3, 2}}, Case{kRotationZYX, {3, -2, 1}},
        Case{kRotationSpheric, {3, 2, -1}}, Case{-1, {3, 2, -1}}, Case{7, {3, 2, -1}}}) {
    SCOPED_TRACE(c.order);
    ExpectPoint(TransformPoint(EulerRotation({90, 90, 90}, c.order), {1, 2, 3}), c.image);
  }
}

TEST(EulerRotationTest, XyzIsTheConstructionBitForBit) {
  for (const Vec3 angles : {Vec3{12.5, -47, 181}, Vec3{90, 0, 0}, Vec3{0, 0, 90}}) {
    const AffineMatrix expected = FromTranslationRotationScaling({}, angles, {1, 1, 1});
    for (const int32_t order : {kRotationXYZ, kRotationSpheric}) {
      const AffineMatrix m = EulerRotation(angles, order);
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(std::bit_cast<uint64_t>(m.values[i]),
                  std::bit_cast<uint64_t>(expected.values[i]));
      }
    }
  }
}

TEST(LocalTransformTest, PivotsOffsetsAndPreAndPostRotation) {
  struct Case {
    const char* name;
    NodeTransformProperties properties;
    Vec3 point;
    Vec3 image;
  };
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
       {.rotation = {90, 90, 90}, .rotationActive = true, .rotationOrder = kRotationZYX},
       {1, 2, 3},
       {3, -2, 1}},
      {"rotation order ignored while inactive",
       {.rotation = {90, 90, 90}, .rotationOrder = kRotationZYX},
       {1, 2, 3},
       {3, 2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPoint(TransformPoint(ComputeLocalTransform(c.properties).matrix, c.point), c.image);
  }
}

TEST(LocalTransformTest, PartsRecomposeTheMatrix) {
  const NodeTransformProperties properties{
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
      .rotationOrder = kRotationYZX,
  };
  const LocalTransform local = ComputeLocalTransform(properties);
  const AffineMatrix recomposed =
      Multiply(Multiply(Translation(local.translation), local.rotation), Scaling(local.scaling));
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(recomposed.values[i], local.matrix.values[i], 1e-12);
}

NodeState Child(const NodeState& parent, NodeTransformProperties properties, int32_t inherit) {
  return ComputeChildState(parent, ComputeLocalTransform(properties), inherit);
}

TEST(InheritTypeTest, ScaledParentWithRotatedChild) {
  // Parent stretched along x; the child sits at x = 1, turned a quarter about z.
  const NodeState parent = Child(NodeState{}, {.scaling = {2, 1, 1}}, kInheritRSrs);
  const NodeTransformProperties child{.translation = {1, 0, 0}, .rotation = {0, 0, 90}};
  struct Case {
    int32_t inheritType;
    Vec3 xImage;  // child's (1, 0, 0)
    Vec3 yImage;  // child's (0, 1, 0)
  };
  for (const Case& c : {
           // Plain composition: the parent's stretch acts in the parent's axes and shears.
           Case{kInheritRSrs, {2, 1, 0}, {0, 0, 0}},
           // The parent's scale acts in the child's own axes: its x is stretched.
           Case{kInheritRrSs, {2, 2, 0}, {1, 0, 0}},
           // Only the origin moves with the parent's scale.
           Case{kInheritRrs, {2, 1, 0}, {1, 0, 0}},
           // Unknown values behave like the class default.
           Case{9, {2, 2, 0}, {1, 0, 0}},
       }) {
    SCOPED_TRACE(c.inheritType);
    const NodeState state = Child(parent, child, c.inheritType);
    ExpectPoint(TransformPoint(state.global, {1, 0, 0}), c.xImage);
    ExpectPoint(TransformPoint(state.global, {0, 1, 0}), c.yImage);
  }
}

TEST(InheritTypeTest, ScaleCompensationSkipsOnlyTheParentsOwnScale) {
  // Grandparent scaled by 3, parent (RrSs) by 2, the child one unit along x.
  const NodeState grandparent = Child(NodeState{}, {.scaling = {3, 3, 3}}, kInheritRSrs);
  struct Case {
    int32_t parentType;
    int32_t childType;
    double xImage;  // x of the child's (1, 0, 0)
  };
  for (const Case& c : {
           Case{kInheritRrSs, kInheritRSrs, 12},  // (1 + 1) × 6
           Case{kInheritRrSs, kInheritRrSs, 12},  // 6 + 1 × 6
           Case{kInheritRrSs, kInheritRrs, 9},    // 6 + 1 × 3: the grandparent's scale only
           Case{kInheritRrs, kInheritRrs, 3},     // parent under RSrs: nothing reached it
           Case{kInheritRSrs, kInheritRrs, 9},    // (1 + 2) × 3: only the grandparent scales
       }) {
    SCOPED_TRACE(testing::Message() << c.parentType << " " << c.childType);
    const NodeState parent = Child(grandparent, {.scaling = {2, 2, 2}}, c.parentType);
    const NodeState child = Child(parent, {.translation = {1, 0, 0}}, c.childType);
    EXPECT_NEAR(TransformPoint(child.global, {1, 0, 0}).x, c.xImage, 1e-12);
  }
}

TEST(InheritTypeTest, ChildOfRootIsItsLocalTransform) {
  const NodeTransformProperties properties{
      .translation = {1, 2, 3}, .rotation = {10, 20, 30}, .scaling = {2, 3, 4}};
  const AffineMatrix local = ComputeLocalTransform(properties).matrix;
  for (const int32_t type : {kInheritRrSs, kInheritRSrs, kInheritRrs}) {
    const NodeState state = Child(NodeState{}, properties, type);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(state.global.values[i], local.values[i], 1e-14);
  }
}

}  // namespace
}  // namespace fbxbake
