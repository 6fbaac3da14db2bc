#pragma once

// The output stream of the text writers.
//
// A TextFile writes into a temporary file beside its target and, only when everything has been
// written, renames it over the target. A crash, a full disk or any other write error therefore
// never leaves a truncated output behind, and an existing target stays as it was until the new
// content is complete. Output goes through one large buffer; nothing is allocated per value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os/os.h"

namespace fbxbake::detail {

// Puts the finished file `from` in place under the name `to`, replacing what is there in one step:
// os/os.h's RenameOver, unless a test hands in one that fails or stops at a chosen file. False
// when it cannot, with the system's last error saying why.
using PlaceFile = std::function<bool(const std::string& from, const std::string& to)>;

class TextFile {
 public:
  TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // Removes the temporary file when Finish was not called or did not succeed.
  ~TextFile();

  // Creates the temporary file in the directory of `path`, which becomes the target: on Linux a
  // file without a name (a run killed while writing leaves nothing behind), elsewhere, or where
  // the file system has none, a fresh hidden name created exclusively, which Windows removes
  // however the run ends and a signal that ends a run removes elsewhere (os/os.h:
  // RememberTemporary); permissions as for any new file. Returns false when it
  // cannot be created, for example because the directory does not exist; the stream then
  // accepts and discards everything appended to it, so a writer can go through all of its work
  // unchanged. Call at most once.
  bool Open(std::string_view path);

  // Appends `text` as it stands.
  void AppendText(std::string_view text);
  // Appends `value` as FormatFloat spells it.
  void AppendFloat(float value);
  // Appends `value` in plain decimal.
  void AppendUnsigned(std::uint64_t value);
  // Appends `value` in plain decimal, with "-" when negative.
  void AppendSigned(std::int64_t value);
  // Appends one space.
  void AppendSpace();
  // Ends the line with CR LF, on every platform.
  void EndLine();

  // True once the file could not be opened or a write failed: what is appended is dropped, and a
  // writer may stop computing it.
  bool Failed() const { return failed_; }
  // Fails the file for `reason` (a writer that knows its content cannot fit).
  void Fail(std::string reason);
  // Why the file failed, in the system's words ("No space left on device"); empty while it has
  // not.
  const std::string& Problem() const { return problem_; }
  const std::string& TargetPath() const { return targetPath_; }

  // Writes out what is buffered and flushes the file to the disk, so that late write errors
  // surface here; the content stays under the temporary file until Commit. False when the file
  // failed.
  bool Complete();
  // Puts a completed file in place under its target's name in one step through `place` (an
  // existing target is replaced whole). False when the file was not completed, failed since, or
  // cannot be put in place; the temporary file is then removed and an existing target left
  // untouched. Whatever is appended afterwards is discarded.
  bool Commit(const PlaceFile& place = RenameOver);
  // Complete, then Commit.
  bool Finish();

  // Gives the file up: the temporary file is removed, the target left untouched, and whatever is
  // appended afterwards is discarded.
  void Discard();

 private:
  void Reserve(std::size_t count);
  void Flush();
  void FailWithSystemError();
  bool NameTemporary();

  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::intptr_t file_ = -1;  // an OutputFile (os/os.h)
  // Set once a write fails; everything after that is dropped and Finish reports failure.
  bool failed_ = false;
  bool unnamed_ = false;    // the temporary file has no name yet
  bool completed_ = false;  // Complete succeeded
  bool removedOnClose_ = false;  // the system removes the temporary file when it is closed
  int remembered_ = -1;          // the named temporary's ticket (os/os.h: RememberTemporary)
  std::string problem_;
  std::string targetPath_;
  std::string temporaryPath_;
};

// Held while the files of one output set are put in place, so that runs that put the same names
// in place at the same moment never leave a mixed set: all of one run's renames come before or
// after all of another's. It locks the folder of `targetPath` (os/os.h: LockFolder), and
// only for the renames: writing and flushing the files goes on outside it.
class CommitLock {
 public:
  explicit CommitLock(std::string_view targetPath);
  ~CommitLock();
  CommitLock(const CommitLock&) = delete;
  CommitLock& operator=(const CommitLock&) = delete;

 private:
  std::intptr_t lock_;  // an OutputFile (os/os.h)
};

}  // namespace fbxbake::detail
