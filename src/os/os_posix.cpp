// The system calls on Linux (and other POSIX systems): descriptors, stat, flock and statvfs.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wctype.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "os/detail/control_group.h"
#include "os/detail/ending_signals.h"
#include "os/detail/file_system_path.h"
#include "os/detail/paths.h"
#include "os/detail/write_through.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

// Callers have already ruled out a regular file, so the last line catches whatever kind is left.
// The views point at literals and stay valid.
std::string_view KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

// The inode number is unique only within its device, so both are needed. Two hard links to one
// file give equal identities.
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
  ForEachTemporary(UnlinkQuietly);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

void OnEndingSignal(int signal) {
  const int saved = errno;
  if (NoteEndingSignal(signal)) EndBy(signal);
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

std::filesystem::path FileSystemPath(const std::string& path) { return path; }

std::string TextOfPath(const std::filesystem::path& path) { return path.string(); }

// Reads errno as it stands, so no other call that may set it can come between the failure and this
// one.
std::string LastSystemError() { return SystemErrorText(static_cast<unsigned long>(errno)); }

std::string SystemErrorText(unsigned long code) {
  return std::generic_category().message(static_cast<int>(code));
}

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  // Any failure of lstat counts as Missing, also a folder on the way that may not be searched.
  if (::lstat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISDIR(info.st_mode)) return PathKind::Folder;
  if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
  return PathKind::Other;
}

bool IdentityOfPath(const std::string& path, FileIdentity& identity, FinalLink link) {
  struct stat info {};
  const int found =
      link == FinalLink::Own ? ::lstat(path.c_str(), &info) : ::stat(path.c_str(), &info);
  // `identity` keeps its old value when nothing is found.
  if (found != 0) return false;
  identity = IdentityOf(info);
  return true;
}

bool MakeFolders(const std::string& path, std::string& problem) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error && std::filesystem::is_directory(path, error)) return true;
  problem = error ? error.message() : "it is not a folder";
  return false;
}

namespace {

// ---- A folder walk

// The folder open as `folder` gives its entries to `take`, each name with its type as the listing
// says it (DT_UNKNOWN where it does not), until `take` returns false. False, with errno set, when
// it cannot be listed or the listing fails partway.
template <class Take>
bool ListFolder(int folder, Take take) {
  // A descriptor of the listing's own, which closing the listing closes. A copy rather than the
  // folder opened again: that would need the right to search it, and a folder that may only be
  // listed still names what it holds.
  const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* entries = own < 0 ? nullptr : ::fdopendir(own);
  if (entries == nullptr) {
    if (own >= 0) ::close(own);
    return false;
  }
  bool listed = true;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr) {
      listed = errno == 0;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!take(name, entry->d_type)) break;
  }
  const int saved = errno;
  ::closedir(entries);
  errno = saved;
  return listed;
}

// The type of `name` in the folder `folder`, as DT_REG, DT_DIR and so on, from its own entry
// (not following a link) when the listing did not say.
unsigned char TypeOfEntry(int folder, std::string_view name, unsigned char listed) {
  if (listed != DT_UNKNOWN) return listed;
  struct stat info {};
  if (::fstatat(folder, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return DT_UNKNOWN;
  }
  return static_cast<unsigned char>(IFTODT(info.st_mode));
}

// Whether the FBX-named entry `name` of the folder `folder` is taken as a file: a regular file or
// a link to one. One whose kind cannot be told (a link that leads nowhere, a name that cannot be
// looked at) is taken too, so that opening it says what is wrong with it rather than the walk
// passing it over without a word.
bool TakenAsFile(int folder, std::string_view name, unsigned char type) {
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(folder, std::string(name).c_str(), &info, 0) != 0 || S_ISREG(info.st_mode);
}

void WalkFolder(const std::string& root, const std::string& relative,
                std::vector<std::string>& pending, FolderWalk& walk) {
  const std::string here = relative.empty() ? root : root + "/" + relative;
  const auto below = [&](std::string_view name) {
    return relative.empty() ? std::string(name) : relative + "/" + std::string(name);
  };
  const int folder = ::open(here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool listed =
      folder >= 0 && ListFolder(folder, [&](std::string_view name, unsigned char listedType) {
        const unsigned char type = TypeOfEntry(folder, name, listedType);
        if (type == DT_DIR) {
          pending.push_back(below(name));
        } else if (EndsInFbx(name) && TakenAsFile(folder, name, type)) {
          walk.files.push_back(below(name));
        }
        return true;
      });
  if (!listed) walk.skipped.push_back({relative, "cannot read the folder: " + LastSystemError()});
  if (folder >= 0) ::close(folder);
}

}  // namespace

FolderWalk FindFbxFiles(const std::string& folder) {
  FolderWalk walk;
  // A list of the folders still to read rather than a recursion: a deep tree takes no stack.
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string relative = std::move(pending.back());
    pending.pop_back();
    WalkFolder(folder.empty() ? "." : folder, relative, pending, walk);
  }
  SortWalk(walk);
  return walk;
}

namespace {

// ---- Where a path's file lies

// `name` with its ASCII letters in the other case.
std::string OtherCase(std::string_view name) {
  std::string other(name);
  for (char& c : other) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return other;
}

enum class Answer { Yes, No, Unknown };

// Whether the folder's names answer to another case: the first name with an ASCII letter is
// looked up in the other case, which on a file system that folds finds the same file. Exact for
// any file system, when the folder holds such a name.
Answer NamesAnswerToOtherCase(int folder) {
  Answer answer = Answer::Unknown;
  ListFolder(folder, [&](std::string_view name, unsigned char) {
    const std::string own(name);
    const std::string other = OtherCase(name);
    struct stat mine {};
    struct stat theirs {};
    if (other == own || ::fstatat(folder, own.c_str(), &mine, AT_SYMLINK_NOFOLLOW) != 0) {
      return true;
    }
    if (::fstatat(folder, other.c_str(), &theirs, AT_SYMLINK_NOFOLLOW) != 0) {
      answer = errno == ENOENT ? Answer::No : Answer::Unknown;
    } else {
      answer = IdentityOf(mine) == IdentityOf(theirs) ? Answer::Yes : Answer::No;
    }
    return answer == Answer::Unknown;
  });
  return answer;
}

// Whether the file system tells names in the folder `folder` apart without regard to case: the
// folder's own case-folding flag (ext4, f2fs, tmpfs), else what its names answer, else for an
// empty folder the file systems that always fold (FAT, exFAT, SMB shares). A folder made in it
// folds as it does.
bool FoldsCase(const std::string& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool folds = false;
#if defined(__linux__)
  if (descriptor >= 0) {
    int flags = 0;
    if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0) {
      ::close(descriptor);
      return true;
    }
  }
#endif
  const Answer answer = descriptor >= 0 ? NamesAnswerToOtherCase(descriptor) : Answer::Unknown;
  if (descriptor >= 0) ::close(descriptor);
  if (answer != Answer::Unknown) return answer == Answer::Yes;
#if defined(__linux__)
  struct statfs info {};
  constexpr std::array<unsigned long, 5> kFolding = {MSDOS_SUPER_MAGIC, 0x2011BAB0 /* exFAT */,
                                                     SMB_SUPER_MAGIC, CIFS_SUPER_MAGIC,
                                                     SMB2_SUPER_MAGIC};
  if (::statfs(folder.c_str(), &info) == 0) {
    folds = std::find(kFolding.begin(), kFolding.end(), static_cast<unsigned long>(info.f_type)) !=
            kFolding.end();
  }
#endif
  return folds;
}

// One code point from the UTF-8 at `text[at]`, moving `at` past it; -1 (and one byte) where the
// bytes are not UTF-8.
long NextCodePoint(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const int length = lead < 0x80                   ? 1
                     : lead >= 0xC2 && lead < 0xE0 ? 2
                     : lead >= 0xE0 && lead < 0xF0 ? 3
                     : lead >= 0xF0 && lead < 0xF5 ? 4
                                                   : 0;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return -1;
  }
  long code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return -1;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
    ++at;
    return -1;
  }
  at += length;
  return code;
}

void AppendUtf8(std::string& text, long code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
    return;
  }
  const int length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  text += static_cast<char>(kLead[length] | (code >> (6 * (length - 1))));
  for (int i = length - 2; i >= 0; --i) {
    text += static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F));
  }
}

// `text` in one case, as a folding file system compares it: every Unicode letter upper-cased as
// the C library's UTF-8 tables give it (ASCII alone where it has none); bytes that are not UTF-8
// stay as they are.
std::string FoldedCase(std::string_view text) {
  const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string folded;
  folded.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const long code = NextCodePoint(text, at);
    if (code < 0) {
      folded += text[start];
    } else if (unicode != locale_t{}) {
      AppendUtf8(folded, static_cast<long>(::towupper_l(static_cast<wint_t>(code), unicode)));
    } else {
      AppendUtf8(folded, code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
    }
  }
  if (unicode != locale_t{}) ::freelocale(unicode);
  return folded;
}

// `path` without the separators that end it, the root kept.
std::string WithoutFinalSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<FilePlace> PlaceOfPath(const std::string& path, PlaceMemo* memo) {
  // The file's own folder, then the folders above it, until one exists; what lies below it is
  // spelled as the path gives it, without "." and with "x/.." dropped (nothing there can be a
  // link).
  std::string folder = FolderOf(path);
  std::filesystem::path rest = path.substr(folder.size());
  struct stat info {};
  for (;;) {
    folder = WithoutFinalSeparators(folder.empty() ? "." : folder);
    if (::stat(folder.c_str(), &info) == 0) break;
    if (folder == "." || folder == "/") return std::nullopt;
    const size_t last = folder.find_last_of('/');
    rest = std::filesystem::path(folder.substr(last == std::string::npos ? 0 : last + 1)) / rest;
    folder = last == std::string::npos ? std::string() : folder.substr(0, last + 1);
  }
  rest = rest.lexically_normal();
  // A ".." that leaves the folder found leads to its parent, whatever links led there.
  while (!rest.empty() && *rest.begin() == "..") {
    folder += "/..";
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    rest = rest.lexically_relative("..");
  }
  const FileIdentity identity = IdentityOf(info);
  const bool folds = FoldsCaseOnce(memo, identity, [&] { return FoldsCase(folder); });
  const std::string spelled = rest.string();
  return FilePlace{identity, folds ? FoldedCase(spelled) : spelled};
}

// ---- Input files --------------------------------------------------------------------------------

bool OpenInputFile(const std::string& path, InputFile& file, std::string& reason) {
  // Must start empty: after the open, an empty reason is what tells success from failure.
  reason.clear();
  struct stat info {};
  // stat follows links, so a link to a regular file is accepted.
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
  // Asks the descriptor rather than the path, since the name may lead elsewhere by now. This
  // overwrites `info`, so the size and identity stored below belong to the file that was really
  // opened.
  if (::fstat(fd, &info) != 0) {
    reason = LastSystemError();
  } else if (!S_ISREG(info.st_mode)) {
    reason = KindOfMode(info.st_mode);
  }
  // Both failures above end here, so the descriptor is closed in one place. The reason was spelled
  // before the close, which may change errno.
  if (!reason.empty()) {
    ::close(fd);
    return false;
  }
  // `file` is filled only on success; from here the caller owns the descriptor and gives it back
  // through CloseInputFile.
  file.handle = fd;
  file.size = static_cast<std::uint64_t>(info.st_size);
  file.identity = IdentityOf(info);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

long long ReadInputFile(const InputFile& file, std::uint8_t* buffer, std::size_t room) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(file.handle), buffer, room);
    // A read interrupted by a signal before any byte arrived is repeated. Other errors return -1
    // with errno untouched for LastSystemError, and a count below `room` is passed on as it is.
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
  // Kept because `size` counts down to 0 in the loop, while the write-back hint needs the full
  // length.
  const std::size_t total = size;
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(file), data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      // Part of the data may already be in the file at this point.
      return false;
    }
    // The system may take less than asked: if 4 of 10 bytes are taken, the next turn writes the
    // remaining 6 from 4 bytes further on.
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
  // O_EXCL is left out on purpose of the later naming: together with O_TMPFILE it would forbid
  // NameUnnamedFile to link the file.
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
  // The /proc entry is a symbolic link, so it must be followed to reach the file itself. linkat
  // fails if `path` exists, so nothing is ever replaced.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool FreeBytesIn(const std::string& folder, std::uint64_t& bytes) {
  struct statvfs info {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
  // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize:
  // 1000 blocks of 4096 bytes give 4096000. The cast makes the product 64 bits wide.
  bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

bool FlushToDisk(OutputFile file) { return ::fsync(static_cast<int>(file)) == 0; }

// Not repeated on failure: Linux releases the descriptor even then, and its number may already
// belong to another file.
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
  // Waits while another open of the folder holds the lock. A signal can cut the wait short, which
  // only starts it again; any other error gives up and closes the descriptor, so that none leaks.
  while (::flock(descriptor, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(descriptor);
      return kNoOutputFile;
    }
  }
  // The open descriptor is the lock: it must stay open as long as the lock is needed.
  return descriptor;
}

// Closing the only descriptor of that open releases the flock with it, so no separate unlock is
// needed.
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
  while (!BeginHold()) ::nanosleep(&pause, nullptr);
  return held;
}

void ReleaseEndingSignals(const HeldSignals& held) {
  const bool end = EndHold();
  sigset_t saved;
  std::memcpy(&saved, held.savedMask.data(), sizeof saved);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (!end) return;
  const std::uint32_t signals = EndingSignals();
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
  return WriteThroughStream(stream, text, problem);
}

bool IsTerminal(std::FILE* stream) {
  // fileno gives -1 for a stream without a descriptor, which counts as no terminal.
  const int descriptor = ::fileno(stream);
  return descriptor >= 0 && ::isatty(descriptor) == 1;
}

void WaitForKey(std::FILE* input) { std::fgetc(input); }

bool ReadConsoleLine(std::FILE* input, std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::fgetc(input)) != EOF && c != '\n') line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return c != EOF || !line.empty();
}

bool HasOwnConsole() { return false; }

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
  return std::min(memory, ControlGroupMemoryLimit("/"));
}

void PreferLargePages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  // Start is rounded up and end down, so the hint covers only whole large pages inside the array
  // and never its neighbours. For 6 MB at address 3 MB, start is 4 MB and end 8 MB, two large
  // pages.
  const std::uintptr_t start = (at + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (at + bytes) & ~(kLargePage - 1);
  // An array without a whole large page inside has end at or below start, where the unsigned
  // difference could wrap to a huge length.
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void SendToDebugger(std::string_view) {}

}  // namespace fbxbake::detail
