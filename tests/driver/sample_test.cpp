// The shipped sample: make_sample reproduces it byte for byte, and it converts cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/driver_test_helpers.h"

namespace fbxbake::detail::testing {
namespace {

namespace fs = std::filesystem;

// Runs the two built programs, each in a temporary folder, and holds their results against the
// sample in the source tree. The first test makes the sample anew and compares the bytes; the
// second converts a copy, so that its outputs land beside the copy, then checks the messages and
// the counts in the files.
const std::string kSample = std::string(FBXBAKE_SOURCE_DIR) + "/samples/character.fbx";

TEST(SampleTest, MakeSampleWritesTheCommittedSample) {
  TempFolder folder("sample_test");
  const RunResult run = RunProgram(MAKE_SAMPLE_EXECUTABLE, {"character.fbx"}, folder.Path());
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const auto made = ReadWholeFile(folder.PathOf("character.fbx"));
  const auto committed = ReadWholeFile(kSample);
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE(committed.has_value()) << kSample;
  // Compared inside EXPECT_TRUE, so a mismatch prints this advice and not the contents of two
  // whole files.
  EXPECT_TRUE(*made == *committed) << "run make_sample samples/character.fbx and commit the result";
}

TEST(SampleTest, TheSampleConvertsWithoutDiagnostics) {
  TempFolder folder("sample_test");
  fs::copy_file(kSample, folder.PathOf("character.fbx"));
  const RunResult run = RunProgram(FBXBAKE_EXECUTABLE, {"character.fbx"}, folder.Path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Reported(run.diagnostics), "");
  EXPECT_EQ(run.output, std::string(kCompletedText) + "\n");
  // One mesh of 144 triangles; 90 frames of five bones, as its summary says.
  EXPECT_NE(run.diagnostics.find("fbxbake: character.fbx: 1 mesh, "), std::string::npos);
  EXPECT_NE(run.diagnostics.find(" vertices, 144 triangles, 5 bones, 90 frames ("),
            std::string::npos)
      << run.diagnostics;
  const std::string skinned = ReadWholeFile(folder.PathOf("character.amo")).value_or("");
  EXPECT_EQ(skinned.substr(0, 3), "1\r\n");
  // 144 triangles of 3 corners each give the count 432, on a line of its own.
  EXPECT_NE(skinned.find("\r\n432\r\n"), std::string::npos);
  const std::string animation = ReadWholeFile(folder.PathOf("character.oaf")).value_or("");
  EXPECT_EQ(animation.substr(0, 7), "90\r\n5\r\n");
  // Two count lines, then one line for each bone of each frame: 2 + 90 * 5 = 452 line ends.
  EXPECT_EQ(CountOf(animation, "\r\n"), 2 + 90 * 5);
}

}  // namespace
}  // namespace fbxbake::detail::testing
