// The conversion driver: one run converts the FBX file named by the first argument into the
// static mesh, skinned mesh and animation frame files beside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace fbxbake {

// Where a run talks: the console (two messages, each followed by a read of one character from
// `input`; the end of input goes on at once) and the diagnostics channel.
struct ConsoleStreams {
  std::FILE* input = stdin;
  std::FILE* output = stdout;
  std::FILE* diagnostics = stderr;
};

// The three output names: the input path without its last four bytes (whatever they hold; an
// input of four bytes or fewer leaves nothing) plus ".smo", ".amo" and ".oaf".
struct OutputNames {
  std::string staticMesh;
  std::string skinnedMesh;
  std::string animation;
};
OutputNames DeriveOutputNames(std::string_view inputPath);

// Number of whole 60-fps frames from time 0 to the take's local stop time (the start is not
// subtracted), truncated toward zero.
int64_t FrameCountOf(int64_t localStop, int64_t importOffset);

// Exit statuses of a run.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitInputRefused = 1;   // nothing was written
inline constexpr int kExitOutputFailed = 2;   // an output file could not be written
inline constexpr int kExitNoArgument = -1;

// Runs the converter on `arguments` (the program name first). Returns the exit status.
int RunFbxbake(std::span<const char* const> arguments, const ConsoleStreams& console);

}  // namespace fbxbake
