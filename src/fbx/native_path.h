// Paths as this platform's file system takes them, for the reader's file layer and the writers'
// output stream.
//
// Paths travel through the program as the bytes of std::string: on Linux whatever bytes the
// command line gave, on Windows UTF-8 (the driver decodes the UTF-16 command line). Only the
// calls into the operating system convert them, here on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fbxbake {

// The characters that end a folder in a path. Windows also takes the backslash, and the colon of
// a drive ("C:walk.fbx" is walk.fbx in the current folder of drive C).
#if defined(_WIN32)
inline constexpr std::string_view kPathSeparators = "/\\:";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// The folder that holds the file at `path`, ending in a separator ("" for a bare name: the
// working folder), so that a name appended to it stays in that folder.
std::string FolderOf(std::string_view path);

// What a path names, without following a final link. Links, devices, pipes and the like are
// Other, as is anything on Windows that the file system reparses (links, junctions, mount points).
enum class PathKind { Missing, Folder, RegularFile, Other };
PathKind KindOfPath(const std::string& path);

// What tells one file from another on this machine: the device and the file's number on it (on
// Windows the volume's serial number and the file index).
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Whether a final link in a path counts as itself or as what it leads to.
enum class FinalLink {
  Own,     // the link itself: what a rename onto the path replaces
  Follow,  // the file at the end of the links: what opening the path reads
};

// The identity of what `path` names; by default without following a final link (a link is told
// apart from the file it leads to). False when nothing can be found there.
bool IdentityOfPath(const std::string& path, FileIdentity& identity,
                    FinalLink link = FinalLink::Own);

// The system's words for an error code (errno on Linux, a GetLastError code on Windows), in UTF-8
// without a closing period: "No such file or directory".
std::string SystemErrorText(unsigned long code);

// The same for the error of the system call that failed last on this thread; call it right after.
std::string LastSystemError();

// A size of memory or disk for a message, in whole megabytes rounded up: "12 MB".
inline std::string MegabytesText(uint64_t bytes) {
  return std::to_string((bytes >> 20) + ((bytes & ((uint64_t{1} << 20) - 1)) != 0)) + " MB";
}

#if defined(_WIN32)
// `path` (UTF-8) as UTF-16 for the wide file API; an absolute path too long for the classic limit
// comes in its "\\?\" form. Empty when `path` is not valid UTF-8, so that nothing is opened.
std::wstring NativePath(std::string_view path);
#endif

}  // namespace fbxbake
