// The system calls on Linux (and other POSIX systems): descriptors, stat, flock and statvfs.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "os/detail/control_group.h"
#include "os/detail/ending_signals.h"
#include "os/detail/file_system_path.h"
#include "os/detail/write_through.h"
#include "os/os.h"

namespace fbxbake {
namespace {

std::string_view KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

FileIdentity IdentityOf(const struct stat& info) {
  return {static_cast<unsigned long long>(info.st_dev),
          static_cast<unsigned long long>(info.st_ino)};
}

// Hands what the file holds so far to the disk after a large write (a whole text buffer, or a
// chunk of mesh text), while the rest is being spelled, so that the flush before the outputs are
// put in place waits only for the tail; and lets the system take back the cached copy of what
// lies well behind the end once it is on the disk. Nobody reads it back in this run, and the pages
// freed are the ones the next writes get: gigabytes of text then pass through a few megabytes of
// cache, rather than asking the system for as many pages, each found and cleared first. Only
// hints: their results do not matter, and the pages already on their way are skipped.
void StartWriteBack(int descriptor, std::size_t written) {
#if defined(SYNC_FILE_RANGE_WRITE)
  constexpr std::size_t kLargeWrite = 256 * 1024;
  constexpr off_t kCachedBehind = off_t{32} << 20;
  if (written < kLargeWrite) return;
  ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
  const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
  if (end <= kCachedBehind) return;
  const off_t settled = end - kCachedBehind;
  // What this write moved out of the window, and as much again before it for the short writes
  // that came between (they make no call): earlier ranges were given back by earlier calls.
  const off_t from = std::max<off_t>(0, settled - kCachedBehind - static_cast<off_t>(written));
  ::sync_file_range(
      descriptor, from, settled - from,
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  ::posix_fadvise(descriptor, from, settled - from, POSIX_FADV_DONTNEED);
#else
  (void)descriptor;
  (void)written;
#endif
}

// ---- Signals that end a run

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t EndingSignalSet() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int signal : kEndingSignals) ::sigaddset(&set, signal);
  return set;
}

void UnlinkQuietly(const char* path) { ::unlink(path); }

// Ends the process by `signal` as its default action would have, once the run's temporaries are
// removed. From a handler the signal is blocked until the handler returns; elsewhere it comes at
// once.
void EndBy(int signal) {
  detail::ForEachTemporary(UnlinkQuietly);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

void OnEndingSignal(int signal) {
  const int saved = errno;
  if (detail::NoteEndingSignal(signal)) EndBy(signal);
  errno = saved;
}

// Handles each ending signal that the launcher left to its default action: one it ignores (nohup)
// or that a host handles is its business.
void DeferEndingSignals() {
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_mask = EndingSignalSet();
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

// ---- Paths --------------------------------------------------------------------------------------

std::filesystem::path detail::FileSystemPath(const std::string& path) { return path; }

std::string detail::TextOfPath(const std::filesystem::path& path) { return path.string(); }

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
  const int found =
      link == FinalLink::Own ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
  if (found != 0) return false;
  identity = IdentityOf(info);
  return true;
}

// ---- Input files --------------------------------------------------------------------------------

bool OpenInputFile(const std::string& path, InputFile& file, std::string& reason) {
  reason.clear();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    reason = LastSystemError();
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = KindOfMode(info.st_mode);
    return false;
  }
  // Without waiting, in case something else was put in its place meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    reason = LastSystemError();
    return false;
  }
  if (::fstat(fd, &info) != 0) {
    reason = LastSystemError();
  } else if (!S_ISREG(info.st_mode)) {
    reason = KindOfMode(info.st_mode);
  }
  if (!reason.empty()) {
    ::close(fd);
    return false;
  }
  file.handle = fd;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.identity = IdentityOf(info);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

long long ReadInputFile(const InputFile& file, std::uint8_t* buffer, std::size_t room) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(file.handle), buffer, room);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void CloseInputFile(const InputFile& file) { ::close(static_cast<int>(file.handle)); }

// ---- Output files -------------------------------------------------------------------------------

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

bool RemoveOnClose(OutputFile) { return false; }

bool KeepOnClose(OutputFile) { return true; }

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

Created LinkFile(const std::string& existing, const std::string& path) {
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, path.c_str(), 0) == 0) return Created::Yes;
  return errno == EEXIST ? Created::NameTaken : Created::Failed;
}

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

// ---- Signals that end a run ---------------------------------------------------------------------

static_assert(sizeof(sigset_t) <= sizeof(HeldSignals::savedMask));

HeldSignals HoldEndingSignals() {
  HeldSignals held;
  const sigset_t ending = EndingSignalSet();
  sigset_t saved;
  ::pthread_sigmask(SIG_BLOCK, &ending, &saved);
  std::memcpy(held.savedMask.data(), &saved, sizeof saved);
  // The process is ending: the handler that saw the signal, or the last hold, ends it.
  const timespec pause{0, 1'000'000};
  while (!detail::BeginHold()) ::nanosleep(&pause, nullptr);
  return held;
}

void ReleaseEndingSignals(const HeldSignals& held) {
  const bool end = detail::EndHold();
  sigset_t saved;
  std::memcpy(&saved, held.savedMask.data(), sizeof saved);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!end) return;
  const std::uint32_t signals = detail::EndingSignals();
  for (const int signal : kEndingSignals) {
    if ((signals & (std::uint32_t{1} << signal)) != 0) EndBy(signal);
  }
}

// ---- The process, the console and the debugger channel -----------------------------------------

StandardStreams PrepareProcess() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so the lowest free one is this one. Without a null
    // device, the root folder read-only holds the number as well: writes to it fail.
    int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
    if (opened > descriptor) {
      ::dup2(opened, descriptor);
      ::close(opened);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  DeferEndingSignals();
  return {};
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool WriteConsoleText(std::FILE* stream, std::string_view text, std::string* problem) {
  return detail::WriteThroughStream(stream, text, problem);
}

bool IsTerminal(std::FILE* stream) {
  const int descriptor = ::fileno(stream);
  return descriptor >= 0 && ::isatty(descriptor) == 1;
}

void WaitForKey(std::FILE* input) { std::fgetc(input); }

std::uint64_t MemoryForRun() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                         static_cast<std::uint64_t>(pageSize)
                                                   : UINT64_MAX;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
    }
  }
  return std::min(memory, detail::ControlGroupMemoryLimit("/"));
}

void PreferLargePages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t start = (at + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (at + bytes) & ~(kLargePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void SendToDebugger(std::string_view) {}

}  // namespace fbxbake
