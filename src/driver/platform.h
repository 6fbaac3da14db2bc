// The command line, the console and the debugger output channel as this platform offers them, for
// fbxbake and fbxdump. Text is UTF-8 inside the programs; only these calls convert it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fbxbake {

// How the output name rule counts the four characters it drops from the input path.
enum class NameUnit {
  Byte,       // a Linux name is any bytes
  CodePoint,  // one Unicode character, however many bytes (or UTF-16 units) it takes
};
#if defined(_WIN32)
// A Windows name is Unicode: dropping whole characters keeps the rest a valid name.
inline constexpr NameUnit kNativeNameUnit = NameUnit::CodePoint;
#else
inline constexpr NameUnit kNativeNameUnit = NameUnit::Byte;
#endif

// The version of the programs, as the build's project version gives it.
std::string_view ProgramVersion();

// The command-line arguments, the program name first. On Windows they are decoded from the UTF-16
// command line into UTF-8 (a unit that is not Unicode, a lone surrogate, becomes U+FFFD, so such a
// name is reported as not found rather than read as another); elsewhere they are `argv` as given.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes `text` to `stream` and flushes it. A Windows console gets the text as UTF-16, so it
// shows right whatever its code page (CP932 or UTF-8 alike); anything else (a file, a pipe, a
// Linux terminal) gets the UTF-8 bytes as they are, line feeds not turned into CR LF.
void WriteConsoleText(std::FILE* stream, std::string_view text);

// The same for `text` and a line feed.
void WriteConsoleLine(std::FILE* stream, std::string_view text);

// Waits for the user after a console message. From an interactive Windows console it reads one
// key press; otherwise it reads one character from `input` (a terminal passes it on at Enter).
// The end of input, or input that cannot be read, goes on at once.
void WaitForKey(std::FILE* input);

// The memory a run may use: the machine's physical memory, or less when the process's limits
// (address space, data size) say so.
std::uint64_t MemoryForRun();

// Sends one diagnostic line to the debugger output channel. On Windows that is
// OutputDebugStringA, with the text converted to CP932 by the system; elsewhere standard error is
// that channel, which the caller writes, and this does nothing.
void SendToDebugger(std::string_view text);

}  // namespace fbxbake
