// Private to fbxdump: the record view, which needs the record reader alone, and the output that
// both views print through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "fbx/records/records.h"

namespace fbxbake::detail {

// What is printed, written out a piece at a time; the first write that fails ends the printing.
struct DumpOutput {
  std::FILE* file = nullptr;
  std::string text;
  std::string problem;  // why a write failed, in the system's words; empty while none has

  bool Failed() const { return !problem.empty(); }
  void Flush() {
    if (!Failed() && !text.empty() && !WriteConsoleText(file, text, &problem) && problem.empty()) {
      problem = "the write failed";
    }
    text.clear();
  }
  // Writes the text out once it has grown large.
  void FlushWhenLarge() {
    if (text.size() > (1 << 16)) Flush();
  }
};

// Prints the record tree of every section of the file at `path`: one record per line, indented two
// spaces per depth, in file order. False, with the reader's status and
// message in `error`, when the file or one of its blocks is refused.
bool DumpRecords(const std::string& path, uint64_t memoryLimit, DumpOutput& out, FbxError& error);

}  // namespace fbxbake::detail
