// The console, the command line and the debugger channel: POSIX streams, or the Windows console
// and wide API.
#include "driver/platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <climits>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace fbxbake {

std::string_view ProgramVersion() { return FBXBAKE_VERSION; }

bool WriteConsoleLine(std::FILE* stream, std::string_view text, std::string* problem) {
  std::string line(text);
  line += '\n';
  return WriteConsoleText(stream, line, problem);
}

namespace {

// Writes `text` through the C library's stream; on failure its reason, from errno.
bool WriteThroughStream(std::FILE* stream, std::string_view text, std::string* problem) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (std::fflush(stream) == 0 && written) return true;
  if (problem != nullptr) {
    *problem = errno != 0 ? std::generic_category().message(errno) : "the write failed";
  }
  std::clearerr(stream);
  return false;
}

}  // namespace

#if defined(_WIN32)

namespace {

constexpr UINT kDebuggerCodePage = 932;

// UTF-16 from UTF-8; what is not UTF-8 becomes U+FFFD.
std::wstring WideOf(std::string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int bytes = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units);
  return wide;
}

// `wide` in code page `codePage`; what the code page lacks becomes its default character.
std::string BytesOf(std::wstring_view wide, UINT codePage) {
  if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) return {};
  const int units = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(codePage, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
  }
  return text;
}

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

bool IsModifierKey(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
         key == VK_LWIN || key == VK_RWIN;
}

}  // namespace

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
      HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
      if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
    }
    // The C library set up its streams from the handles before main, and one that had none
    // cannot be opened again.
    const int descriptor = _fileno(*used[stream]);
    if (descriptor < 0 || !IsOpenHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)))) {
      if (std::FILE* nul = std::fopen("NUL", stream == 0 ? "rb" : "wb")) *used[stream] = nul;
    }
  }
  return streams;
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(BytesOf(wide[i], CP_UTF8));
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

std::uint64_t MemoryForRun() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  // A job object's limit shows in the total the process may commit.
  return std::min<std::uint64_t>(status.ullTotalPhys, status.ullTotalPageFile);
}

void SendToDebugger(std::string_view text) {
  const std::string bytes = BytesOf(WideOf(text) + L"\n", kDebuggerCodePage);
  OutputDebugStringA(bytes.c_str());
}

#else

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
  return {};
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool WriteConsoleText(std::FILE* stream, std::string_view text, std::string* problem) {
  return WriteThroughStream(stream, text, problem);
}

void WaitForKey(std::FILE* input) { std::fgetc(input); }

std::uint64_t MemoryForRun() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0
                             ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                             : UINT64_MAX;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
    }
  }
  return memory;
}

void SendToDebugger(std::string_view) {}

#endif

}  // namespace fbxbake
