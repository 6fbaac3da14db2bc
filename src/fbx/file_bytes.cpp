// The reader's file layer: the bytes of an input file, read whole into memory; what a path names.
//
// The file is read, not mapped: a mapping of a file that another program shortens faults on the
// lost pages (SIGBUS on Linux), and its bytes could change between a check and the read it
// guards. A copy costs one pass over the bytes and about the memory of the mapping's pages, which
// every load touches anyway.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "fbx/detail/reader_state.h"
#include "fbx/native_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fbxbake {
namespace {

// Reads at most this much per call, which every system takes whole.
constexpr size_t kReadChunk = size_t{1} << 30;

bool Refuse(FbxError& error, std::string message) {
  error = {FbxStatus::Unreadable, std::move(message)};
  return false;
}

bool RefuseOpen(FbxError& error, const std::string& path, std::string_view reason) {
  return Refuse(error, "Unable to open file " + path + ": " + std::string(reason));
}

// What is read of a file of `size` bytes: all of it, or its first `readLimit` bytes.
uint64_t BytesToRead(uint64_t size, uint64_t readLimit, FbxReaderState& state) {
  state.partial = size > readLimit;
  return state.partial ? readLimit : size;
}

// Takes room for `size` bytes from the budget and the heap, or says why not.
bool AllocateBytes(const std::string& path, uint64_t size, uint64_t memoryLimit,
                   FbxReaderState& state, FbxError& error) {
  if (size > memoryLimit || size > SIZE_MAX) {
    return Refuse(error, "Not enough memory to read " + path + ": it holds " + MegabytesText(size) +
                             ", and a run may use " + MegabytesText(memoryLimit));
  }
  state.ownedBytes.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!state.ownedBytes) {
    return Refuse(error, "Not enough memory to read " + path + ": it holds " + MegabytesText(size));
  }
  return true;
}

// Reads `size` bytes through `read(buffer, room)`, which returns the bytes read, 0 at the end of
// the file or a negative number on an error.
template <class ReadChunk>
bool ReadExactly(const std::string& path, uint64_t size, ReadChunk read, FbxReaderState& state,
                 FbxError& error) {
  uint8_t* out = state.ownedBytes.get();
  uint64_t got = 0;
  while (got < size) {
    const uint64_t left = size - got;
    const long long n = read(out + got, left < kReadChunk ? static_cast<size_t>(left) : kReadChunk);
    if (n < 0) return Refuse(error, "Unable to read file " + path + ": " + LastSystemError());
    // Another program shortened the file since its size was taken: what is left is not the file.
    if (n == 0) return Refuse(error, "Unable to read file " + path + ": it was cut short while it was read");
    got += static_cast<uint64_t>(n);
  }
  state.bytes = std::span<const uint8_t>(out, static_cast<size_t>(size));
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

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return {};
  const int units = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
  return text;
}

// What a handle that is not a disk file is, in words.
std::string_view KindOfHandle(HANDLE file) {
  switch (GetFileType(file)) {
    case FILE_TYPE_CHAR:
      return "it is a device";
    case FILE_TYPE_PIPE:
      return "it is a pipe";
    default:
      return "it is not a regular file";
  }
}

}  // namespace

std::string LastSystemError() { return SystemErrorText(GetLastError()); }

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide(text != nullptr ? text : L"", length);
  if (text != nullptr) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  if (wide.empty()) return "system error " + std::to_string(code);
  return Utf8Of(wide);
}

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

bool IdentityOfPath(const std::string& path, FileIdentity& identity, FinalLink link) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return false;
  // Opened for its attributes only, a folder as itself and a link as itself unless followed.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                      (link == FinalLink::Own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE file = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool LoadFileBytes(const std::string& path, uint64_t memoryLimit, FbxReaderState& state,
                   FbxError& error, uint64_t readLimit) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return RefuseOpen(error, path, "the name is not valid Unicode");
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return RefuseOpen(error, path, "it is a folder");
  }
  // Others may go on reading, writing or renaming the file, as on Linux.
  HANDLE file = CreateFileW(native.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return RefuseOpen(error, path, LastSystemError());
  bool ok = false;
  LARGE_INTEGER length{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    RefuseOpen(error, path, KindOfHandle(file));
  } else if (!GetFileSizeEx(file, &length) || length.QuadPart < 0) {
    RefuseOpen(error, path, LastSystemError());
  } else if (const uint64_t size = BytesToRead(static_cast<uint64_t>(length.QuadPart), readLimit, state);
             AllocateBytes(path, size, memoryLimit, state, error)) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
      state.fileIdentity = FileIdentity{
          info.dwVolumeSerialNumber,
          (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    }
    auto read = [file](uint8_t* buffer, size_t room) -> long long {
      DWORD got = 0;
      if (!ReadFile(file, buffer, static_cast<DWORD>(room), &got, nullptr)) return -1;
      return got;
    };
    ok = ReadExactly(path, size, read, state, error);
  }
  CloseHandle(file);
  return ok;
}

#else

namespace {

std::string_view KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

}  // namespace

std::string LastSystemError() { return SystemErrorText(static_cast<unsigned long>(errno)); }

std::string SystemErrorText(unsigned long code) {
  return std::generic_category().message(static_cast<int>(code));
}

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
  return PathKind::Other;
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity, FinalLink link) {
  struct stat info {};
  const int found = link == FinalLink::Own ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
  if (found != 0) return false;
  identity.device = static_cast<unsigned long long>(info.st_dev);
  identity.file = static_cast<unsigned long long>(info.st_ino);
  return true;
}

bool LoadFileBytes(const std::string& path, uint64_t memoryLimit, FbxReaderState& state,
                   FbxError& error, uint64_t readLimit) {
  // Looked at before opening: opening a pipe waits for a writer, and opening a device may act.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return RefuseOpen(error, path, LastSystemError());
  if (!S_ISREG(info.st_mode)) return RefuseOpen(error, path, KindOfMode(info.st_mode));
  // Without waiting, in case something else was put in its place meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return RefuseOpen(error, path, LastSystemError());
  bool ok = false;
  if (::fstat(fd, &info) != 0) {
    RefuseOpen(error, path, LastSystemError());
  } else if (!S_ISREG(info.st_mode)) {
    RefuseOpen(error, path, KindOfMode(info.st_mode));
  } else if (const uint64_t size = BytesToRead(static_cast<uint64_t>(info.st_size), readLimit, state);
             AllocateBytes(path, size, memoryLimit, state, error)) {
    state.fileIdentity = FileIdentity{static_cast<unsigned long long>(info.st_dev),
                                      static_cast<unsigned long long>(info.st_ino)};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto read = [fd](uint8_t* buffer, size_t room) -> long long {
      for (;;) {
        const ssize_t n = ::read(fd, buffer, room);
        if (n >= 0 || errno != EINTR) return n;
      }
    };
    ok = ReadExactly(path, size, read, state, error);
  }
  ::close(fd);
  return ok;
}

#endif

}  // namespace fbxbake
