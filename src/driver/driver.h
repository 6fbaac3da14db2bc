// The program: the command line, the console and the exit statuses. One run converts the FBX file
// named by the first argument into the static mesh, skinned mesh and animation frame files beside
// it, through the conversion path (convert/convert.h), which also gives the output names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "convert/convert.h"
#include "os/os.h"

namespace fbxbake {

// Where a run talks: the console (two messages, each followed by a wait for one key from
// `input`; the end of input goes on at once) and standard error, which gets every diagnostic
// (also sent to the debugger output channel) and the one line of a refused input.
struct ConsoleStreams {
  std::FILE* input = stdin;
  std::FILE* output = stdout;
  std::FILE* diagnostics = stderr;
};

// Exit statuses of a run.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitInputRefused = 1;   // nothing was written
inline constexpr int kExitOutputFailed = 2;   // an output file could not be written
inline constexpr int kExitNoArgument = -1;

// Runs the converter on `arguments` (the program name first, then the input path; further
// arguments are ignored). A first argument of "--help" or "-h" prints the usage, "--version" the
// version, each without waiting. Returns the exit status. The input and the arrays it declares
// must fit in `memoryLimit` (by default what the machine and the process's limits give).
int RunFbxbake(std::span<const char* const> arguments, const ConsoleStreams& console,
               uint64_t memoryLimit = MemoryForRun());

}  // namespace fbxbake
