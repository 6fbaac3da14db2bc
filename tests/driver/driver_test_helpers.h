// Running the converter: in this process through RunFbxbake, or as the fbxbake program in a
// folder of its own, with the console captured.
#pragma once

#include <stdio.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "dump.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {

inline std::string ReadBack(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// RunFbxbake with `arguments` after the program name, standard input at its end.
inline RunResult RunInProcess(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv = {"fbxbake"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  FILE* input = std::tmpfile();
  FILE* output = std::tmpfile();
  FILE* diagnostics = std::tmpfile();
  RunResult result;
  result.status = RunFbxbake(argv, {input, output, diagnostics});
  result.output = ReadBack(output);
  result.diagnostics = ReadBack(diagnostics);
  std::fclose(input);
  std::fclose(output);
  std::fclose(diagnostics);
  return result;
}

// RunFbxdump with `arguments` after the program name, its output into `output` (a scratch file
// when null).
inline RunResult DumpInProcess(const std::vector<std::string>& arguments, uint64_t memoryLimit,
                        std::FILE* output = nullptr) {
  std::vector<std::string> argv = {"fbxdump"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::FILE* scratch = output == nullptr ? std::tmpfile() : nullptr;
  std::FILE* diagnostics = std::tmpfile();
  RunResult result;
  result.status = RunFbxdump(argv, {output != nullptr ? output : scratch, diagnostics}, memoryLimit);
  if (scratch != nullptr) {
    result.output = ReadBack(scratch);
    std::fclose(scratch);
  }
  result.diagnostics = ReadBack(diagnostics);
  std::fclose(diagnostics);
  return result;
}

// Standard error without the lines every run prints, the summary of each converted file and the
// run's totals: what is left is what the run had to say about its files.
inline std::string Reported(const std::string& diagnostics) {
  static const std::regex summary(
      R"(^fbxbake: .*: \d+ (mesh|meshes), \d+ vert.*\(\d+\.\d\d s\)$|)"
      R"(^fbxbake: \d+ files?: \d+ converted, \d+ refused, \d+ failed \(\d+\.\d s\)$)");
  std::istringstream lines(diagnostics);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_match(line, summary)) kept += line + "\n";
  }
  return kept;
}

// `diagnostics` without its lines of lossy warnings (`...: warning: ... [CODE]`), which a quiet
// run prints as well.
inline std::string WithoutWarnings(const std::string& diagnostics) {
  static const std::regex warning(R"(^fbxbake: .*warning: .* \[[a-z-]+\]$)");
  std::istringstream lines(diagnostics);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_match(line, warning)) kept += line + "\n";
  }
  return kept;
}

// `diagnostics` with the code that ends each warning line (" [no-uv]") taken off.
inline std::string WithoutCodes(const std::string& diagnostics) {
  static const std::regex code(R"( \[[a-z-]+\]$)");
  std::istringstream lines(diagnostics);
  std::string kept;
  for (std::string line; std::getline(lines, line);) kept += std::regex_replace(line, code, "") + "\n";
  return kept;
}

// The lines of a fixed diagnostic and of an output that cannot be written, as a run prints them
// about `path`.
inline std::string WriteErrorLines(const std::string& path, const std::string& output,
                                   const std::string& reason) {
  return "fbxbake: " + path + ": error: " + std::string(kWriteErrorText) +
         " (an output file could not be written)\nfbxbake: " + path + ": error: cannot write " +
         output + ": " + reason;
}

// A name made to act on a terminal and to forge a log: an OSC that retitles the window ended by
// BEL, a CSI that clears the screen, a carriage return and line feeds around a forged totals
// line, a C1 CSI, DEL and a byte that is not UTF-8; and how the programs show it.
inline const std::string kHostileName =
    "\x1b]0;owned\x07\x1b[2J\r\nfbxbake: 1 file: 1 converted, 0 refused, 0 failed (0.1 s)\n"
    "\xc2\x9b" "31m\x7f\xff";
inline const std::string kHostileNameShown =
    "\\x1b]0;owned\\x07\\x1b[2J\\x0d\\x0afbxbake: 1 file: 1 converted, 0 refused, 0 failed "
    "(0.1 s)\\x0a\\u009b31m\\x7f\\xff";

// Number of times `needle` occurs in `text`.
inline int CountOf(const std::string& text, std::string_view needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace fbxbake::detail::testing
