#include "writers/text_file.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "writers/detail/hidden_name.h"
#include "writers/number_format.h"

namespace fbxbake::detail {
namespace {

// Large enough that the writers' many short values cost one system call per quarter megabyte.
constexpr std::size_t kBufferSize = 256 * 1024;
// The temporary name keeps at most this much of the target's name, so that it stays within the
// file system's name limit however long the target's name is.
constexpr std::size_t kMaxNameStem = 200;
constexpr int kNameAttempts = 64;

std::uint64_t MixBits(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::string HiddenNameBeside(std::string_view target, std::uint64_t tag) {
  const std::size_t separator = target.find_last_of(kPathSeparators);
  const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  std::string_view name = target.substr(nameStart);
  if (name.size() > kMaxNameStem) {
    // Cut before a character, never inside one: Windows takes UTF-8 names only whole.
    std::size_t cut = kMaxNameStem;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(tag));
  std::string path(target.substr(0, nameStart));
  path += '.';
  path += name;
  path += '.';
  path += hex;
  path += ".tmp";
  return path;
}

std::uint64_t HiddenNameTag(const void* owner, std::uint64_t attempt) {
  // The clock tells apart owners at one address in turn, the process tag runs side by side.
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return MixBits(now ^ (ProcessTag() << 32) ^ reinterpret_cast<std::uintptr_t>(owner) ^
                 MixBits(attempt));
}

TextFile::TextFile() : buffer_(new char[kBufferSize]) {}

TextFile::~TextFile() { Discard(); }

bool TextFile::Open(std::string_view path) {
  targetPath_ = path;
  if (CreateUnnamedFile(FolderOf(path), file_)) {
    unnamed_ = true;
    return true;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = HiddenNameBeside(path, HiddenNameTag(this, attempt));
    const Created created = CreateNewFile(candidate, file_);
    if (created == Created::Yes) {
      temporaryPath_ = std::move(candidate);
      // A name that the system does not remove by itself is removed by a signal that ends the
      // run before it is put in place.
      removedOnClose_ = RemoveOnClose(file_);
      if (!removedOnClose_) remembered_ = RememberTemporary(temporaryPath_);
      return true;
    }
    if (created == Created::Failed) break;
  }
  FailWithSystemError();
  return false;
}

void TextFile::Fail(std::string reason) {
  if (!failed_) problem_ = std::move(reason);
  failed_ = true;
}

void TextFile::FailWithSystemError() { Fail(LastSystemError()); }

void TextFile::AppendText(std::string_view text) {
  if (text.size() > kBufferSize - used_) {
    Flush();
    if (text.size() > kBufferSize) {
      if (!failed_ && !WriteToFile(file_, text.data(), text.size())) FailWithSystemError();
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void TextFile::AppendFloat(float value) {
  Reserve(kMaxFloatChars);
  used_ += FormatFloat(value, buffer_.get() + used_);
}

void TextFile::AppendUnsigned(std::uint64_t value) {
  Reserve(kMaxIntegerChars);
  used_ += FormatUnsigned(value, buffer_.get() + used_);
}

void TextFile::AppendSigned(std::int64_t value) {
  Reserve(kMaxIntegerChars);
  used_ += FormatSigned(value, buffer_.get() + used_);
}

void TextFile::AppendSpace() {
  Reserve(1);
  buffer_[used_++] = ' ';
}

void TextFile::EndLine() {
  Reserve(kLineEndChars);
  used_ += FormatLineEnd(buffer_.get() + used_);
}

bool TextFile::Complete() {
  Flush();
  // The flush to disk surfaces write errors that a file system reports late, before the rename
  // makes the content visible under the target's name.
  if (!failed_ && !FlushToDisk(file_)) FailWithSystemError();
  completed_ = !failed_;
  return completed_;
}

bool TextFile::Commit(const PlaceFile& place) {
  if (!completed_ || failed_) {
    Discard();
    return false;
  }
  completed_ = false;
  if (unnamed_ && !NameTemporary()) {
    FailWithSystemError();
    Discard();
    return false;
  }
  const bool kept = !removedOnClose_ || KeepOnClose(file_);
  const bool closed = kept && CloseFile(file_);
  if (kept) file_ = kNoOutputFile;
  if (!closed || !place(temporaryPath_, targetPath_)) {
    FailWithSystemError();
    Discard();
    return false;
  }
  ForgetTemporary(remembered_);
  remembered_ = -1;
  temporaryPath_.clear();
  failed_ = true;  // Whatever comes after Commit is dropped.
  return true;
}

bool TextFile::NameTemporary() {
  // A name beside the target for the moment between the link and the rename: linking cannot
  // replace an existing target, renaming can.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate =
        HiddenNameBeside(targetPath_, HiddenNameTag(this, attempt));
    if (NameUnnamedFile(file_, candidate)) {
      temporaryPath_ = std::move(candidate);
      return true;
    }
  }
  return false;
}

bool TextFile::Finish() {
  Complete();
  return Commit();
}

void TextFile::Reserve(std::size_t count) {
  if (kBufferSize - used_ < count) Flush();
}

void TextFile::Flush() {
  if (!failed_ && used_ > 0 && !WriteToFile(file_, buffer_.get(), used_)) FailWithSystemError();
  used_ = 0;
}

void TextFile::Discard() {
  if (file_ != kNoOutputFile) CloseQuietly(file_);
  file_ = kNoOutputFile;
  if (!temporaryPath_.empty()) RemoveFile(temporaryPath_);
  ForgetTemporary(remembered_);
  remembered_ = -1;
  temporaryPath_.clear();
  failed_ = true;
}

CommitLock::CommitLock(std::string_view targetPath) : lock_(LockFolder(FolderOf(targetPath))) {}

CommitLock::~CommitLock() {
  if (lock_ != kNoOutputFile) UnlockFolder(lock_);
}

}  // namespace fbxbake::detail
