// The take list, take files, animation stacks, layers, curve nodes and curves.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "fbx/scene/detail/scene_reading.h"
#include "fbx/scene/scene.h"
#include "fbx/scene_test_helpers.h"
#include "support/temp_folder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {

using namespace fbxbake::detail;
namespace {

// Builds small animated scenes, loads them through the scene reader and checks the takes, stacks,
// layers, curve nodes and curves that come out. A test fills a SceneBuilder, turns it into a Scene
// with Load, LoadFbxScene or LoadFbxSceneBytes, then follows the result's lists, which refer to
// each other by index with -1 for no link. Takes and Curves run their tests over kBothContainers.
// TakeFiles instead writes real files to a temporary folder, because take files are looked up
// beside the scene.
class Takes : public SceneTest {};

// Each row loads a fresh scene. With takes A and B, a current name of "X" matches neither, so "A"
// is reported; with no takes the name comes back empty, even though "X" was written.
TEST_P(Takes, TheListFollowsTheTakeRecordsAndCurrentFallsBackToTheFirst) {
  struct Row {
    const char* what;
    // False leaves the takes record out altogether, which differs from a record that is there but
    // holds no takes.
    bool writeTakes;
    std::string current;
    std::vector<std::string> names;
    std::string expectedCurrent;
  } rows[] = {
      {"current named", true, "B", {"A", "B"}, "B"},
      {"current names no take", true, "X", {"A", "B"}, "A"},
      {"empty takes block", true, "X", {}, ""},
      {"no takes record", false, "", {}, ""},
  };
  for (const Row& row : rows) {
    SceneBuilder b;
    b.writeTakes = row.writeTakes;
    b.currentTake = row.current;
    for (const std::string& name : row.names) AddTake(b, name, 0, kSecond);
    Scene scene = Load(b);
    EXPECT_EQ(scene.currentTakeName, row.expectedCurrent) << row.what;
    // A fatal check, because the loop below indexes scene.takes by the row's own count.
    ASSERT_EQ(scene.takes.size(), row.names.size()) << row.what;
    for (size_t i = 0; i < row.names.size(); ++i) {
      EXPECT_EQ(scene.takes[i].name, row.names[i]);
      EXPECT_EQ(scene.takes[i].importName, row.names[i]);
    }
    // The index is one past the last take, and for the rows without takes it is 0, so this covers
    // both the end of a list and an empty one.
    EXPECT_EQ(TakeAt(scene, static_cast<int>(row.names.size())), nullptr);
  }
}

// Every span has its own numbers, so an expected value shows which record it came from.
TEST_P(Takes, TakeSpansComeFromTheTakeAndOverrideTheStackOfItsName) {
  SceneBuilder b;
  b.takes.push_back({.name = "Walk",
                     .localStart = kSecond / 2,
                     .localStop = 2 * kSecond,
                     .referenceStart = 0,
                     .referenceStop = 3 * kSecond,
                     .comments = "a walk"});
  // A second take of the same name. Its span of 7 to 8 units must not reach the stack, which takes
  // the first match.
  b.takes.push_back({.name = "Walk", .localStart = 7, .localStop = 8});
  // The stack's own span ends at 5 s while the first "Walk" take ends at 2 s, so a stop of 2 s
  // below proves the override.
  AddStack(b, "Walk", 0, 5 * kSecond);
  // No take is called "Run", so this stack has to keep the span given here.
  AddStack(b, "Run", kSecond, 4 * kSecond);
  Scene scene = Load(b);

  const TakeInfo* take = TakeAt(scene, 0);
  ASSERT_NE(take, nullptr);
  EXPECT_EQ(take->localStart, kSecond / 2);
  EXPECT_EQ(take->localStop, 2 * kSecond);
  EXPECT_EQ(take->referenceStop, 3 * kSecond);
  EXPECT_EQ(take->description, "a walk");
  EXPECT_EQ(take->importOffset, 0);

  ASSERT_EQ(scene.stacks.size(), 2u);
  // IndexOf gives a position in the list of that kind, here scene.stacks, not an object index; the
  // object index is in the stack's object field.
  const AnimStack& walk = scene.stacks[IndexOf(scene, "Walk")];
  EXPECT_EQ(walk.localStart, kSecond / 2);  // the first take of the name, not its own
  EXPECT_EQ(walk.localStop, 2 * kSecond);
  EXPECT_EQ(walk.referenceStop, 3 * kSecond);
  EXPECT_EQ(walk.description, "a walk");
  // The override also reaches the object's own property: LocalStop reads 2 s here, not the 5 s the
  // stack was written with, so both ways of asking agree.
  EXPECT_EQ(ObjectInteger(scene, walk.object, "LocalStop", 0), 2 * kSecond);
  const AnimStack& run = scene.stacks[IndexOf(scene, "Run")];
  EXPECT_EQ(run.localStart, kSecond);
  EXPECT_EQ(run.localStop, 4 * kSecond);
}

// Without this line the TEST_P bodies above would have no parameter to run with. ContainerName
// supplies the readable suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Containers, Takes, kBothContainers, ContainerName);

// Gives each test its own folder tree. The three take files stop at 11, 22 and 33 seconds, so a
// take's stop time tells which file was read, if any. "outside.tak" lies beside the scene folder,
// not in it.
class TakeFiles : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its folder.
  void SetUp() override {
    ASSERT_TRUE(temp.Made());
    std::filesystem::create_directories(temp.Path() / "scene" / "sub");
    WriteTake("scene/take.tak", 11);
    WriteTake("scene/sub/inner.tak", 22);
    WriteTake("outside.tak", 33);
    std::error_code ignored;  // where links cannot be made, the row finds nothing either way
    // The link itself lies inside the scene folder but leads to a file outside it. The overload
    // with an error code does not throw where links are not permitted.
    std::filesystem::create_symlink(temp.Path() / "outside.tak", temp.Path() / "scene" / "link.tak",
                                    ignored);
  }

  // The scene of `b`, written as scene/scene.fbx and loaded from there.
  Scene LoadFromFolder(const SceneBuilder& b) {
    const std::string path = temp.PathOf("scene/scene.fbx");
    Scene scene;
    FbxError error;
    // EXPECT is used because ASSERT macros can only return from a void function; a failed load is
    // still reported with its message.
    EXPECT_TRUE(WriteFile(path, WriteBinaryScene(b)));
    EXPECT_TRUE(LoadFbxScene(path, scene, error)) << error.message;
    return scene;
  }

  // A take file whose local span stops at `stop` seconds; false where the name cannot be made.
  bool WriteTake(const std::string& name, int64_t stop) {
    // Both records stand at the top level, where the loader looks for them. A stop of 22, for
    // instance, is stored as 22 * kSecond, with the start at 0.
    std::vector<FbxRecord> records = {Rec("LocalTime", {I64(0), I64(stop * kSecond)}),
                                      Rec("Comments", {Text("from file")})};
    return WriteFile(temp.PathOf(name), WriteBinaryFbx(records));
  }

  // Must be declared before the folder string below: members are initialized in declaration order,
  // and that string is built from this one.
  TempFolder temp{"scene_take_files"};
  // Ends in a slash because names are appended to it directly, both by the loader's results and in
  // the expected warning texts.
  const std::string folder = temp.PathOf("scene") + "/";
};

// Separators of either kind, doubled ones and "." steps are accepted, while a ".." step is refused
// even where it would lead back inside, as in "sub/../take.tak".
TEST_F(TakeFiles, OnlyFilesInsideTheScenesFolderAreOpened) {
  // Names that Windows reads as a drive, a stream, a device or another name are refused on every
  // system. Here they are plain files, so the name alone refuses them (on Windows, making them
  // would open the devices).
#if !defined(_WIN32)
  for (const char* name : {"nul.tak", "COM1", "take.tak.", "take.tak ", "a:b.tak", "lpt9.x.tak"}) {
    ASSERT_TRUE(WriteTake(std::string("scene/") + name, 44)) << name;
  }
#endif
  struct Row {
    const char* name;
    // False covers refused names and also names that lead to no usable file: "missing.tak" does
    // not exist and "sub" is a directory.
    bool opened;
  } rows[] = {
      {"take.tak", true},
      {"./take.tak", true},
      {"sub/inner.tak", true},
      {"sub\\inner.tak", true},
      {"sub//./inner.tak", true},
      {"../outside.tak", false},
      {"sub/../take.tak", false},
      {"..", false},
      {".. /outside.tak", false},
      {"/etc/hostname", false},
      {"\\take.tak", false},
      {"\\\\server\\share\\take.tak", false},
      {"C:\\take.tak", false},
      {"C:take.tak", false},
      {"take.tak:stream", false},
      {"take.tak::$DATA", false},
      {"nul.tak", false},
      {"NUL", false},
      {"COM1", false},
      {"con .tak", false},
      {"lpt9.x.tak", false},
      {"sub/aux/inner.tak", false},
      {"take.tak.", false},
      {"take.tak ", false},
      {"a:b.tak", false},
      {"take?.tak", false},
      {"*.tak", false},
      {"", false},
      {"missing.tak", false},
      {"sub", false},
      {"link.tak", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(!ResolveTakeFile(folder, row.name).empty(), row.opened) << row.name;
  }
  // The backslash comes back as a forward slash, so the one name works on systems where a
  // backslash is an ordinary character.
  EXPECT_EQ(ResolveTakeFile(folder, "sub\\inner.tak"), folder + "sub/inner.tak");
  // With no folder to search, even a plain name resolves to nothing.
  EXPECT_EQ(ResolveTakeFile("", "take.tak"), "");
}

// The takes carry stops of 1 or 2 seconds of their own, so 22 seconds can come only from
// inner.tak.
TEST_F(TakeFiles, AUsableTakeFileGivesTheTimesAndAnyOtherIsIgnored) {
  SceneBuilder b;
  b.takes.push_back({.name = "inside", .localStop = kSecond, .fileName = "sub/inner.tak"});
  // This file exists and stops at 33 s, so keeping 1 s shows that it was refused, not that it was
  // missing.
  b.takes.push_back({.name = "outside", .localStop = kSecond, .fileName = "../outside.tak"});
  b.takes.push_back({.name = "missing", .localStop = kSecond, .fileName = "nowhere.tak"});
  // The scene itself is never its own take file; a file named again gives the same times.
  b.takes.push_back({.name = "itself", .localStop = 2 * kSecond, .fileName = "scene.fbx"});
  b.takes.push_back({.name = "again", .localStop = kSecond, .fileName = "sub/inner.tak"});
  const std::string path = temp.PathOf("scene/scene.fbx");
  ASSERT_TRUE(WriteFile(path, WriteBinaryScene(b)));
  Scene scene;
  FbxError error;
  ASSERT_TRUE(LoadFbxScene(path, scene, error)) << error.message;
  ASSERT_EQ(scene.takes.size(), 5u);
  EXPECT_EQ(scene.takes[0].localStop, 22 * kSecond);
  EXPECT_EQ(scene.takes[0].description, "from file");
  EXPECT_EQ(scene.takes[1].localStop, kSecond);
  EXPECT_EQ(scene.takes[2].localStop, kSecond);
  EXPECT_EQ(scene.takes[3].localStop, 2 * kSecond);
  EXPECT_EQ(scene.takes[4].localStop, 22 * kSecond);
  EXPECT_EQ(scene.takes[4].description, "from file");

  // From memory no take file is ever opened.
  std::vector<uint8_t> bytes = WriteBinaryScene(b);
  // The path still names the real scene file next to "sub", yet the take keeps its own 1 s. The
  // Scene is reused from the load above, so this also shows that the earlier 22 s was replaced.
  ASSERT_TRUE(LoadFbxSceneBytes(bytes, path, scene, error));
  EXPECT_EQ(scene.takes[0].localStop, kSecond);
}

// A take file gives its take times only through a top-level "LocalTime". One that holds none,
// or cannot be read, leaves the take its own times and says so once, however many takes name it.
TEST_F(TakeFiles, ATakeFileThatGivesNoTimesFallsBackWithAWarning) {
  // A valid FBX file without LocalTime, unlike the next one, which is not FBX at all; the two lead
  // to different warning texts.
  ASSERT_TRUE(WriteFile(temp.PathOf("scene/untimed.tak"),
                        WriteBinaryFbx({Rec("Comments", {Text("no times")})})));
  ASSERT_TRUE(WriteFile(temp.PathOf("scene/text.tak"), std::string("not an FBX file\n")));
  SceneBuilder b;
  b.takes.push_back({.name = "untimed", .localStop = kSecond, .fileName = "untimed.tak"});
  b.takes.push_back({.name = "again", .localStop = 2 * kSecond, .fileName = "untimed.tak"});
  b.takes.push_back({.name = "text", .localStop = 3 * kSecond, .fileName = "text.tak"});
  const Scene scene = LoadFromFolder(b);
  ASSERT_EQ(scene.takes.size(), 3u);
  EXPECT_EQ(scene.takes[0].localStop, kSecond);
  EXPECT_EQ(scene.takes[1].localStop, 2 * kSecond);
  EXPECT_EQ(scene.takes[2].localStop, 3 * kSecond);
  // Three takes give two warnings: "again" names the same file as "untimed" and adds none.
  // Comparing the whole list also fixes the order and rules out further warnings.
  const std::vector<FbxWarning> expected = {
      {"FileName", "take \"untimed\"",
       "the take file " + folder + "untimed.tak" +
           " holds no LocalTime at its top level; the take's own times are used",
       WarningCode::TakeFile},
      {"FileName", "take \"text\"",
       "the take file " + folder + "text.tak" +
           " cannot be read: not an FBX file: it starts with neither FBX header, binary or text; "
           "the take's own times are used",
       WarningCode::TakeFile}};
  EXPECT_EQ(scene.warnings, expected);
}

// However large a take file is, only its top is read: the times stand before the take's
// animation, which may be of any size. Sparse files of a gigabyte stand for such files.
TEST_F(TakeFiles, OnlyTheTopOfALargeTakeFileIsRead) {
  // This is 2^30, or 0x40000000, so it still fits the 32-bit end offset written for the binary
  // record below.
  constexpr uintmax_t kGigabyte = uintmax_t{1} << 30;
  // ASCII: the times, then a block that runs on for the rest of the gigabyte.
  const std::string ascii = "; FBX 6.1.0 project file\nLocalTime: 0," + std::to_string(5 * kSecond) +
                            "\nModel: \"Model::hip\" {\n\tKey: 0,";
  // Binary: the times, then a record that ends at the end of the gigabyte.
  BinaryLayout layout;
  std::vector<uint8_t> binary =
      WriteBinaryFbx({Rec("LocalTime", {I64(0), I64(6 * kSecond)})}, Bare(), &layout);
  // Cuts the file at the null record that would end the top level, so that another record can
  // follow LocalTime.
  binary.resize(layout.sections[0].nullRecord);
  const uint32_t end = static_cast<uint32_t>(kGigabyte);
  // Writes the end offset low byte first, as binary FBX stores it: 0x40000000 becomes 00 00 00 40.
  for (int shift = 0; shift < 32; shift += 8) binary.push_back(static_cast<uint8_t>(end >> shift));
  // Two 32-bit zeros, the property count and the length of the property list.
  binary.insert(binary.end(), 8, 0);  // no properties
  // The length of the name "Model", which has to come right before its characters.
  binary.push_back(5);
  for (char c : std::string("Model")) binary.push_back(static_cast<uint8_t>(c));
  // Nothing but a header: a null record ends the top level at once, with no times in it.
  const std::vector<uint8_t> header(binary.begin(), binary.begin() + 27);
  struct Row {
    std::string file;
    // The files are written while the array is initialized, so the outcome is kept here and
    // checked in the loop before the file is enlarged.
    bool written;
    int64_t stop;
  } rows[] = {{"ascii.tak", WriteFile(temp.PathOf("scene/ascii.tak"), ascii), 5 * kSecond},
              {"binary.tak", WriteFile(temp.PathOf("scene/binary.tak"), binary), 6 * kSecond},
              {"header.tak", WriteFile(temp.PathOf("scene/header.tak"), header), kSecond}};
  SceneBuilder b;
  for (const Row& row : rows) {
    ASSERT_TRUE(row.written) << row.file;
    // Growing a file fills it with zero bytes. After the bare header these read as the null
    // record; in the other two files they stand in for the long remainder.
    std::filesystem::resize_file(temp.Path() / "scene" / row.file, kGigabyte);
    b.takes.push_back({.name = row.file, .localStop = kSecond, .fileName = row.file});
  }
  const Scene scene = LoadFromFolder(b);
  ASSERT_EQ(scene.takes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scene.takes[i].localStop, rows[i].stop) << rows[i].file;
  // Only header.tak warns, and its text mentions the first 16 MB, which the warning for the small
  // untimed file in the test above does not.
  const std::vector<FbxWarning> expected = {
      {"FileName", "take \"header.tak\"",
       "the take file " + folder + "header.tak" +
           " holds no LocalTime at its top level within its first 16 MB; the take's own times "
           "are used",
       WarningCode::TakeFile}};
  EXPECT_EQ(scene.warnings, expected);
}

class Curves : public SceneTest {
 protected:
  // An "AnimationCurve" record with exactly these children; returns its object index.
  static int64_t AddRawCurve(SceneBuilder& b, std::string name, std::vector<FbxRecord> content) {
    return AddObject(b, "AnimationCurve", "AnimCurve", std::move(name), "", std::move(content));
  }
  // Finds a curve by object name and returns a reference into the scene, so the scene must outlive
  // it. The check does not stop the test, because a function that returns a value cannot use
  // ASSERT.
  const AnimCurve& Curve(const Scene& scene, std::string_view name) {
    int32_t index = IndexOf(scene, name);
    EXPECT_GE(index, 0) << name;
    return scene.curves[index].curve;
  }
};

// "shared" and "v4007" differ only in name and key version and must read alike; "extrapolated"
// checks what lies before and after the keys.
TEST_P(Curves, KeysAttributesAndExtrapolation) {
  SceneBuilder b;
  CurveSpec spec;
  spec.defaultValue = 0.25f;
  spec.times = {0, kSecond, 2 * kSecond};
  spec.values = {1, 2, 3};
  spec.flags = {0x4, 0x8 | 0x400};
  // Four floats belong to each attribute set, so the second set starts at index 4 with 1.0 and
  // -2.5.
  spec.data = {0, 0, 0, 0, 1.0f, -2.5f, 0, 0};
  // The counts are runs of keys: the first set serves two keys and the second one key, which
  // becomes the per-key list {0, 0, 1}.
  spec.refCounts = {2, 1};
  AddCurve(b, AddCurveNode(b, 0, 0, ""), "d|X", spec);
  // Renames the curve just added so that it can be looked up below. This must directly follow
  // AddCurve, since it changes the last object, whose second value is the name.
  b.objects.back().values[1] = Text("AnimCurve::shared");
  CurveSpec old = spec;
  old.keyVersion = 4007;
  AddCurve(b, AddCurveNode(b, 0, 0, ""), "d|X", old);
  b.objects.back().values[1] = Text("AnimCurve::v4007");
  AddRawCurve(
      b, "extrapolated",
      {Rec("Default", {F64(0)}), Rec("KeyVer", {I32(4009)}), Rec("KeyTime", {I64Array({0})}),
       Rec("KeyValueFloat", {F32Array({5})}),
       Rec("Pre-Extrapolation", {}, {Rec("Type", {Char('Z')}), Rec("Repetition", {I32(3)})}),
       Rec("Post-Extrapolation", {}, {Rec("Type", {Char('A')}), Rec("Repetition", {I32(-1)})})});
  Scene scene = Load(b);

  for (const char* name : {"shared", "v4007"}) {
    const AnimCurve& curve = Curve(scene, name);
    EXPECT_EQ(curve.defaultValue, 0.25f);
    EXPECT_EQ(curve.times, (std::vector<int64_t>{0, kSecond, 2 * kSecond}));
    EXPECT_EQ(curve.values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(curve.keyAttribute, (std::vector<uint32_t>{0, 0, 1})) << name;
    ASSERT_EQ(curve.attributes.size(), 2u);
    EXPECT_EQ(curve.attributes[1].flags, 0x408u);
    // The words hold the raw bits of the floats, so the expected value is compared as bits, not
    // converted to an integer.
    EXPECT_EQ(curve.attributes[1].words[0], std::bit_cast<uint32_t>(1.0f)) << name;
    EXPECT_EQ(curve.attributes[1].words[1], std::bit_cast<uint32_t>(-2.5f)) << name;
  }
  const AnimCurve& extrapolated = Curve(scene, "extrapolated");
  EXPECT_EQ(extrapolated.pre.type, 'Z');
  EXPECT_EQ(extrapolated.pre.repetition, 3);
  EXPECT_EQ(extrapolated.post.type, 'A');
  EXPECT_EQ(extrapolated.post.repetition, -1);
}

// Each curve lacks something or has arrays of the wrong length. Without a default or with key
// version 4005 it has no keys; otherwise every key is filled in.
TEST_P(Curves, IncompleteCurvesAreCompletedOrHaveNoKeys) {
  SceneBuilder b;
  // Four key times and deliberately no Default, so this list alone serves as the "no default"
  // curve.
  std::vector<FbxRecord> keyed = {Rec("KeyVer", {I32(4009)}),
                                  Rec("KeyTime", {I64Array({0, 10, 20, 30})})};
  // Appends to a copy, so the shared four-key start stays the same for each curve.
  auto with = [&](std::vector<FbxRecord> more) {
    std::vector<FbxRecord> all = keyed;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  AddRawCurve(b, "no default", keyed);
  AddRawCurve(
      b, "old keys",
      {Rec("Default", {F64(1)}), Rec("KeyVer", {I32(4005)}), Rec("KeyTime", {I64Array({0})})});
  AddRawCurve(
      b, "doubles",
      with({Rec("Default", {F64(0)}), Rec("KeyValueDouble", {F64Array({0.1, 0.2, 0.3, 0.4})})}));
  // One value for four keys, one data float for two attribute sets, and counts that are negative
  // or far larger than the number of keys.
  AddRawCurve(
      b, "short",
      with({Rec("Default", {F64(7)}), Rec("KeyValueFloat", {F32Array({1})}),
            Rec("KeyAttrFlags", {I32Array({4, 8})}), Rec("KeyAttrDataFloat", {F32Array({1})}),
            Rec("KeyAttrRefCount", {I32Array({-3, 1, 1000000, 5})})}));
  AddRawCurve(
      b, "no attributes",
      with({Rec("Default", {F64(0)}), Rec("KeyValueFloat", {F32Array({1, 2, 3, 4, 5, 6})})}));
  Scene scene = Load(b);

  EXPECT_TRUE(Curve(scene, "no default").times.empty());
  EXPECT_TRUE(Curve(scene, "old keys").times.empty());
  // The keys of the old version are dropped, but the default is still read.
  EXPECT_EQ(Curve(scene, "old keys").defaultValue, 1);
  EXPECT_EQ(Curve(scene, "doubles").values[0], 0.1f);
  EXPECT_EQ(Curve(scene, "doubles").values[3], 0.4f);

  const AnimCurve& shortArrays = Curve(scene, "short");
  // The three keys without a value take the curve's default of 7.
  EXPECT_EQ(shortArrays.values, (std::vector<float>{1, 7, 7, 7}));
  // The count of -3 covers no key, so set 0 is unused; the count of 1 gives key 0 to set 1. The
  // later counts have no set of their own, and the remaining keys also get set 1. The count of
  // 1000000 does not stretch the list past four keys.
  EXPECT_EQ(shortArrays.keyAttribute, (std::vector<uint32_t>{1, 1, 1, 1}));
  ASSERT_EQ(shortArrays.attributes.size(), 2u);
  // Only the first data float was written, so the words after it read as zero.
  EXPECT_EQ(shortArrays.attributes[0].words[1], 0u);

  const AnimCurve& bare = Curve(scene, "no attributes");
  // Six values were written for four keys; the number of key times decides, and the last two are
  // dropped.
  EXPECT_EQ(bare.values.size(), 4u);
  ASSERT_EQ(bare.attributes.size(), 1u);
  // With no attributes in the file, one default set is made and shared by all keys.
  EXPECT_EQ(bare.attributes[0].flags, uint32_t{kKeyCubic | kKeyTangentAuto});
  EXPECT_EQ(bare.keyAttribute, (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_P(Curves, StacksLayersCurveNodesAndChannelsAreLinked) {
  SceneBuilder b;
  // The template gives "d|X" as 9 and "d|W" as 4. The curve node sets X itself, so 9 must not show
  // up, while W can come only from here.
  b.templates.push_back({"AnimationCurveNode",
                         "FbxAnimCurveNode",
                         {P("d", "Compound", "", ""), P("d|X", "Number", "", "A", {F64(9)}),
                          P("d|W", "Number", "", "A", {F64(4)})}});
  int64_t node = AddNode(b, "bone", "LimbNode");
  int64_t stack = AddStack(b, "Take 001");
  // Created before "base" but linked to the stack after it, so the layer order checked below
  // cannot come from creation order.
  int64_t top = AddObject(b, "AnimationLayer", "AnimLayer", "top", "",
                          {Properties70({P("Weight", "Number", "", "A", {F64(50)}),
                                         P("BlendMode", "enum", "", "", {I32(1)})})});
  int64_t base = AddLayer(b, stack, "base");
  Connect(b, top, stack);  // layers keep the order of their links
  int64_t translation = AddCurveNode(b, base, node, "Lcl Translation", {1, 2, 3});
  CurveSpec spec{.times = {0, kSecond}, .values = {0, 10}};
  AddCurve(b, translation, "d|Y", spec);
  // The bone has no such property, and the next curve node is given no target at all; both must
  // end up without a target.
  AddCurveNode(b, top, node, "No Such Property");
  AddCurveNode(b, top, 0, "");
  Scene scene = Load(b);

  ASSERT_EQ(scene.stacks.size(), 1u);
  const AnimStack& s = scene.stacks[0];
  ASSERT_EQ(s.layers.size(), 2u);
  // Goes from the stack to a layer index, and from the layer to its object index, where the name
  // is kept.
  EXPECT_EQ(ObjectName(scene, scene.layers[s.layers[0]].object), "base");
  const AnimLayer& baseLayer = scene.layers[s.layers[0]];
  const AnimLayer& topLayer = scene.layers[s.layers[1]];
  // This test gives no weight for "base", and it reads as 100.
  EXPECT_EQ(baseLayer.weight, 100);
  EXPECT_EQ(topLayer.weight, 50);
  EXPECT_EQ(topLayer.blendMode, 1);
  ASSERT_EQ(baseLayer.curveNodes.size(), 1u);

  const AnimCurveNode& curveNode = scene.curveNodes[baseLayer.curveNodes[0]];
  EXPECT_EQ(curveNode.target, ObjectNamed(scene, "bone", ObjectKind::Node));
  EXPECT_EQ(curveNode.targetProperty, "Lcl Translation");
  ASSERT_EQ(curveNode.channels.size(), 4u);  // its own three and the template's "d|W"
  // The node's own channels come first, in X, Y, Z order, followed by those found only in the
  // template.
  EXPECT_EQ(curveNode.channels[1].name, "d|Y");
  EXPECT_EQ(curveNode.channels[3].name, "d|W");
  EXPECT_EQ(curveNode.channels[3].value, 4);
  EXPECT_EQ(curveNode.channels[0].value, 1);
  EXPECT_EQ(curveNode.channels[2].value, 3);
  // Only "d|Y" was given a curve; a channel without one keeps a constant value and the index -1.
  EXPECT_EQ(curveNode.channels[0].curve, -1);
  ASSERT_GE(curveNode.channels[1].curve, 0);
  EXPECT_EQ(scene.curves[curveNode.channels[1].curve].curve.values, (std::vector<float>{0, 10}));

  for (int32_t index : topLayer.curveNodes) EXPECT_EQ(scene.curveNodes[index].target, -1);
}

// In the first row "C" wins through the take although "B" is active and "A" comes first. Each
// later row removes one reason for a choice, down to -1 when there is no stack.
TEST_P(Curves, TheEvaluatedStackIsTheFirstTakesThenTheActiveOneThenTheFirst) {
  struct Row {
    const char* what;
    std::vector<std::string> stacks;
    std::string take;
    std::string active;
    std::string expected;  // empty: no stack
  } rows[] = {
      {"named like take 0", {"A", "B", "C"}, "C", "B", "C"},
      {"active stack", {"A", "B", "C"}, "X", "B", "B"},
      {"first stack", {"A", "B"}, "X", "Y", "A"},
      {"no take, active", {"A", "B"}, "", "B", "B"},
      {"no stack", {}, "A", "A", ""},
  };
  for (const Row& row : rows) {
    SceneBuilder b;
    for (const std::string& stack : row.stacks) AddStack(b, stack);
    // An empty name in the row means that the scene gets no take at all, not a take with an empty
    // name.
    if (!row.take.empty()) AddTake(b, row.take, 0, kSecond);
    b.activeStack = row.active;
    Scene scene = Load(b);
    int32_t stack = EvaluationStack(scene);
    if (row.expected.empty()) {
      EXPECT_EQ(stack, -1) << row.what;
    } else {
      // Fatal, because the index is used on scene.stacks in the next check.
      ASSERT_GE(stack, 0) << row.what;
      EXPECT_EQ(ObjectName(scene, scene.stacks[stack].object), row.expected) << row.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, Curves, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
