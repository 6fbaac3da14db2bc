// Object properties: flags, data types, "P" records, and the precedence of a property's own record
// over its class template over its class default.
#include <gtest/gtest.h>

#include "fbx/scene/detail/property_types.h"
#include "fbx/scene/scene.h"
#include "fbx/scene_test_helpers.h"

namespace fbxbake::detail::testing {
namespace {

// Checks how flag text, type names and "P" records become the properties of a loaded scene. The
// two plain tests call the decoding functions directly, while the parameterized ones fill a
// SceneBuilder, load it through the fixture's Load in the container under test, and look the
// results up by name. ObjectNamed gives an index into scene.objects and NodeNamed one into
// scene.nodes, so property lookups take the first and transforms the second.
TEST(PropertyFlags, LettersSetTheirBits) {
  struct Row {
    const char* text;
    uint32_t flags;
  } rows[] = {
      {"", 0},
      {"A+", kPropertyAnimatable | kPropertyAnimated},
      {"AUH", kPropertyAnimatable | kPropertyUserDefined | kPropertyHidden},
      {"a+", kPropertyAnimated},  // letters are case-sensitive
      {"L3", 384},
      {"La", 1280},
      {"Le", 1792},
      {"L0", kPropertyLockMask},  // any other character locks all four members
      {"L", kPropertyLockMask},
      {"M1", 2048},
      {"Mx", kPropertyMuteMask},
      {"AL2M3", kPropertyAnimatable | 256 | 6144},
  };
  // The character after L counts in steps of 128 and is read as a hex digit: 3 gives 384, a gives
  // 1280, e gives 1792. After M the step is 2048, so M3 adds 6144.
  for (const Row& row : rows) EXPECT_EQ(DecodePropertyFlags(row.text), row.flags) << row.text;
}

// Every table name must resolve to its own index, so two entries sharing a name would fail here:
// the lookup can return only one of them.
TEST(PropertyDataTypes, NamesResolveExactly) {
  std::span<const PropertyDataType> types = PropertyDataTypes();
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(FindPropertyDataType(types[i].name), static_cast<int>(i)) << types[i].name;
  }
  struct Row {
    const char* name;
    PropertyLayout layout;
  } rows[] = {{"Lcl Translation", PropertyLayout::Double3},
              {"KString", PropertyLayout::Text},
              {"Visibility Inheritance", PropertyLayout::Bool},
              {"stringlist", PropertyLayout::Enum},
              {"KTime", PropertyLayout::Time},
              {"Matrix Scaling", PropertyLayout::Double16},
              {"Compound", PropertyLayout::None}};
  for (const Row& row : rows) {
    int type = FindPropertyDataType(row.name);
    // A failed lookup gives -1, which must not reach the types[type] index below, hence ASSERT
    // rather than EXPECT.
    ASSERT_GE(type, 0) << row.name;
    EXPECT_EQ(types[type].layout, row.layout) << row.name;
  }
  EXPECT_EQ(FindPropertyDataType("vector3d"), -1);
  EXPECT_EQ(FindPropertyDataType("Vector3"), -1);
}

class PropertyRecords : public SceneTest {};

TEST_P(PropertyRecords, EachRecordIsReadByItsLayout) {
  SceneBuilder b;
  // The record declares 5 bytes, but its two chunks hold 3 + 4 = 7. The chunks are joined and cut
  // to the declared size, giving "abcde" at the end of the test.
  FbxRecord blob = P("Thumbnail", "Blob", "", "", {I32(5)});
  blob.children = {Rec("BinaryData", {Raw("abc")}), Rec("BinaryData", {Raw("defg")})};
  std::vector<double> matrix(16);
  // Each element differs from the others, so reading 15.5 at index 15 shows that the last of the
  // sixteen numbers landed in its place.
  for (int i = 0; i < 16; ++i) matrix[i] = i + 0.5;
  std::vector<FbxValue> matrixValues;
  for (double m : matrix) matrixValues.push_back(F64(m));
  AddNode(b, "node", "Null",
          {
              P("Lcl Translation", "Vector3D", "Lcl Translation", "A+", {F64(1), F64(2), F64(3)}),
              P("Note", "KString", "", "U", {Text("hello world")}),
              P("Skipped", "NoSuchType", "", "", {F64(7)}),
              P("d|X", "Number", "", "A", {F64(4)}),  // a node has no compound "d"
              P("e", "Compound", "", ""),
              P("e|X", "Number", "", "A", {F64(5)}),
              P("Choice", "Enum", "", "U", {I32(2), Text("low~mid~high")}),
              P("Count", "Integer", "", "U", {I32(7), I32(1), I32(9)}),
              P("When", "KTime", "Time", "", {I64(46186158000)}),
              P("Far", "Distance", "", "", {F32(2.5f), Text("cm")}),
              P("Offset", "Matrix", "", "", matrixValues),
              P("Label Wins", "Unknown", "bool", "", {I32(1)}),
              P("Flag", "bool", "", "", {I32(1)}),
              blob,
          });
  Scene scene = Load(b);
  int32_t node = ObjectNamed(scene, "node");
  ASSERT_GE(node, 0);

  const ObjectProperty* t = FindObjectProperty(scene, node, "Lcl Translation");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(PropertyNumber(*t, 0), 1);
  EXPECT_EQ(PropertyNumber(*t, 2), 3);
  // The mask limits the comparison to three bits, so other flags that the property may carry do
  // not matter here.
  EXPECT_EQ(t->flags & (kPropertyAnimatable | kPropertyAnimated | kPropertyCreated),
            kPropertyAnimatable | kPropertyAnimated);  // the class has it: not created

  const ObjectProperty* note = FindObjectProperty(scene, node, "Note");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text, "hello world");
  // The whole flag word is compared: "U" gives the user-defined bit, and the created bit is added
  // because the class has no "Note".
  EXPECT_EQ(note->flags, kPropertyCreated | kPropertyUserDefined);

  // Neither the type nor the empty label of this record names a known data type, so the record
  // leaves no property behind.
  EXPECT_EQ(FindObjectProperty(scene, node, "Skipped"), nullptr);
  EXPECT_EQ(FindObjectProperty(scene, node, "d|X"), nullptr);
  // Unlike "d|X", this one has its compound "e" on the same node, so it is kept under its full
  // name.
  ASSERT_NE(FindObjectProperty(scene, node, "e|X"), nullptr);
  EXPECT_EQ(ObjectNumber(scene, node, "e|X", 0), 5);

  const ObjectProperty* choice = FindObjectProperty(scene, node, "Choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(PropertyInteger(*choice), 2);
  ASSERT_NE(choice->extras, nullptr);
  // The second value of an enum record is its item list, split at each "~"; the first value, 2,
  // stays the property's number.
  EXPECT_EQ(choice->extras->enumItems, (std::vector<std::string>{"low", "mid", "high"}));

  const ObjectProperty* count = FindObjectProperty(scene, node, "Count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(PropertyInteger(*count), 7);
  // An integer record's values are read as value, minimum, maximum: {7, 1, 9}.
  EXPECT_EQ(count->extras->minimum, 1);
  EXPECT_EQ(count->extras->maximum, 9);

  EXPECT_EQ(ObjectInteger(scene, node, "When", 0), 46186158000);
  const ObjectProperty* far = FindObjectProperty(scene, node, "Far");
  ASSERT_NE(far, nullptr);
  // 2.5 is exact in a 32-bit float, so widening it to double allows an exact comparison.
  EXPECT_EQ(PropertyNumber(*far), 2.5);
  EXPECT_EQ(far->text, "cm");
  const ObjectProperty* offset = FindObjectProperty(scene, node, "Offset");
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(PropertyNumber(*offset, 15), 15.5);
  // The type "Unknown" resolves to nothing, so the layout comes from the label "bool".
  EXPECT_EQ(ObjectInteger(scene, node, "Label Wins", 0), 1);
  EXPECT_EQ(ObjectInteger(scene, node, "Flag", 0), 1);

  const ObjectProperty* thumbnail = FindObjectProperty(scene, node, "Thumbnail");
  ASSERT_NE(thumbnail, nullptr);
  ASSERT_NE(thumbnail->extras, nullptr);
  EXPECT_EQ(std::string(thumbnail->extras->blob.begin(), thumbnail->extras->blob.end()), "abcde");
}

TEST_P(PropertyRecords, OwnRecordThenTemplateThenClassDefault) {
  SceneBuilder b;
  b.templates.push_back(
      {"Model",
       "FbxNode",
       {PNumbers("Lcl Scaling", {2, 2, 2}), P("RotationActive", "bool", "", "", {I32(1)}),
        P("TemplateOnly", "KString", "", "", {Text("from template")})}});
  // Only the scaling is written on this node, so everything else it has must come from the
  // template or the class.
  AddNode(b, "own", "Null", {PNumbers("Lcl Scaling", {3, 4, 5})});
  AddNode(b, "plain");
  Scene scene = Load(b);

  const NodeTransform& own = scene.nodes[NodeNamed(scene, "own")].transform;
  const NodeTransform& plain = scene.nodes[NodeNamed(scene, "plain")].transform;
  EXPECT_EQ(own.scaling, (Vec3{3, 4, 5}));
  EXPECT_EQ(plain.scaling, (Vec3{2, 2, 2}));
  // Precedence is settled property by property: "own" has a record of its own for scaling, yet
  // still takes RotationActive from the template.
  EXPECT_TRUE(own.rotationActive);
  EXPECT_EQ(plain.geometricScaling, (Vec3{1, 1, 1}));  // class default
  EXPECT_EQ(plain.rotationPivot, (Vec3{0, 0, 0}));
  // The template can also supply a property through lookup on an object that wrote no record for
  // it.
  EXPECT_EQ(ObjectText(scene, ObjectNamed(scene, "plain"), "TemplateOnly"), "from template");
  EXPECT_EQ(ObjectInteger(scene, ObjectNamed(scene, "plain"), "DefaultAttributeIndex", 0), -1);

  // The root node takes the node template too.
  EXPECT_EQ(scene.nodes[0].transform.scaling, (Vec3{2, 2, 2}));
}

TEST_P(PropertyRecords, ManyPropertiesOnOneObjectStayFindable) {
  SceneBuilder b;
  std::vector<FbxRecord> properties;
  for (int i = 0; i < 40; ++i) {
    properties.push_back(P("p" + std::to_string(i), "double", "Number", "", {F64(i)}));
  }
  // The second "p7" comes after the first, and the later value, 70, is the one that must survive.
  properties.push_back(P("p7", "double", "Number", "", {F64(70)}));  // overrides, not added
  properties.push_back(PNumbers("Lcl Rotation", {0, 90, 0}));
  AddNode(b, "busy", "Null", properties);
  Scene scene = Load(b);
  int32_t node = ObjectNamed(scene, "busy");
  // Of the 42 records, p0 to p39 make 40 items and "Lcl Rotation" one more. The repeated "p7" adds
  // none, and neither do class defaults that the node did not write.
  EXPECT_EQ(scene.objects[node].properties.items.size(), 41u);
  EXPECT_EQ(ObjectNumber(scene, node, "p39", -1), 39);
  EXPECT_EQ(ObjectNumber(scene, node, "p7", -1), 70);
  EXPECT_EQ(scene.nodes[NodeNamed(scene, "busy")].transform.rotation, (Vec3{0, 90, 0}));
}

INSTANTIATE_TEST_SUITE_P(Containers, PropertyRecords, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
