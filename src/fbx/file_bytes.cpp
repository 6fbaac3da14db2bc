// The bytes of an input file: mapped read-only so that record values are views of the file, or
// read into memory when the file cannot be mapped.
#include <cstdio>

#include "fbx/detail/reader_state.h"

#if defined(_WIN32)
#define FBXBAKE_NO_MMAP 1
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fbxbake {
namespace {

// Pipes and special files are read whole; this bounds what /dev/zero or an endless pipe can
// make us allocate. Offsets of files below version 7500 are 32-bit anyway.
constexpr size_t kMaxUnmappedBytes = size_t{4} << 30;

#if !defined(FBXBAKE_NO_MMAP)
bool ReadAll(int fd, std::vector<uint8_t>& out) {
  out.clear();
  size_t used = 0;
  for (;;) {
    if (out.size() - used < 65536) {
      if (out.size() >= kMaxUnmappedBytes) return false;
      out.resize(out.size() + (out.size() < 65536 ? 65536 : out.size()));
    }
    ssize_t got = ::read(fd, out.data() + used, out.size() - used);
    if (got < 0) return false;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  out.resize(used);
  out.shrink_to_fit();
  return true;
}
#endif

}  // namespace

#if defined(FBXBAKE_NO_MMAP)

bool LoadFileBytes(const std::string& path, FbxReaderState& state) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t>& out = state.ownedBytes;
  uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    size_t got = std::fread(chunk, 1, sizeof chunk, file);
    if (out.size() + got > kMaxUnmappedBytes) {
      ok = false;
      break;
    }
    out.insert(out.end(), chunk, chunk + got);
    if (got < sizeof chunk) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  state.bytes = out;
  return ok;
}

FbxReaderState::~FbxReaderState() = default;

#else

bool LoadFileBytes(const std::string& path, FbxReaderState& state) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = false;
  if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) {
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
      size_t size = static_cast<size_t>(info.st_size);
      void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) {
        state.mapping = mapped;
        state.mappingSize = size;
        state.bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(mapped), size);
        ok = true;
      }
    }
    if (!ok && ReadAll(fd, state.ownedBytes)) {
      state.bytes = state.ownedBytes;
      ok = true;
    }
  }
  ::close(fd);
  return ok;
}

FbxReaderState::~FbxReaderState() {
  if (mapping) ::munmap(mapping, mappingSize);
}

#endif

}  // namespace fbxbake
