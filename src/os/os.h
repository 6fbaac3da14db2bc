// What the programs need of the operating system, and the only place that asks it: files and
// paths, the output files and their commit, the output folder's lock, the console, the debugger
// channel, the command line, the memory a run may use and the start-up of a process. Behind it,
// os_posix.cpp (Linux) and os_windows.cpp (Windows, the wide API); no other file of the project
// includes a system header or tests for a platform.
//
// Paths and texts travel through the program as the bytes of std::string: on Linux whatever
// bytes the command line gave, on Windows UTF-8 (the command line is decoded from UTF-16 here).
// Only these calls convert them, on Windows, to and from UTF-16.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fbxbake::detail {

// ---- Paths --------------------------------------------------------------------------------------

// How the output name rule counts the four characters it drops from the input path.
enum class NameUnit {
  Byte,       // a Linux name is any bytes
  CodePoint,  // one Unicode character, however many bytes (or UTF-16 units) it takes
};

#if defined(_WIN32)
// A Windows name is Unicode: dropping whole characters keeps the rest a valid name.
inline constexpr NameUnit kNativeNameUnit = NameUnit::CodePoint;
// The characters that end a folder in a path: Windows also takes the backslash, and the colon of
// a drive ("C:walk.fbx" is walk.fbx in the current folder of drive C).
inline constexpr std::string_view kPathSeparators = "/\\:";
// The separator this program puts between a folder and a name.
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr NameUnit kNativeNameUnit = NameUnit::Byte;
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr char kFolderSeparator = '/';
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
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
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

// The first of `outputs` that would replace the input at `input`: one spelled as the input, the
// same entry under another spelling on a case-insensitive file system, or one that the input is a
// link to. An output replaces its own entry, never what a link there leads to. Empty when none.
// Looked at while no other run puts these names in place (the caller holds their folder's lock,
// LockFolder): on Windows looking at a file holds it open for a moment, and a rename over it
// meanwhile would fail.
std::string OutputThatReplaces(const std::string& input, std::span<const std::string> outputs);

// Where the file a path names lies, whatever the path's spelling: the nearest folder of the path
// that exists, by its identity (at the end of any links), and the rest of the path below it as
// that folder's file system tells names apart. Where it folds case (Windows; elsewhere a folder
// whose file system or own flag says so, or in which an existing name answers to another case)
// the rest is folded, beyond ASCII too ("É" and "é" are one); on Windows it is also normalised as
// Windows opens it (no "." or "..", no trailing dot or space). Two paths with equal places are
// one file, or the one file that writing through either would make; the file itself is not
// looked up, so two hard links stay two names.
struct FilePlace {
  FileIdentity folder;
  std::string rest;
  friend auto operator<=>(const FilePlace&, const FilePlace&) = default;
};

// What the places of many paths learn of their folders, so that each folder's file system is
// asked once how it compares names.
struct PlaceMemo {
  std::map<FileIdentity, bool> foldsCase;
};

// The place of `path`; nullopt when no folder of it can be found (a name that cannot be a path).
std::optional<FilePlace> PlaceOfPath(const std::string& path, PlaceMemo* memo = nullptr);

// The system's words for an error code (errno on Linux, a GetLastError code on Windows), in UTF-8
// without a closing period: "No such file or directory".
std::string SystemErrorText(unsigned long code);

// The same for the error of the system call that failed last on this thread; call it right after.
std::string LastSystemError();

// A size of memory or disk, as the messages about what the system gives spell it: whole
// megabytes rounded up, "12 MB".
inline std::string MegabytesText(std::uint64_t bytes) {
  return std::to_string((bytes >> 20) + ((bytes & ((std::uint64_t{1} << 20) - 1)) != 0)) + " MB";
}

// A size of disk that a message compares with another: under a megabyte in bytes ("812345 bytes"),
// else in megabytes with one decimal ("1.4 MB"), rounded the way `rounding` says, so that a size
// needed (rounded up) and a size free (rounded down) never read as the same when they differ.
enum class Rounding { Up, Down };
std::string DiskSizeText(std::uint64_t bytes, Rounding rounding);

// Makes the folder `path` and every missing folder above it; true when it is there afterwards.
// False, with the reason in `problem`, when it cannot be made (a file in the way, no permission).
// On Windows a path relative to a drive's current folder ("C:newdir") and a path beyond the
// classic length limit are made as well.
bool MakeFolders(const std::string& path, std::string& problem);

// Whether `path` names a folder, or a link that leads to one.
bool IsFolder(const std::string& path);

// What a walk of a folder could not take: a folder it cannot read, or on Windows a name that no
// path can reach (one ending in a space or a dot, which Windows drops from every path: the walk
// would read another file or none). The path is below the folder walked, with the system's
// separator ("" for that folder itself); the reason is worded whole ("cannot read the folder:
// Permission denied").
struct SkippedPath {
  std::string path;
  std::string reason;
};

// The FBX files below a folder, and what the walk had to leave.
struct FolderWalk {
  std::vector<std::string> files;
  std::vector<SkippedPath> skipped;
};

// The FBX files below the folder `folder`: each file (or link to one) whose name ends in ".fbx",
// in any case, in it or in any folder under it, as a path relative to it with the system's
// separator between folders, in the order of their bytes, so that every run finds them in the
// same order. Links to folders (on Windows, any reparse point) are not followed: a link to a folder
// above would never end. A folder that cannot be read is skipped, named with its reason, and the
// walk goes on with the rest; on Windows the deep paths are walked in their long form, so that
// nothing beyond the classic length limit is missed.
FolderWalk FindFbxFiles(const std::string& folder);

// ---- Input files --------------------------------------------------------------------------------

// A regular file open for reading: a descriptor on Linux, a handle on Windows.
struct InputFile {
  std::intptr_t handle = -1;
  std::uint64_t size = 0;                 // when it was opened
  std::optional<FileIdentity> identity;  // when the system says
};

// Opens the regular file at `path` for reading, without waiting (a pipe put in its place is not
// waited on) and leaving others free to read, write or rename it. False, with the reason in
// `reason`, when it names something else ("it is a folder", "it is a named pipe", "it is a
// device", ...), the name cannot be a path here ("the name is not valid Unicode") or the system
// refuses (its words). Looked at before opening: opening a pipe waits for a writer, and opening a
// device may act.
bool OpenInputFile(const std::string& path, InputFile& file, std::string& reason);

// Reads at most `room` bytes (at most 1 GiB) at the file's position: the count read, 0 at the
// end of the file, or -1 on an error (LastSystemError says which, called right after).
long long ReadInputFile(const InputFile& file, std::uint8_t* buffer, std::size_t room);

void CloseInputFile(const InputFile& file);

// ---- Output files -------------------------------------------------------------------------------

// An open output file: a descriptor on Linux, a handle on Windows; kNoOutputFile when closed.
using OutputFile = std::intptr_t;
inline constexpr OutputFile kNoOutputFile = -1;

enum class Created { Yes, NameTaken, Failed };

// Creates the file `path` for writing, only if nothing of that name exists; permissions and
// attributes as for any new file. Not shared on Windows: nobody sees the content before it is
// renamed into place.
Created CreateNewFile(const std::string& path, OutputFile& file);

// Asks the system to remove the file, created by CreateNewFile, when it is closed, or when the
// process ends however it ends (Windows: the file is marked for deletion). False where the system
// cannot (elsewhere, or a file system without it): RememberTemporary is then the way.
bool RemoveOnClose(OutputFile file);

// Undoes RemoveOnClose, so that the file stays once closed; true when there was nothing to undo.
bool KeepOnClose(OutputFile file);

// Creates a file without a name in the folder `folder` ("" for the working folder), on systems
// that offer one (Linux, O_TMPFILE): a run killed while writing it leaves nothing behind. False
// when it cannot; CreateNewFile is then the way.
bool CreateUnnamedFile(const std::string& folder, OutputFile& file);

// Gives the unnamed file `file` the name `path`, which must not exist yet.
bool NameUnnamedFile(OutputFile file, const std::string& path);

// The bytes free for an unprivileged writer on the file system of the folder `folder`; false
// when the system does not say.
bool FreeBytesIn(const std::string& folder, std::uint64_t& bytes);

// Writes all of `data`; false on any error. On Linux a large write also starts handing what the
// file holds so far to the disk, so that the flush before the commit waits only for the tail.
bool WriteToFile(OutputFile file, const char* data, std::size_t size);

// Flushes the file's content to the disk, so that late write errors surface here.
bool FlushToDisk(OutputFile file);

// Closes the file; false when the system reports a late write error.
bool CloseFile(OutputFile file);

// Closes the file, dropping any error.
void CloseQuietly(OutputFile file);

// Renames `from` over `to` in one step: `to` is either the old file or the new one, never
// missing or partly written. False when it cannot be done; both files are then as they were.
bool RenameOver(const std::string& from, const std::string& to);

// Removes the file, dropping any error.
void RemoveFile(const std::string& path);

// Makes `path`, which must not exist yet, a second name of the file at `existing` (a hard link;
// a final link in `existing` is linked as itself). NameTaken when `path` exists; Failed when the
// system refuses (a file system without hard links, a folder).
Created LinkFile(const std::string& existing, const std::string& path);

// Remembers the named temporary file `path` of this run, so that a signal that ends the run
// removes it first (PrepareProcess): for the files the system does not remove by itself. Returns
// a ticket for ForgetTemporary, or -1 when the path is too long to remember (over 4095 bytes) or
// 4096 files are remembered already; that file then stays when a signal ends the run.
int RememberTemporary(const std::string& path);

// Forgets a remembered file (-1: nothing), once it is removed or put in place.
void ForgetTemporary(int ticket);

// Takes the lock on the folder `folder` ("" for the working folder) that runs hold while they put
// their outputs in place, waiting while another run holds it: on Linux an exclusive flock on the
// folder itself, on Windows a named mutex named after the folder's volume and file number, so
// that every spelling of the folder (relative, absolute, another case, a short name) meets the
// same lock. Neither leaves anything in the folder, and a run that ends releases it, however it
// ends. kNoOutputFile when the system gives no lock there (a network file system that does not
// lock folders, a folder that cannot be read): the caller goes on without one.
OutputFile LockFolder(const std::string& folder);

// Releases a lock that LockFolder took.
void UnlockFolder(OutputFile lock);

// A number that differs between processes running at once, to seed temporary names.
std::uint64_t ProcessTag();

// ---- Signals that end a run ---------------------------------------------------------------------

// What HoldEndingSignals saved, for ReleaseEndingSignals.
struct HeldSignals {
  std::array<std::uint64_t, 16> savedMask{};
};

// Holds off what ends a process from outside while the caller does what must not be cut short
// (putting a set of files in place): SIGINT, SIGTERM, SIGHUP and SIGPIPE on Linux, Ctrl+C,
// Ctrl+Break and the console's closing on Windows. On this thread they are blocked. In a program
// that called PrepareProcess, one that comes to any thread waits until every hold of the process
// is released and then ends it as it would have; a hold asked for after it waits for that end and
// never returns. Holds may be taken on several threads at once. SIGKILL and a process killed by
// another (TerminateProcess) cannot be held off.
HeldSignals HoldEndingSignals();

// Releases a hold. Signals that came meanwhile to this thread are delivered now; in a program that
// called PrepareProcess, the last hold released ends the process when any came.
void ReleaseEndingSignals(const HeldSignals& held);

// ---- The process, the console and the debugger channel -----------------------------------------

// The standard streams a program writes through.
struct StandardStreams {
  std::FILE* input = stdin;
  std::FILE* output = stdout;
  std::FILE* error = stderr;
};

// Makes the process safe to run as its launcher left it; the first thing both programs do. A
// standard stream (descriptor 0, 1 or 2, or on Windows the standard handle) that is closed is
// opened on the null device, so that no file the program opens can take its number and receive
// what is written to that stream. Returns the streams to use: stdin, stdout and stderr, except on
// Windows where the C library set up a stream without a handle, which takes no writes at all; a
// stream on the null device stands in for it. On Linux a file size limit (`ulimit -f`) then
// fails the write that passes it with "File too large" instead of ending the process (SIGXFSZ is
// ignored). The signals that end a run (HoldEndingSignals) are then held off while the program
// puts a set of files in place, where the launcher left them to their default action (one it
// ignores stays ignored); when one ends the program, the temporary files it remembered
// (RememberTemporary) are removed first.
StandardStreams PrepareProcess();

// The version of the programs, as the build's project version gives it.
std::string_view ProgramVersion();

// The command-line arguments, the program name first. On Windows they are decoded from the UTF-16
// command line into UTF-8 (a unit that is not Unicode, a lone surrogate, becomes U+FFFD, so such a
// name is reported as not found rather than read as another); elsewhere they are `argv` as given.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes `text` to `stream` and flushes it. A Windows console gets the text as UTF-16, so it
// shows right whatever its code page (CP932 or UTF-8 alike); anything else (a file, a pipe, a
// Linux terminal) gets the UTF-8 bytes as they are, line feeds not turned into CR LF. False when
// the text could not all be written (a full disk, a file size limit), with the system's reason in
// `problem` when given ("No space left on device").
bool WriteConsoleText(std::FILE* stream, std::string_view text, std::string* problem = nullptr);

// The same for `text` and a line feed.
bool WriteConsoleLine(std::FILE* stream, std::string_view text, std::string* problem = nullptr);

// Whether `stream` writes to a terminal (on Windows, a console), where a line may be redrawn.
bool IsTerminal(std::FILE* stream);

// Waits for the user after a console message. From an interactive Windows console it reads one
// key press; otherwise it reads one character from `input` (a terminal passes it on at Enter).
// The end of input, or input that cannot be read, goes on at once.
void WaitForKey(std::FILE* input);

// Reads one line typed (or dragged) into the console: from a Windows console as UTF-16, given as
// UTF-8; from anything else as its bytes. The line feed (and a carriage return before it) is not
// kept. False at the end of input, or when it cannot be read, with nothing typed.
bool ReadConsoleLine(std::FILE* input, std::string& line);

// Whether the program's console is its own: opened for it alone, as for a program started by a
// double click or a file dropped on it, so that the window closes when the program ends. On
// Windows, when the console's process list holds this process alone; elsewhere never.
bool HasOwnConsole();

// The memory a run may use: the machine's physical memory, or less when the process's limits
// (address space, data size) or, on Linux, the memory limit of its control group (a container's,
// a CI runner's, a systemd unit's) say so. The whole limit, not what is free under it: what the
// group holds now is mostly file cache the kernel gives back before it refuses anyone, and a
// budget that moved with the moment would refuse a file in one run and take it in the next.
std::uint64_t MemoryForRun();

// Asks the system to back the memory at `data` (`bytes` long, allocated and not yet written) with
// large pages where it can: on Linux the transparent huge pages of its whole 2 MB stretches, so
// that the first writes to a large array fault once per 2 MB rather than once per 4 kB (on a
// virtual machine the faults cost more than filling the memory). Only a hint; nothing elsewhere.
void PreferLargePages(void* data, std::size_t bytes);

// Room for `count` elements in the empty vector `v`, asked of the system as large pages
// (PreferLargePages): for the large arrays a run fills once, before it fills them.
template <class T>
void ReserveLargePages(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  PreferLargePages(v.data(), count * sizeof(T));
}

// `count` copies of `value` in memory asked of the system as large pages.
template <class T>
std::vector<T> LargePagedVector(std::size_t count, const T& value) {
  std::vector<T> v;
  ReserveLargePages(v, count);
  v.resize(count, value);
  return v;
}

// Sends one diagnostic line to the debugger output channel. On Windows that is
// OutputDebugStringA, with the text converted to CP932 by the system; elsewhere standard error is
// that channel, which the caller writes, and this does nothing.
void SendToDebugger(std::string_view text);

}  // namespace fbxbake::detail
