// The output set: its files put in place together or not at all, whatever fails and whatever
// signal comes while they are put in place.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#endif

#include <filesystem>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/fbx_writer.h"
#include "support/temp_folder.h"
#include "support/texts.h"
#include "writers/writers.h"

namespace fbxbake::detail {
namespace {

namespace fs = std::filesystem;
using testing::kWriteErrorText;
using testing::ReadWholeFile;
using testing::TempFolder;

// Every entry of `folder` and what it holds: a file's bytes, a link's target, a folder's mark.
std::map<std::string, std::string> Snapshot(const TempFolder& folder) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : folder.Entries()) {
    const fs::path path = folder.Path() / testing::PathFromUtf8(name);
    if (fs::is_symlink(path)) {
      entries[name] = "link to " + fs::read_symlink(path).string();
    } else if (fs::is_directory(path)) {
      entries[name] = "folder";
    } else {
      entries[name] = ReadWholeFile(folder.PathOf(name)).value_or("unreadable");
    }
  }
  return entries;
}

// The system's last error as a failed system call leaves it, for a step that fails on purpose.
void SetSystemError() {
#if defined(_WIN32)
  SetLastError(ERROR_WRITE_FAULT);
#else
  errno = EIO;
#endif
}

// A place step that fails at call `failAt` (counted from 0) and puts the others in place.
PlaceFile FailingAt(int failAt) {
  auto calls = std::make_shared<int>(0);
  return [calls, failAt](const std::string& from, const std::string& to) {
    if ((*calls)++ == failAt) {
      SetSystemError();
      return false;
    }
    return RenameOver(from, to);
  };
}

const std::vector<std::string> kNames = {"walk.smo", "walk.amo", "walk.oaf"};

// The set's paths in `folder`.
std::vector<std::string> PathsIn(const TempFolder& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : kNames) paths.push_back(folder.PathOf(name));
  return paths;
}

// Writes "`text` NAME" into each file of `set` and completes them; the file `failed` (when not
// -1) fails instead, as a write refused by the system does.
void WriteSet(OutputSet& set, const std::string& text, Diagnostics& diagnostics, int failed = -1) {
  for (size_t file = 0; file < set.FileCount(); ++file) {
    set.Open(file);
    set.File(file).AppendText(text + " " + kNames[file]);
    set.File(file).EndLine();
    if (static_cast<int>(file) == failed) set.File(file).Fail("File too large");
    set.Complete(file, diagnostics);
  }
}

// Each file "older NAME", where `older` says which exist.
void PutOlderFiles(const TempFolder& folder, const std::vector<bool>& older) {
  for (size_t file = 0; file < kNames.size(); ++file) {
    if (older[file]) {
      ASSERT_TRUE(testing::WriteFile(folder.PathOf(kNames[file]), "older " + kNames[file]));
    }
  }
}

TEST(OutputSet, PutsTheWholeSetInPlaceAndLeavesNothingBeside) {
  TempFolder folder("output_set");
  PutOlderFiles(folder, {true, false, true});
  OutputSet set(PathsIn(folder));
  Diagnostics diagnostics;
  WriteSet(set, "newer", diagnostics);
  ASSERT_TRUE(set.Commit(diagnostics));
  const std::map<std::string, std::string> expected = {{"walk.smo", "newer walk.smo\r\n"},
                                                       {"walk.amo", "newer walk.amo\r\n"},
                                                       {"walk.oaf", "newer walk.oaf\r\n"}};
  EXPECT_EQ(Snapshot(folder), expected);
  EXPECT_TRUE(diagnostics.sent.empty());
}

// However the commit fails, at whichever file, the folder holds what it held before, byte for
// byte: the older files (some, all or none of them) and nothing beside them.
TEST(OutputSet, ASetThatFailsAnywhereLeavesTheOlderSetAsItWas) {
  struct Row {
    const char* what;
    std::vector<bool> older;
    int failedFile;  // a file whose writer failed: nothing is put in place
    int failAt;      // the rename that fails (-1: none)
  };
  const std::vector<Row> rows = {
      {"the animation file fails to be written", {true, true, true}, 2, -1},
      {"the first file fails to be written", {true, true, true}, 0, -1},
      {"the first rename fails", {true, true, true}, -1, 0},
      {"the second rename fails", {true, true, true}, -1, 1},
      {"the third rename fails", {true, true, true}, -1, 2},
      {"the third rename fails, no older set", {false, false, false}, -1, 2},
      {"the third rename fails, an older animation file alone", {false, false, true}, -1, 2},
      {"the second rename fails, older mesh files alone", {true, true, false}, -1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempFolder folder("output_set");
    PutOlderFiles(folder, row.older);
    const std::map<std::string, std::string> before = Snapshot(folder);
    OutputSet set(PathsIn(folder));
    std::vector<std::string> notes;
    Diagnostics diagnostics;
    diagnostics.note = [&notes](std::string_view note, WarningCode) { notes.emplace_back(note); };
    WriteSet(set, "newer", diagnostics, row.failedFile);
    EXPECT_FALSE(set.Commit(diagnostics, FailingAt(row.failAt)));
    EXPECT_EQ(Snapshot(folder), before);
    // The failed file is named, once.
    EXPECT_EQ(diagnostics.sent, std::vector<std::string_view>{kWriteErrorText});
    const int failed = row.failedFile >= 0 ? row.failedFile : row.failAt;
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind("cannot write " + folder.PathOf(kNames[failed]) + ": ", 0), 0u)
        << notes[0];
  }
}

// A folder in the place of one file keeps the set out; the folder and the older files stay.
TEST(OutputSet, AFolderInTheWayKeepsTheOlderSet) {
  TempFolder folder("output_set");
  PutOlderFiles(folder, {true, false, true});
  fs::create_directory(folder.Path() / "walk.amo");
  const std::map<std::string, std::string> before = Snapshot(folder);
  OutputSet set(PathsIn(folder));
  Diagnostics diagnostics;
  WriteSet(set, "newer", diagnostics);
  EXPECT_FALSE(set.Commit(diagnostics));
  EXPECT_EQ(Snapshot(folder), before);
}

#if !defined(_WIN32)

// A link in the place of an older file is put back as the link it was, and what it leads to is
// never touched.
TEST(OutputSet, AnOlderLinkIsPutBackAsItself) {
  TempFolder folder("output_set");
  TempFolder elsewhere("output_set_elsewhere");
  ASSERT_TRUE(testing::WriteFile(elsewhere.PathOf("kept.amo"), "kept"));
  PutOlderFiles(folder, {true, false, true});
  fs::create_symlink(elsewhere.Path() / "kept.amo", folder.Path() / "walk.amo");
  const std::map<std::string, std::string> before = Snapshot(folder);
  // Failing after the link was replaced, then succeeding.
  for (const int failAt : {2, -1}) {
    SCOPED_TRACE(failAt);
    OutputSet set(PathsIn(folder));
    Diagnostics diagnostics;
    WriteSet(set, "newer", diagnostics);
    EXPECT_EQ(set.Commit(diagnostics, FailingAt(failAt)), failAt < 0);
    if (failAt >= 0) {
      EXPECT_EQ(Snapshot(folder), before);
    }
    EXPECT_EQ(ReadWholeFile(elsewhere.PathOf("kept.amo")), "kept");
  }
  // The entry itself was replaced, not what it led to.
  EXPECT_FALSE(fs::is_symlink(folder.Path() / "walk.amo"));
  EXPECT_EQ(folder.Entries(), (std::set<std::string>{"walk.smo", "walk.amo", "walk.oaf"}));
}

// A child that puts a set in place and is sent `signal` from outside at the second rename, while
// a thread of its own that holds nothing could take it: the signal ends the child once the set is
// whole, new, or old again when the third rename fails.
TEST(OutputSet, ASignalInsideTheCommitEndsTheRunOnceTheSetIsWhole) {
  struct Row {
    int signal;
    bool thirdFails;
  };
  const std::vector<Row> rows = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false},
                                 {SIGPIPE, false}, {SIGTERM, true}, {SIGINT, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "signal " << row.signal << ", third fails "
                                      << row.thirdFails);
    TempFolder folder("output_set_signal");
    PutOlderFiles(folder, {true, true, true});
    const std::map<std::string, std::string> older = Snapshot(folder);
    int reached[2], resume[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PrepareProcess();
      std::thread idle([] {
        for (;;) ::pause();
      });
      idle.detach();
      OutputSet set(PathsIn(folder));
      Diagnostics diagnostics;
      WriteSet(set, "newer", diagnostics);
      int calls = 0;
      const PlaceFile place = [&](const std::string& from, const std::string& to) {
        ++calls;
        if (calls == 2) {
          char mark = 'r';
          if (::write(reached[1], &mark, 1) != 1 || ::read(resume[0], &mark, 1) != 1) ::_exit(3);
        }
        if (calls == 3 && row.thirdFails) return false;
        return RenameOver(from, to);
      };
      const bool committed = set.Commit(diagnostics, place);
      // Reached only when the signal was lost.
      ::_exit(committed ? 4 : 5);
    }
    char mark = 0;
    ASSERT_EQ(::read(reached[0], &mark, 1), 1);
    ::kill(child, row.signal);
    // Time for the signal to reach the child's other thread, which is where it would end a child
    // that held it on the committing thread alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::write(resume[1], &mark, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const int end : {reached[0], reached[1], resume[0], resume[1]}) ::close(end);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), row.signal);
    if (row.thirdFails) {
      EXPECT_EQ(Snapshot(folder), older);
    } else {
      const std::map<std::string, std::string> newer = {{"walk.smo", "newer walk.smo\r\n"},
                                                        {"walk.amo", "newer walk.amo\r\n"},
                                                        {"walk.oaf", "newer walk.oaf\r\n"}};
      EXPECT_EQ(Snapshot(folder), newer);
    }
  }
}

// Where a temporary file must have a name while it is written (a file system without unnamed
// files), a signal that ends the run removes it first; a file forgotten is left.
TEST(OutputSet, ASignalThatEndsTheRunRemovesItsNamedTemporaries) {
  TempFolder folder("output_set_signal");
  const std::string remembered = folder.PathOf(".walk.smo.0123456789abcdef.tmp");
  const std::string forgotten = folder.PathOf(".walk.amo.0123456789abcdef.tmp");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PrepareProcess();
    if (!testing::WriteFile(remembered, "half") || !testing::WriteFile(forgotten, "put in place")) {
      ::_exit(3);
    }
    RememberTemporary(remembered);
    ForgetTemporary(RememberTemporary(forgotten));
    ::raise(SIGTERM);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(folder.Entries(), std::set<std::string>{".walk.amo.0123456789abcdef.tmp"});
}

#endif

}  // namespace
}  // namespace fbxbake::detail
