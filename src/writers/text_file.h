#pragma once

// The output stream of the text writers.
//
// A TextFile writes into a temporary file beside its target and, only when everything has been
// written, renames it over the target. A crash, a full disk or any other write error therefore
// never leaves a truncated output behind, and an existing target stays as it was until the new
// content is complete. Output goes through one large buffer; nothing is allocated per value.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fbxbake {

class TextFile {
 public:
  TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // Removes the temporary file when Finish was not called or did not succeed.
  ~TextFile();

  // Creates a fresh temporary file (a unique name, created exclusively, permissions as for any
  // new file) in the directory of `path`, which becomes the target. Returns false when it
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

  // Writes out what is buffered, closes the temporary file and renames it over the target.
  // Returns true only if the file was opened and every write, the flush to disk, the close and
  // the rename succeeded; otherwise the temporary file is removed, an existing target is left
  // untouched and false is returned. Whatever is appended afterwards is discarded.
  bool Finish();

 private:
  void Reserve(std::size_t count);
  void Flush();
  void Discard();

  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::intptr_t file_ = -1;  // an OutputFile (output_file.h)
  // Set once a write fails; everything after that is dropped and Finish reports failure.
  bool failed_ = false;
  std::string target_path_;
  std::string temporary_path_;
};

}  // namespace fbxbake
