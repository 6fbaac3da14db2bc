// Runs a program in a folder of its own with standard input closed, capturing what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fbxbake::testing {

struct RunResult {
  int status = 0;           // as a shell sees it: 0 to 255, -1 when the program did not exit
  std::string output;       // standard output
  std::string diagnostics;  // standard error
};

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs `program` with `arguments` in `workingFolder`.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder) {
  TempFolder capture("fbxbake_console");
  std::string command = "cd " + ShellQuoted(workingFolder.string()) + " && " + ShellQuoted(program);
  for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
  command += " </dev/null >" + ShellQuoted(capture.PathOf("out")) + " 2>" +
             ShellQuoted(capture.PathOf("err"));
  const int status = std::system(command.c_str());
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadWholeFile(capture.PathOf("out")).value_or("");
  result.diagnostics = ReadWholeFile(capture.PathOf("err")).value_or("");
  return result;
}

}  // namespace fbxbake::testing
