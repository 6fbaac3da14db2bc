/*
 * Runs TextFile against a real temporary folder and checks what is left on disk. A test opens a
 * target, appends values and calls Finish, then compares the folder's entries and the target's
 * bytes with what it expects. The content must appear under the target's name only once Finish
 * succeeds. When opening, writing or replacing fails, or Finish is not called, the older target
 * must stay as it was with no temporary beside it.
 */
#include "writers/text_file.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/fbx_writer.h"
#include "support/temp_folder.h"

namespace fbxbake::detail {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::TempFolder;

// GoogleTest builds a new fixture for each test, so the folder starts empty and Entries() can be
// compared as an exact set.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.Made()); }

  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

  std::set<std::string> Entries() const { return folder_.Entries(); }

  // A failed ASSERT here returns from Put only: the test is marked failed but its body runs on.
  void Put(const std::string& name, const std::string& content) const {
    ASSERT_TRUE(testing::WriteFile(PathOf(name), content));
  }

  // An unreadable file also gives "", so a check for absence has to go through Entries().
  std::string Get(const std::string& name) const {
    return ReadWholeFile(PathOf(name)).value_or("");
  }

  TempFolder folder_{"text_file_test"};
};

TEST_F(TextFileTest, WritesValuesAndCrLfLineEnds) {
  TextFile file;
  ASSERT_TRUE(file.Open(PathOf("out.smo")));
  file.AppendUnsigned(3);
  file.EndLine();
  file.AppendFloat(0.33333334f);
  file.AppendSpace();
  // The sixth digit rounds the fifth up, 1.2345|6 to 1.2346, and an exponent of 5 or more switches
  // to scientific form.
  file.AppendFloat(123456.0f);
  file.AppendSpace();
  file.AppendFloat(-0.00001f);
  file.EndLine();
  file.AppendSigned(-7);
  file.AppendSpace();
  file.AppendText("x");
  file.EndLine();
  file.EndLine();
  // Nothing is visible under the target's name before the file is finished.
  EXPECT_EQ(Entries().count("out.smo"), 0u);
  ASSERT_TRUE(file.Finish());

  EXPECT_EQ(Get("out.smo"), "3\r\n0.33333 1.2346e+005 -1e-005\r\n-7 x\r\n\r\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"out.smo"});
#if !defined(_WIN32)
  struct stat status {};
  ASSERT_EQ(::stat(PathOf("out.smo").c_str(), &status), 0);
  // umask can only be read by setting it, so the old mask is put back at once. With a mask of 022
  // the file must have mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
#endif
}

TEST_F(TextFileTest, KeepsContentThatOverrunsTheBuffer) {
  std::ostringstream expected;
  TextFile file;
  ASSERT_TRUE(file.Open(PathOf("big.oaf")));
  // These lines come to 2,288,890 bytes, so the buffer has to be emptied many times on the way.
  for (std::uint32_t i = 0; i < 200'000; ++i) {
    file.AppendUnsigned(i);
    file.AppendSpace();
    file.AppendFloat(1.5f);
    file.EndLine();
    expected << i << " 1.5\r\n";
  }
  const std::string block(1 << 20, 'z');  // larger than the buffer: written past it
  file.AppendText(block);
  file.AppendText("!");
  expected << block << "!";
  ASSERT_TRUE(file.Finish());
  EXPECT_EQ(Get("big.oaf"), expected.str());
}

TEST_F(TextFileTest, ReplacesAnExistingTargetCompletely) {
  // Longer than the three new bytes, so any tail left from the old content would show.
  Put("out.amo", std::string(10'000, 'o'));
  TextFile file;
  ASSERT_TRUE(file.Open(PathOf("out.amo")));
  file.AppendUnsigned(0);
  file.EndLine();
  ASSERT_TRUE(file.Finish());
  EXPECT_EQ(Get("out.amo"), "0\r\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"out.amo"});
}

TEST_F(TextFileTest, DiscardsEverythingWhenTheDirectoryIsMissing) {
  TextFile file;
  EXPECT_FALSE(file.Open(PathOf("missing/out.smo")));
  // The writer goes on as if nothing had happened.
  for (int i = 0; i < 100'000; ++i) {
    file.AppendFloat(2.5f);
    file.EndLine();
  }
  EXPECT_FALSE(file.Finish());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(TextFileTest, LeavesNothingAndTheOldTargetWhenNotFinished) {
  {
    TextFile file;
    ASSERT_TRUE(file.Open(PathOf("new.smo")));
    file.AppendText("half");
  }
  EXPECT_TRUE(Entries().empty());

  Put("old.smo", "previous run\r\n");
  {
    TextFile file;
    ASSERT_TRUE(file.Open(PathOf("old.smo")));
    // More than the buffer holds, so the file is abandoned after data has already been written
    // out.
    file.AppendText(std::string(1 << 20, 'h'));
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"old.smo"});
  EXPECT_EQ(Get("old.smo"), "previous run\r\n");
}

#if !defined(_WIN32)
// A file size limit makes writes fail the way a full disk does.
TEST_F(TextFileTest, KeepsTheOldTargetWhenAWriteFails) {
  Put("old.oaf", "previous run\r\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ would end the process; ignored, it lets the write return an error instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges.
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

  TextFile file;
  // Results are kept and checked after the limit is restored, since an ASSERT returning early
  // would leave the limit on later tests.
  const bool opened = file.Open(PathOf("old.oaf"));
  file.AppendText(std::string(1 << 20, 'n'));
  file.EndLine();
  const bool finished = file.Finish();

  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(finished);
  EXPECT_EQ(Entries(), std::set<std::string>{"old.oaf"});
  EXPECT_EQ(Get("old.oaf"), "previous run\r\n");
}
#else
// A program that holds the target open without sharing it (an editor, a viewer) keeps Windows
// from replacing it: the old file stays and the temporary goes.
TEST_F(TextFileTest, KeepsATargetThatAnotherProgramHoldsOpen) {
  Put("held.amo", "previous run\r\n");
  const std::wstring target = testing::PathFromUtf8(PathOf("held.amo")).wstring();
  // A share mode of 0 refuses other opens, including the delete access a replacement needs.
  HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TextFile file;
  ASSERT_TRUE(file.Open(PathOf("held.amo")));
  file.AppendUnsigned(1);
  file.EndLine();
  const bool finished = file.Finish();
  // Closed before the checks, because Get could not open the file while it is held.
  CloseHandle(held);
  EXPECT_FALSE(finished);
  EXPECT_EQ(Entries(), std::set<std::string>{"held.amo"});
  EXPECT_EQ(Get("held.amo"), "previous run\r\n");
}
#endif

TEST_F(TextFileTest, KeepsATargetThatCannotBeReplaced) {
  fs::create_directory(folder_.Path() / "taken.smo");
  Put("taken.smo/inside", "kept");
  TextFile file;
  // Opening succeeds although a folder has the name; the conflict only surfaces when Finish tries
  // to replace it.
  ASSERT_TRUE(file.Open(PathOf("taken.smo")));
  file.AppendUnsigned(1);
  file.EndLine();
  EXPECT_FALSE(file.Finish());
  EXPECT_EQ(Entries(), std::set<std::string>{"taken.smo"});
  EXPECT_EQ(Get("taken.smo/inside"), "kept");
}

}  // namespace
}  // namespace fbxbake::detail
