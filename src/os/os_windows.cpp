// The system calls on Windows: the wide (UTF-16) API for every path, the console and the
// debugger channel.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <iterator>
#include <system_error>
#include <vector>

#include "os/detail/ending_signals.h"
#include "os/detail/file_system_path.h"
#include "os/detail/paths.h"
#include "os/detail/write_through.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

// ---- UTF-8 and UTF-16: the one conversion
// --------------------------------------------------------

// How text that is not UTF-8 converts.
enum class BadText {
  Replace,  // each unit that is not UTF-8 becomes U+FFFD (texts for the user)
  Refuse,   // nothing at all (paths: another file than the one named must not be opened)
};

// UTF-16 from UTF-8; empty for empty text or text too long for the system.
std::wstring WideOf(std::string_view text, BadText bad = BadText::Replace) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const DWORD flags = bad == BadText::Refuse ? MB_ERR_INVALID_CHARS : 0;
  const int bytes = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, flags, text.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, text.data(), bytes, wide.data(), units);
  return wide;
}

// `wide` in code page `codePage` (UTF-8 by default); what the code page lacks becomes its default
// character.
std::string BytesOf(std::wstring_view wide, UINT codePage = CP_UTF8) {
  if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return {};
  const int units = static_cast<int>(wide.size());
  const int bytes =
      WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(codePage, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
  }
  return text;
}

// ---- Paths --------------------------------------------------------------------------------------

// Below this many UTF-16 units every Windows call takes a path as it is (a folder's path must
// leave room for an 8.3 name within MAX_PATH).
constexpr size_t kClassicPathLimit = MAX_PATH - 12;

// Whether a path is in a long form already ("\\?\C:\...", "\\?\UNC\...", a device "\\.\..."),
// which Windows takes as it is.
bool IsLongForm(std::wstring_view path) {
  return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\");
}

// `wide` as the whole path Windows opens for it (relative to the working folder, or to a drive's
// current folder for "C:name"; "." and ".." taken away, trailing dots and spaces dropped), in the
// "\\?\" form that every call takes at any length; empty when it has none.
std::wstring LongFormOf(const std::wstring& wide) {
  if (IsLongForm(wide)) return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  full.resize(GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr));
  if (full.empty()) return {};
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// `path` (UTF-8) as UTF-16 for the wide file API; a path too long for the classic limit comes in
// its "\\?\" form. Empty when `path` is not valid UTF-8, so that nothing is opened.
std::wstring NativePath(std::string_view path) {
  std::wstring wide = WideOf(path, BadText::Refuse);
  // A zero unit would end the name early: another file than the one named.
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return {};
  if (wide.size() < kClassicPathLimit || IsLongForm(wide)) return wide;
  // Longer paths work only whole and in the "\\?\" form, which Windows takes without normalising.
  std::wstring full = LongFormOf(wide);
  return full.empty() ? wide : full;
}

// How many units of a long-form path name its root, the separator after it included: 7 for
// "\\?\C:\", up to the share's separator for "\\?\UNC\server\share\"; 0 when it has none.
size_t RootLength(std::wstring_view path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  size_t at = path.starts_with(kUnc) ? kUnc.size() : 4;
  if (path.size() <= at) return 0;
  // The server and the share of a network path; a drive or a volume otherwise.
  for (int part = path.starts_with(kUnc) ? 2 : 1; part > 0; --part) {
    at = path.find(L'\\', at);
    if (at == std::wstring_view::npos) return 0;
    ++at;
  }
  return at;
}

// `path` (a long form) without the separators that end it, its root's kept.
std::wstring WithoutFinalSeparators(std::wstring path) {
  const size_t root = RootLength(path);
  while (path.size() > root && path.back() == L'\\') path.pop_back();
  return path;
}

// The folder that holds the last name of `path` (a long form, its final separators dropped);
// empty at the root.
std::wstring ParentOf(const std::wstring& path) {
  const size_t root = RootLength(path);
  const size_t last = path.find_last_of(L'\\');
  if (root == 0 || path.size() <= root || last == std::wstring::npos || last + 1 < root) return {};
  return path.substr(0, std::max(last, root));
}

}  // namespace

std::filesystem::path FileSystemPath(const std::string& path) { return NativePath(path); }

std::string TextOfPath(const std::filesystem::path& path) {
  return BytesOf(path.wstring());
}

namespace {

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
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

HANDLE HandleOf(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// Sixteen hexadecimal digits.
std::wstring HexOf(unsigned long long value) {
  std::wstring digits(16, L'0');
  for (size_t i = 16; i-- > 0; value >>= 4) digits[i] = L"0123456789abcdef"[value & 0xF];
  return digits;
}

// ---- The console --------------------------------------------------------------------------------

constexpr UINT kDebuggerCodePage = 932;

// The console behind `stream`, or nullptr when it is a file, a pipe or nothing at all.
HANDLE ConsoleOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) return nullptr;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// False for a handle that names nothing: none was given, or its number is not open in this
// process. A console handle is a character device.
bool IsOpenHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// ---- What ends a run

void RemoveQuietly(const char* path) { RemoveFile(path); }

// Ctrl+C, Ctrl+Break, the console's closing, the user's logging off or the system's shutting down:
// each ends the process once every hold is released (the system's own handler, after this one,
// ends it), and the run's remembered temporaries go first. Called on a thread of its own.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (!NoteEndingSignal(static_cast<int>(event & 31))) {
    while (AnyHold()) Sleep(1);
  }
  ForEachTemporary(RemoveQuietly);
  return FALSE;
}

bool IsModifierKey(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
         key == VK_LWIN || key == VK_RWIN;
}

}  // namespace

// ---- Paths --------------------------------------------------------------------------------------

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
  return BytesOf(wide);
}

PathKind KindOfPath(const std::string& path) {
  const std::wstring native = NativePath(path);
  const DWORD attributes =
      native.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return PathKind::Other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  return PathKind::RegularFile;
}

namespace {

// The file or folder at `native`, opened for its attributes only, a folder as itself and a link
// as itself unless followed.
HANDLE OpenForAttributes(const std::wstring& native, FinalLink link) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (link == FinalLink::Own ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

bool IdentityOfHandle(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  identity = IdentityOf(info);
  return true;
}

}  // namespace

bool IdentityOfPath(const std::string& path, FileIdentity& identity, FinalLink link) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return false;
  HANDLE file = OpenForAttributes(native, link);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOfHandle(file, identity);
  CloseHandle(file);
  return known;
}

namespace {

// Whether the folder open as `folder` tells names apart by case: only where it was made so (a
// folder shared with Linux programs); where the system cannot say, it folds, as Windows does.
bool FolderIsCaseSensitive(HANDLE folder) {
  constexpr ULONG kCaseSensitiveFolder = 0x1;  // FILE_CS_FLAG_CASE_SENSITIVE_DIR
  FILE_CASE_SENSITIVE_INFO info{};
  return GetFileInformationByHandleEx(folder, FileCaseSensitiveInfo, &info, sizeof info) &&
         (info.Flags & kCaseSensitiveFolder) != 0;
}

// `text` in one case, as the file system compares names: upper case, the same for every locale.
std::wstring FoldedCase(const std::wstring& text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return text;
  const int units = static_cast<int>(text.size());
  std::wstring folded(text.size(), L'\0');
  const int mapped = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.data(), units,
                                   folded.data(), units, nullptr, nullptr, 0);
  return mapped == units ? folded : text;
}

// Why a name found in a walk cannot be taken, or empty when it can: Windows drops a dot or a
// space that ends a name from any path but a long form, so the name would open another file or
// none; a name that is not Unicode has no UTF-8 spelling to pass on.
std::string WhyNameIsSkipped(std::wstring_view name) {
  if (name.ends_with(L' ')) {
    return "skipped: its name ends in a space, which Windows drops from a path";
  }
  if (name.ends_with(L'.')) {
    return "skipped: its name ends in a dot, which Windows drops from a path";
  }
  const int units = static_cast<int>(name.size());
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name.data(), units, nullptr, 0, nullptr,
                          nullptr) <= 0) {
    return "skipped: its name is not valid Unicode";
  }
  return {};
}

// Reads the folder `relative` below the long-form folder `root`: its folders go on `pending`,
// its FBX files and what it skips into `walk`.
void WalkFolder(const std::wstring& root, const std::wstring& relative,
                std::vector<std::wstring>& pending, FolderWalk& walk) {
  const std::wstring here = relative.empty() ? root : root + L"\\" + relative;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW((here + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // Not even "." and "..": a drive's empty root.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      walk.skipped.push_back({BytesOf(relative), "cannot read the folder: " + LastSystemError()});
    }
    return;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring below =
        relative.empty() ? std::wstring(name) : relative + L"\\" + std::wstring(name);
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (const std::string why = WhyNameIsSkipped(name); !why.empty()) {
      // Only what the walk would have taken: a folder, or a file whose name is an FBX file's.
      const size_t kept = name.find_last_not_of(L" .");
      const std::wstring_view trimmed = name.substr(0, kept == name.npos ? 0 : kept + 1);
      if (folder || EndsInFbx(BytesOf(trimmed))) {
        walk.skipped.push_back({BytesOf(below), why});
      }
    } else if (folder) {
      // A link or junction to a folder is not followed: one leading above would never end.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) pending.push_back(below);
    } else if (EndsInFbx(BytesOf(name))) {
      walk.files.push_back(BytesOf(below));
    }
  } while (FindNextFileW(search, &found));
  const DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES) {
    walk.skipped.push_back(
        {BytesOf(relative), "cannot read the folder: " + SystemErrorText(ended)});
  }
}

}  // namespace

bool MakeFolders(const std::string& path, std::string& problem) {
  const std::wstring native = NativePath(path);
  // The whole path first: "C:newdir" lies in drive C's current folder, which the folders above it
  // are looked for in; the long form makes any depth.
  const std::wstring folder = native.empty() ? native : WithoutFinalSeparators(LongFormOf(native));
  if (folder.empty()) {
    problem = "the name is not a valid path";
    return false;
  }
  std::vector<std::wstring> missing;
  for (std::wstring at = folder;
       !at.empty() && GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES;
       at = ParentOf(at)) {
    missing.push_back(at);
  }
  for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
    if (!CreateDirectoryW(made->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      problem = LastSystemError();
      return false;
    }
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return true;
  }
  problem = attributes == INVALID_FILE_ATTRIBUTES ? LastSystemError() : "it is not a folder";
  return false;
}

FolderWalk FindFbxFiles(const std::string& folder) {
  FolderWalk walk;
  const std::wstring native = NativePath(folder.empty() ? "." : folder);
  // Every folder in the long form, so that no depth is beyond the classic limit.
  const std::wstring root = native.empty() ? native : WithoutFinalSeparators(LongFormOf(native));
  if (root.empty()) {
    walk.skipped.push_back({"", "cannot read the folder: the name is not a valid path"});
    return walk;
  }
  // A list of the folders still to read rather than a recursion: a deep tree takes no stack.
  std::vector<std::wstring> pending = {L""};
  while (!pending.empty()) {
    const std::wstring relative = std::move(pending.back());
    pending.pop_back();
    WalkFolder(root, relative, pending, walk);
  }
  SortWalk(walk);
  return walk;
}

std::optional<FilePlace> PlaceOfPath(const std::string& path, PlaceMemo* memo) {
  const std::wstring native = NativePath(path);
  std::wstring folder = native.empty() ? native : WithoutFinalSeparators(LongFormOf(native));
  // The whole path is normalised as Windows opens it: what lies below the folder found is spelled
  // as Windows spells it.
  std::wstring rest;
  HANDLE opened = INVALID_HANDLE_VALUE;
  do {
    const std::wstring parent = ParentOf(folder);
    if (parent.empty()) return std::nullopt;
    const size_t name = parent.size() + (parent.back() == L'\\' ? 0 : 1);
    rest = folder.substr(name) + (rest.empty() ? L"" : L"\\" + rest);
    folder = parent;
    opened = OpenForAttributes(folder, FinalLink::Follow);
  } while (opened == INVALID_HANDLE_VALUE);
  FilePlace place;
  const bool known = IdentityOfHandle(opened, place.folder);
  const bool folds = known && FoldsCaseOnce(memo, place.folder,
                                                    [&] { return !FolderIsCaseSensitive(opened); });
  CloseHandle(opened);
  if (!known) return std::nullopt;
  place.rest = BytesOf(folds ? FoldedCase(rest) : rest);
  return place;
}

// ---- Input files --------------------------------------------------------------------------------

bool OpenInputFile(const std::string& path, InputFile& file, std::string& reason) {
  const std::wstring native = NativePath(path);
  if (native.empty()) {
    reason = "the name is not valid Unicode";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = "it is a folder";
    return false;
  }
  // Others may go on reading, writing or renaming the file, as on Linux.
  HANDLE handle = CreateFileW(
      native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    reason = LastSystemError();
    return false;
  }
  LARGE_INTEGER length{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    reason = KindOfHandle(handle);
  } else if (!GetFileSizeEx(handle, &length) || length.QuadPart < 0) {
    reason = LastSystemError();
  } else {
    file.handle = reinterpret_cast<std::intptr_t>(handle);
    file.size = static_cast<std::uint64_t>(length.QuadPart);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) file.identity = IdentityOf(info);
    return true;
  }
  CloseHandle(handle);
  return false;
}

long long ReadInputFile(const InputFile& file, std::uint8_t* buffer, std::size_t room) {
  DWORD got = 0;
  if (!ReadFile(HandleOf(file.handle), buffer, static_cast<DWORD>(room), &got, nullptr)) return -1;
  return got;
}

void CloseInputFile(const InputFile& file) { CloseHandle(HandleOf(file.handle)); }

// ---- Output files -------------------------------------------------------------------------------

Created CreateNewFile(const std::string& path, OutputFile& file) {
  const std::wstring native = NativePath(path);
  if (native.empty()) return Created::Failed;
  // Not shared: nobody sees the content before it is renamed into place. DELETE, so that it can
  // be marked for deletion (RemoveOnClose), where the folder grants it.
  const DWORD accesses[] = {GENERIC_WRITE | DELETE, GENERIC_WRITE};
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (const DWORD access : accesses) {
    handle = CreateFileW(native.c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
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

namespace {

bool MarkForDeletion(OutputFile file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(HandleOf(file), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

}  // namespace

bool RemoveOnClose(OutputFile file) { return MarkForDeletion(file, true); }

bool KeepOnClose(OutputFile file) { return MarkForDeletion(file, false); }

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

Created LinkFile(const std::string& existing, const std::string& path) {
  const std::wstring source = NativePath(existing);
  const std::wstring link = NativePath(path);
  if (source.empty() || link.empty()) return Created::Failed;
  if (CreateHardLinkW(link.c_str(), source.c_str(), nullptr)) return Created::Yes;
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Created::NameTaken
                                                                     : Created::Failed;
}

OutputFile LockFolder(const std::string& folder) {
  // The folder at the end of any junction or link on the way, as the outputs' renames meet it.
  FileIdentity identity;
  if (!IdentityOfPath(folder.empty() ? "." : folder, identity, FinalLink::Follow)) {
    return kNoOutputFile;
  }
  // Every session sees a Global name; where it cannot be made (another user's run made it and
  // this one may not open it), the session's own.
  const std::wstring folderName =
      L"fbxbake-outputs-" + HexOf(identity.device) + L"-" + HexOf(identity.file);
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

// ---- What ends a run ----------------------------------------------------------------------------

// Nothing is blocked on a thread: the console's events come on a thread of their own, which
// waits for the holds (OnConsoleControl).
HeldSignals HoldEndingSignals() {
  // The process is ending: the console's handler ends it once the holds are released.
  while (!BeginHold()) Sleep(1);
  return {};
}

void ReleaseEndingSignals(const HeldSignals&) { EndHold(); }

// ---- The process, the console and the debugger channel -----------------------------------------

StandardStreams PrepareProcess() {
  static constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                               STD_ERROR_HANDLE};
  StandardStreams streams;
  std::FILE** const used[] = {&streams.input, &streams.output, &streams.error};
  for (int stream = 0; stream < 3; ++stream) {
    const DWORD which = kStandardHandles[stream];
    // A launcher may hand over a handle number that is not open here: the first file this
    // program opened could get it, and with it everything written to the stream.
    if (!IsOpenHandle(GetStdHandle(which))) {
      HANDLE nul =
          CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
    }
    // The C library set up its streams from the handles before main, and one that had none
    // cannot be opened again.
    const int descriptor = _fileno(*used[stream]);
    if (descriptor < 0 || !IsOpenHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)))) {
      if (std::FILE* nul = std::fopen("NUL", stream == 0 ? "rb" : "wb")) *used[stream] = nul;
    }
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  return streams;
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(BytesOf(wide[i]));
  LocalFree(wide);
  return arguments;
}

bool WriteConsoleText(std::FILE* stream, std::string_view text, std::string* problem) {
  std::fflush(stream);
  if (HANDLE console = ConsoleOf(stream)) {
    const std::wstring wide = WideOf(text);
    const wchar_t* rest = wide.data();
    DWORD left = static_cast<DWORD>(wide.size());
    DWORD written = 0;
    while (left > 0 && WriteConsoleW(console, rest, left, &written, nullptr) && written > 0) {
      rest += written;
      left -= written;
    }
    if (left > 0 && problem != nullptr) {
      *problem = std::system_category().message(static_cast<int>(GetLastError()));
    }
    return left == 0;
  }
  if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
  return WriteThroughStream(stream, text, problem);
}

bool IsTerminal(std::FILE* stream) { return ConsoleOf(stream) != nullptr; }

void WaitForKey(std::FILE* input) {
  HANDLE console = ConsoleOf(input);
  if (console == nullptr) {
    std::fgetc(input);
    return;
  }
  // Key releases (the Enter that started the program) and modifiers alone do not count.
  INPUT_RECORD record{};
  DWORD read = 0;
  while (ReadConsoleInputW(console, &record, 1, &read) && read == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !IsModifierKey(record.Event.KeyEvent.wVirtualKeyCode)) {
      return;
    }
  }
}

bool ReadConsoleLine(std::FILE* input, std::string& line) {
  line.clear();
  HANDLE console = ConsoleOf(input);
  if (console == nullptr) {
    int c = 0;
    while ((c = std::fgetc(input)) != EOF && c != '\n') line += static_cast<char>(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
  }
  std::wstring wide;
  wchar_t buffer[512];
  DWORD read = 0;
  bool ended = false;
  while (!ended && ReadConsoleW(console, buffer, static_cast<DWORD>(std::size(buffer)), &read,
                                nullptr) &&
         read > 0) {
    wide.append(buffer, read);
    ended = wide.back() == L'\n';
  }
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
  line = BytesOf(wide);
  return ended || !line.empty();
}

bool HasOwnConsole() {
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

std::uint64_t MemoryForRun() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  // A job object's limit shows in the total the process may commit.
  return std::min<std::uint64_t>(status.ullTotalPhys, status.ullTotalPageFile);
}

// Large pages on Windows need a privilege that a converter has no business asking for.
void PreferLargePages(void*, std::size_t) {}

void SendToDebugger(std::string_view text) {
  const std::string bytes = BytesOf(WideOf(text) + L"\n", kDebuggerCodePage);
  OutputDebugStringA(bytes.c_str());
}

}  // namespace fbxbake::detail
