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

// Started in a console of its own (as a double click or a drop starts it; here, the terminal the
// tests run in under Wine), a run that refused its file waits for a key after its messages, so
// that the window stays open: a key queued in the console's input is taken. With -q it is not.
TEST(WindowsConsole, ARefusedRunWaitsForAKeyInAConsoleOfItsOwn) {
  HANDLE keys = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (keys == INVALID_HANDLE_VALUE || !GetConsoleMode(keys, &mode) || !HasOwnConsole()) {
    if (keys != INVALID_HANDLE_VALUE) CloseHandle(keys);
    GTEST_SKIP() << "no console of this process's own: run the tests in a terminal to check it";
  }
  std::FILE* input = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(keys), _O_RDONLY), "r");
  ASSERT_NE(input, nullptr);
  TempFolder folder("own_console");
  const std::string missing = folder.PathOf("none.fbx");
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    FlushConsoleInputBuffer(keys);
    INPUT_RECORD press{};
    press.EventType = KEY_EVENT;
    press.Event.KeyEvent = {TRUE, 1, 'X', 0, {L'x'}, 0};
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(keys, &press, 1, &written));
    FILE* output = std::tmpfile();
    FILE* diagnostics = std::tmpfile();
    std::vector<const char*> argv = {"fbxbake", missing.c_str()};
    if (quiet) argv.insert(argv.begin() + 1, "-q");
    ConsoleStreams streams{input, output, diagnostics};
    streams.ownConsole = true;
    EXPECT_EQ(RunFbxbake(argv, streams), kExitInputRefused);
    // The terminal may add events of its own meanwhile: the key is looked for among them.
    INPUT_RECORD queued[64];
    DWORD left = 0;
    ASSERT_TRUE(PeekConsoleInputW(keys, queued, 64, &left));
    bool keyLeft = false;
    for (DWORD e = 0; e < left; ++e) {
      keyLeft |= queued[e].EventType == KEY_EVENT && queued[e].Event.KeyEvent.bKeyDown &&
                 queued[e].Event.KeyEvent.uChar.UnicodeChar == L'x';
    }
    EXPECT_EQ(keyLeft, quiet);
    EXPECT_EQ(ReadBack(output), quiet ? "" : "Press a key to close this window.\n");
    std::fclose(output);
    std::fclose(diagnostics);
  }
  FlushConsoleInputBuffer(keys);
  std::fclose(input);
}

}  // namespace
}  // namespace fbxbake::detail::testing
#endif
