// The reader's file layer: the bytes of an input file, mapped read-only so that record values are
// views of the file, or read into memory when the file cannot be mapped; and what a path names.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fbx/detail/reader_state.h"
#include "fbx/native_path.h"

#if defined(_WIN32)
#include <windows.h>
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

// Reads until the end through `read(buffer, size)`, which returns the bytes read, 0 at the end or
// a negative number on an error. False on an error or past kMaxUnmappedBytes.
template <class ReadChunk>
bool ReadAll(ReadChunk read, std::vector<uint8_t>& out) {
  out.clear();
  size_t used = 0;
  for (;;) {
    if (out.size() - used < 65536) {
      if (out.size() >= kMaxUnmappedBytes) return false;
      out.resize(out.size() + (out.size() < 65536 ? 65536 : out.size()));
    }
    const long long got = read(out.data() + used, out.size() - used);
    if (got < 0) return false;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  out.resize(used);
  out.shrink_to_fit();
  return true;
}

}  // namespace

std::string FolderOf(std::string_view path) {
  const size_t last = path.find_last_of(kPathSeparators);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

#if defined(_WIN32)

namespace {

// Below this many UTF-16 units every Windows call takes a path as it is (a folder's path must
// leave room for an 8.3 name within MAX_PATH).
constexpr size_t kClassicPathLimit = MAX_PATH - 12;

// The read-only mapping of a disk file, or nullptr (empty files cannot be mapped).
const void* MapWholeFile(HANDLE file, size_t& size) {
  LARGE_INTEGER length{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length) ||
      length.QuadPart <= 0 || static_cast<unsigned long long>(length.QuadPart) > SIZE_MAX) {
    return nullptr;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);  // the view keeps the mapping alive
  size = static_cast<size_t>(length.QuadPart);
  return view;
}

}  // namespace

std::wstring NativePath(std::string_view path) {
  if (path.empty() || path.size() > static_cast<size_t>(INT_MAX)) return {};
  const int bytes = static_cast<int>(path.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, wide.data(), units);
  // A zero unit would end the name early: another file than the one named.
  if (wide.find(L'\0') != std::wstring::npos) return {};
  if (wide.size() < kClassicPathLimit || wide.starts_with(L"\\\\?\\") ||
      wide.starts_with(L"\\\\.\\")) {
    return wide;
  }
  // Longer paths work only whole and in the "\\?\" form, which Windows takes without normalising.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr));
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

PathKind KindOfPath(const std::string& path) {
  const std::wstring native = NativePath(path);
  const DWORD attributes = native.empty() ? INVALID_FILE_ATTRIBUTES
                                          : GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return PathKind::Other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  return PathKind::RegularFile;
}

bool LoadFileBytes(const std::string& path, FbxReaderState& state) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return false;
  // Others may go on reading, writing or renaming the file, as on Linux. A folder does not open.
  HANDLE file = CreateFileW(native.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  size_t size = 0;
  bool ok = false;
  if (const void* view = MapWholeFile(file, size)) {
    state.mapping = const_cast<void*>(view);
    state.mappingSize = size;
    state.bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(view), size);
    ok = true;
  } else {
    auto read = [file](uint8_t* buffer, size_t room) -> long long {
      DWORD got = 0;
      const DWORD ask = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
      if (!ReadFile(file, buffer, ask, &got, nullptr)) {
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe's writer has finished
      }
      return got;
    };
    if (ReadAll(read, state.ownedBytes)) {
      state.bytes = state.ownedBytes;
      ok = true;
    }
  }
  CloseHandle(file);
  return ok;
}

FbxReaderState::~FbxReaderState() {
  if (mapping) UnmapViewOfFile(mapping);
}

#else

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
  return PathKind::Other;
}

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
    auto read = [fd](uint8_t* buffer, size_t room) -> long long { return ::read(fd, buffer, room); };
    if (!ok && ReadAll(read, state.ownedBytes)) {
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
