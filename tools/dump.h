// fbxdump's run, callable in-process (the fbxdump program, its tests and the fuzzer).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "os/os.h"

namespace fbxbake::detail {

// Where a dump goes: the dump itself, and the one line of a refusal or a failure.
struct DumpStreams {
  std::FILE* output = stdout;
  std::FILE* diagnostics = stderr;
};

// Exit statuses of fbxdump.
inline constexpr int kDumpPrinted = 0;
inline constexpr int kDumpFailed = 1;  // the file was refused, did not fit, or the dump could not be written
inline constexpr int kDumpUsage = 2;   // the command line was not understood

// Runs fbxdump on `arguments` (the program name first): "FILE" prints the record tree,
// "--scene FILE" the scene, "--help" (or "-h") the usage and "--version" the version; anything
// else, a lone option or an argument that starts with a dash where the file goes included, prints
// a usage line and returns kDumpUsage. The file and the arrays it declares must fit in
// `memoryLimit`, as for fbxbake; a refusal prints "fbxdump: FILE: error: REASON" in the words
// fbxbake gives it (diagnostics/diagnostics.h: RefusalText), an allocation that fails later
// "fbxdump: FILE: error: not enough memory", and a write to `streams.output` that fails
// "fbxdump: FILE: error: cannot write the dump: REASON", each returning kDumpFailed.
int RunFbxdump(std::span<const std::string> arguments, const DumpStreams& streams,
               uint64_t memoryLimit = MemoryForRun());

}  // namespace fbxbake::detail
