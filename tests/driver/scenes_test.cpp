// The whole-scene options on the command line together with the takes, an output folder and
// several jobs: every take's frame file is the one that baking that take alone with the same
// layout gives, the rigid prop's matrices are in each of them, and the manifest lists every take.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver/driver_test_helpers.h"
#include "support/take_scenes.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecond = kTimeUnitsPerSecond;

// A take that starts late, one whose name no file system takes, one outside ASCII.
const TakeMotion kTakes[] = {
    {"Walk", 0, kSecond, 90}, {"a/b:c", kSecond / 2, kSecond, 45}, {"歩く", 0, kSecond / 3, 30}};
const char* const kTakeFiles[] = {"@Walk.oaf", "@a_b_c.oaf", "@歩く.oaf"};

const MeshSpec kProp = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}};

// The skinned triangle of the takes and a prop without a skin, away from the origin.
std::string SevenBinary() {
  SceneBuilder b = TakesScene(kTakes);
  AddMesh(b, AddNode(b, "Prop", "Mesh", {PNumbers("Lcl Translation", {1, 2, 3})}), kProp, "PropShape");
  const std::vector<uint8_t> bytes = WriteBinaryScene(b);
  return std::string(bytes.begin(), bytes.end());
}

std::string SixAscii() {
  SceneBuilder6 b = TakesScene6(kTakes);
  AddMesh(b, AddNode(b, "Prop", "Mesh", {Property60Numbers("Lcl Translation", {1, 2, 3})}), kProp);
  return WriteAsciiScene(b);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

TEST(WholeScenes, TheLayoutAndTheManifestGoWithEveryTakeThroughAnOutputFolderAndJobs) {
  const struct {
    std::vector<std::string> options;
    bool rigid;
    bool manifest;
    // The prop's matrix at frame 0: its node's place, or, placed already, the identity.
    const char* propAtFrame0;
  } cases[] = {
      {{"--place"}, false, false, ""},
      {{"--rigid", "--fps", "30"}, true, false, "1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1"},
      {{"--place", "--rigid", "--manifest", "--from-start"}, true, true,
       "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
  };
  TempFolder folder("scenes_takes");
  fs::create_directory(folder.Path() / "in");
  const std::string inputs = folder.PathOf("in");
  const std::vector<std::string> bases = {"seven", "six"};
  ASSERT_TRUE(WriteFile(folder.PathOf("in/seven.fbx"), SevenBinary()));
  ASSERT_TRUE(WriteFile(folder.PathOf("in/six.fbx"), SixAscii()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
    const std::string out = folder.PathOf("out" + std::to_string(&c - cases));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-q", "--all-takes", "-j", "2", "-o", out, inputs});
    const RunResult all = RunInProcess(arguments);
    ASSERT_EQ(all.status, 0) << all.diagnostics;

    std::set<std::string> expected;
    for (const std::string& base : bases) {
      expected.insert({base + ".smo", base + ".amo"});
      if (c.manifest) expected.insert(base + ".json");
      for (const char* file : kTakeFiles) expected.insert(base + file);
    }
    std::set<std::string> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(PathFromUtf8(out))) {
      written.insert(Utf8Of(entry.path().filename()));
    }
    EXPECT_EQ(written, expected);

    for (const std::string& base : bases) {
      SCOPED_TRACE(base);
      const std::string set = out + "/" + base;
      for (size_t t = 0; t < std::size(kTakes); ++t) {
        SCOPED_TRACE(kTakes[t].name);
        TempFolder alone("scenes_take");
        const std::string one = alone.PathOf("one.fbx");
        fs::copy_file(PathFromUtf8(folder.PathOf("in/" + base + ".fbx")), PathFromUtf8(one));
        std::vector<std::string> named = c.options;
        named.insert(named.end(), {"-q", "--take", kTakes[t].name, one});
        ASSERT_EQ(RunInProcess(named).status, 0);
        const std::optional<std::string> oaf = ReadWholeFile(set + kTakeFiles[t]);
        ASSERT_TRUE(oaf.has_value());
        EXPECT_EQ(oaf, ReadWholeFile(alone.PathOf("one.oaf")));
        EXPECT_EQ(ReadWholeFile(set + ".smo"), ReadWholeFile(alone.PathOf("one.smo")));
        EXPECT_EQ(ReadWholeFile(set + ".amo"), ReadWholeFile(alone.PathOf("one.amo")));
        // Each frame holds the bone's matrix, and with --rigid the prop's after it.
        const std::vector<std::string> lines = LinesOf(*oaf);
        ASSERT_GE(lines.size(), 2u);
        const size_t perFrame = c.rigid ? 2 : 1;
        EXPECT_EQ(lines.size() - 2, std::stoul(lines[0]) * perFrame);
        if (c.rigid && lines.size() > 3) {
          EXPECT_EQ(lines[3], c.propAtFrame0);
        }
      }
      if (!c.manifest) continue;
      const std::string manifest = ReadWholeFile(set + ".json").value_or("");
      for (const std::string& fact :
           {std::string("\"allTakes\": true"), std::string("\"fromStart\": true"),
            std::string("\"name\": \"a/b:c\""), "\"file\": \"" + base + "@a_b_c.oaf\"",
            "\"file\": \"" + base + "@歩く.oaf\"", std::string("\"skin\": \"rigid\"")}) {
        EXPECT_NE(manifest.find(fact), std::string::npos) << fact << " in\n" << manifest;
      }
    }
  }
}

}  // namespace
}  // namespace fbxbake::detail::testing
