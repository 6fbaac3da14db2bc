// The conversion driver: one run converts the FBX file named by the first argument into the
// static mesh, skinned mesh and animation frame files beside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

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

// The three output names: the input path without its last four characters (whatever they are;
// an input of four characters or fewer leaves nothing) plus ".smo", ".amo" and ".oaf". A
// character is a byte on Linux and a Unicode character on Windows (os/os.h).
struct OutputNames {
  std::string staticMesh;
  std::string skinnedMesh;
  std::string animation;
};
OutputNames DeriveOutputNames(std::string_view inputPath, NameUnit unit = kNativeNameUnit);

// True when the last four characters of `inputPath` reach into its folder part ("sub/a.f"): its
// outputs would be named outside the input's folder, so the run refuses it. A bare name of four
// characters or fewer ("a.b") keeps the empty base name in the working folder.
bool NameReachesIntoFolder(std::string_view inputPath, NameUnit unit = kNativeNameUnit);

// Number of whole 60-fps frames from time 0 to the take's local stop time (the start is not
// subtracted), truncated toward zero.
int64_t FrameCountOf(int64_t localStop, int64_t importOffset);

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
