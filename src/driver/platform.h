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
// ignored).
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
