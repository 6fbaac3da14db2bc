// The output stream's file system calls: POSIX descriptors, or the wide Windows API.
#include "writers/output_file.h"

#if defined(_WIN32)
#include <windows.h>

#include <string>

#include "fbx/native_path.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#endif

namespace fbxbake {

#if defined(_WIN32)

namespace {

HANDLE HandleOf(OutputFile file) { return reinterpret_cast<HANDLE>(file); }

// Sixteen hexadecimal digits.
std::wstring HexOf(unsigned long long value) {
  std::wstring digits(16, L'0');
  for (size_t i = 16; i-- > 0; value >>= 4) digits[i] = L"0123456789abcdef"[value & 0xF];
  return digits;
}

}  // namespace

Created CreateNewFile(const std::string& path, OutputFile& file) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return Created::Failed;
  // Not shared: nobody sees the content before it is renamed into place.
  HANDLE handle = CreateFileW(native.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_EXISTS ? Created::NameTaken : Created::Failed;
  }
  file = reinterpret_cast<OutputFile>(handle);
  return Created::Yes;
}

bool WriteToFile(OutputFile file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(HandleOf(file), data, ask, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool CreateUnnamedFile(const std::string&, OutputFile&) { return false; }

bool NameUnnamedFile(OutputFile, const std::string&) { return false; }

bool FreeBytesIn(const std::string& folder, std::uint64_t& bytes) {
  const std::wstring native = NativePath(folder.empty() ? "." : folder);
  ULARGE_INTEGER available{};
  if (native.empty() || !GetDiskFreeSpaceExW(native.c_str(), &available, nullptr, nullptr)) {
    return false;
  }
  bytes = available.QuadPart;
  return true;
}

bool FlushToDisk(OutputFile file) { return FlushFileBuffers(HandleOf(file)) != 0; }

bool CloseFile(OutputFile file) { return CloseHandle(HandleOf(file)) != 0; }

void CloseQuietly(OutputFile file) { CloseHandle(HandleOf(file)); }

bool RenameOver(const std::string& from, const std::string& to) {
  const std::wstring source = NativePath(from);
  const std::wstring target = NativePath(to);
  // Write-through: the call returns once the rename is on the disk, as the content already is.
  return !source.empty() && !target.empty() &&
         MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& path) {
  const std::wstring native = NativePath(path);
  if (!native.empty()) DeleteFileW(native.c_str());
}

OutputFile LockFolder(const std::string& folder) {
  // The folder at the end of any junction or link on the way, as the outputs' renames meet it.
  FileIdentity identity;
  if (!IdentityOfPath(folder.empty() ? "." : folder, identity, FinalLink::Follow)) {
    return kNoOutputFile;
  }
  // Every session sees a Global name; where it cannot be made (another user's run made it and
  // this one may not open it), the session's own.
  const std::wstring folderName = L"fbxbake-outputs-" + HexOf(identity.device) + L"-" +
                                  HexOf(identity.file);
  HANDLE mutex = nullptr;
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    mutex = CreateMutexW(nullptr, FALSE, (space + folderName).c_str());
    if (mutex != nullptr) break;
  }
  if (mutex == nullptr) return kNoOutputFile;
  // An abandoned mutex is taken all the same: the run that held it ended, and what it put in
  // place is whole, file by file.
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return kNoOutputFile;
  }
  return reinterpret_cast<OutputFile>(mutex);
}

void UnlockFolder(OutputFile lock) {
  ReleaseMutex(HandleOf(lock));
  CloseHandle(HandleOf(lock));
}

std::uint64_t ProcessTag() { return GetCurrentProcessId(); }

#else

namespace {

// Hands what the file holds so far to the disk after a large write (a whole text buffer, or a
// chunk of mesh text), while the rest is being spelled, so that the flush before the outputs are
// put in place waits only for the tail. Only a hint: its result does not matter, and the pages
// already on their way are skipped.
void StartWriteBack(int descriptor, std::size_t written) {
#if defined(SYNC_FILE_RANGE_WRITE)
  constexpr std::size_t kLargeWrite = 256 * 1024;
  if (written >= kLargeWrite) ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)descriptor;
  (void)written;
#endif
}

}  // namespace

Created CreateNewFile(const std::string& path, OutputFile& file) {
  // 0666 before the umask, like any newly created file.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0)
    return errno == EEXIST || errno == EINTR ? Created::NameTaken : Created::Failed;
  file = descriptor;
  return Created::Yes;
}

bool WriteToFile(OutputFile file, const char* data, std::size_t size) {
  const std::size_t total = size;
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(file), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  StartWriteBack(static_cast<int>(file), total);
  return true;
}

bool CreateUnnamedFile(const std::string& folder, OutputFile& file) {
#if defined(O_TMPFILE)
  const int descriptor =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  file = descriptor;
  return true;
#else
  (void)folder;
  (void)file;
  return false;
#endif
}

bool NameUnnamedFile(OutputFile file, const std::string& path) {
  // Through the descriptor's entry in /proc: linking the descriptor itself needs a privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool FreeBytesIn(const std::string& folder, std::uint64_t& bytes) {
  struct statvfs info {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
  bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

bool FlushToDisk(OutputFile file) { return ::fsync(static_cast<int>(file)) == 0; }

bool CloseFile(OutputFile file) { return ::close(static_cast<int>(file)) == 0; }

void CloseQuietly(OutputFile file) { ::close(static_cast<int>(file)); }

bool RenameOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

OutputFile LockFolder(const std::string& folder) {
  const int descriptor =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return kNoOutputFile;
  while (::flock(descriptor, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(descriptor);
      return kNoOutputFile;
    }
  }
  return descriptor;
}

void UnlockFolder(OutputFile lock) { ::close(static_cast<int>(lock)); }

std::uint64_t ProcessTag() { return static_cast<std::uint64_t>(::getpid()); }

#endif

}  // namespace fbxbake
