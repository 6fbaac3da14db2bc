#include "writers/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "writers/number_format.h"

namespace fbxbake {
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

// "<dir>/.<name>.<16 hex digits>.tmp": hidden, beside the target so that the final rename stays
// within one file system.
std::string TemporaryPathFor(std::string_view target, std::uint64_t tag) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = target.substr(name_start, kMaxNameStem);
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(tag));
  std::string path(target.substr(0, name_start));
  path += '.';
  path += name;
  path += '.';
  path += hex;
  path += ".tmp";
  return path;
}

bool WriteAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

TextFile::TextFile() : buffer_(new char[kBufferSize]) {}

TextFile::~TextFile() { Discard(); }

bool TextFile::Open(std::string_view path) {
  target_path_ = path;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t seed =
      now ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ reinterpret_cast<std::uintptr_t>(this);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    seed = MixBits(seed);
    std::string candidate = TemporaryPathFor(path, seed);
    // 0666 before the umask, like any newly created file.
    const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      descriptor_ = descriptor;
      temporary_path_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  failed_ = true;
  return false;
}

void TextFile::AppendText(std::string_view text) {
  if (text.size() > kBufferSize - used_) {
    Flush();
    if (text.size() > kBufferSize) {
      if (!failed_ && !WriteAll(descriptor_, text.data(), text.size())) failed_ = true;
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
  Reserve(2);
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
}

bool TextFile::Finish() {
  Flush();
  // A flush to disk surfaces write errors that a file system reports late, before the rename
  // makes the content visible under the target's name.
  const bool written = !failed_ && descriptor_ >= 0 && ::fsync(descriptor_) == 0;
  const bool closed = descriptor_ >= 0 && ::close(descriptor_) == 0;
  descriptor_ = -1;
  failed_ = true;  // Whatever comes after Finish is dropped.
  if (!written || !closed || std::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
    Discard();
    return false;
  }
  temporary_path_.clear();
  return true;
}

void TextFile::Reserve(std::size_t count) {
  if (kBufferSize - used_ < count) Flush();
}

void TextFile::Flush() {
  if (!failed_ && used_ > 0 && !WriteAll(descriptor_, buffer_.get(), used_)) failed_ = true;
  used_ = 0;
}

void TextFile::Discard() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
  failed_ = true;
}

}  // namespace fbxbake
