// The Windows console and debugger output channel. (Elsewhere standard error is the debugger
// channel and the console is a byte stream, which the driver's tests check.)
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "driver/driver_test_helpers.h"
#include "os/os.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace fbxbake::detail::testing {
namespace {

// OutputDebugStringA raises this exception with the length (with the closing zero) and address of
// the bytes; a debugger catches it, and so does a vectored handler before any debugger is asked.
std::string* gDebuggerText = nullptr;
LONG CALLBACK CatchDebuggerText(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || gDebuggerText == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto* bytes = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
  gDebuggerText->append(bytes, strnlen(bytes, record.ExceptionInformation[0]));
  return EXCEPTION_CONTINUE_EXECUTION;
}

std::string DebuggerTextOf(std::string_view text) {
  std::string captured;
  gDebuggerText = &captured;
  void* handler = AddVectoredExceptionHandler(1, CatchDebuggerText);
  SendToDebugger(text);
  RemoveVectoredExceptionHandler(handler);
  gDebuggerText = nullptr;
  return captured;
}

TEST(WindowsDebuggerChannel, DiagnosticsGoOutAsCp932Lines) {
  struct Case {
    std::string_view text;
    std::string cp932;
  };
  const std::vector<Case> cases = {
      {kTakeText,
       "\x83\x41\x83\x6a\x83\x81\x81\x5b\x83\x56\x83\x87\x83\x93\x8f\xee\x95\xf1\x82\xaa\x8a\xdc"
       "\x82\xdc\x82\xea\x82\xc4\x82\xa8\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\n"},
      {kWriteErrorText,
       "\x83\x74\x83\x40\x83\x43\x83\x8b\x8f\x6f\x97\xcd\x82\xc9\x83\x47\x83\x89\x81\x5b\x82\xaa"
       "\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n"},
      // Full-width digits and the exclamation mark of the material diagnostic.
      {"１!", "\x82\x50!\n"},
      {"CGFXのみ対応", "CGFX\x82\xcc\x82\xdd\x91\xce\x89\x9e\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DebuggerTextOf(c.text), c.cp932) << c.text;
  }
}

// A console shows the characters of a message whatever its output code page. The console is the
// one the tests run in; without one (output redirected everywhere) there is nothing to look at.
TEST(WindowsConsole, MessagesShowInCp932AndUtf8Consoles) {
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) {
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    GTEST_SKIP() << "no console: run the tests in a terminal to check it";
  }
  std::FILE* stream = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(screen), 0), "w");
  ASSERT_NE(stream, nullptr);
  const std::wstring expected = L"変換するファイル名を入力してください。";
  const UINT saved = GetConsoleOutputCP();
  for (UINT codePage : {932u, 65001u}) {
    SCOPED_TRACE(codePage);
    ASSERT_TRUE(SetConsoleOutputCP(codePage));
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &before));
    WriteConsoleLine(stream, kPromptText);
    // A wide character may fill two cells, each reading back as the character.
    std::wstring cells(2 * expected.size(), L'\0');
    DWORD read = 0;
    COORD at{0, before.dwCursorPosition.Y};
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()),
                                            at, &read));
    cells.resize(read);
    std::wstring shown;
    for (wchar_t c : cells) {
      if (shown.empty() || shown.back() != c) shown += c;
    }
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
  }
  SetConsoleOutputCP(saved);
  std::fclose(stream);
}

}  // namespace
}  // namespace fbxbake::detail::testing
#endif
