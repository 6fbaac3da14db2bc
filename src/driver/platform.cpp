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
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace fbxbake {

std::string_view ProgramVersion() { return FBXBAKE_VERSION; }

void WriteConsoleLine(std::FILE* stream, std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteConsoleText(stream, line);
}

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

bool IsModifierKey(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
         key == VK_LWIN || key == VK_RWIN;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(BytesOf(wide[i], CP_UTF8));
  LocalFree(wide);
  return arguments;
}

void WriteConsoleText(std::FILE* stream, std::string_view text) {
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
    return;
  }
  if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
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

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void WriteConsoleText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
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
