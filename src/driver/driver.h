// The program: the command line, the console and the exit statuses. One run converts the FBX files
// named on the command line (and those found in the folders named there) into the static mesh,
// skinned mesh and animation frame files beside each, or in an output folder, through the
// conversion path (convert/convert.h), which also gives the output names.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "os/os.h"

namespace fbxbake::detail {

// Where a run talks: the console (two messages, each followed by a wait for one key from
// `input`; the end of input goes on at once) and standard error, which gets every diagnostic
// (also sent to the debugger output channel) and the one line of a refused input.
struct ConsoleStreams {
  std::FILE* input = stdin;
  std::FILE* output = stdout;
  std::FILE* diagnostics = stderr;
  // When `diagnostics` is a terminal, how long a run goes before it shows its progress there.
  std::chrono::milliseconds progressAfter{500};
  // The console is the program's own (os/os.h: HasOwnConsole): a run that refused or failed then
  // waits for a key after its messages as well, so that its window stays open to be read.
  bool ownConsole = false;
};

// Exit statuses of a run besides those of its files' conversions (convert/convert.h: kExit*).
inline constexpr int kExitUsage = 2;          // the command line is wrong; nothing was converted
inline constexpr int kExitNoArgument = -1;

// Runs the converter on `arguments` (the program name first, then options and inputs, as
// driver/command_line.h reads them). "--help" or "-h" prints the usage, "--version" the version,
// each without waiting; a wrong command line prints what is wrong and the usage on standard error
// and converts nothing. With no argument at all it prompts for a file name and reads a line: a
// path typed or dragged there (quotes around it dropped) is converted as if it had been named;
// an empty line or the end of input returns kExitNoArgument. The two console messages carry an
// English gloss when the console output is a terminal. Returns the exit status: the worst of the
// files' (refused, then failed output or --strict). The inputs and the arrays they declare share `memoryLimit` (by default what the
// machine, the process's limits and its control group's memory limit give).
int RunFbxbake(std::span<const char* const> arguments, const ConsoleStreams& console,
               uint64_t memoryLimit = MemoryForRun());

}  // namespace fbxbake::detail
