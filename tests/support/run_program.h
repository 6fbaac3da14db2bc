// Runs a program in a folder of its own with standard input at its end, capturing what it prints.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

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

#if defined(_WIN32)

// `argument` quoted so that the program's command-line parsing gives it back unchanged.
inline std::wstring CommandLineQuoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand as they are.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

inline HANDLE InheritableFile(const std::filesystem::path& path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs `program` with `arguments` (UTF-8) in `workingFolder`, standard input from NUL.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder) {
  TempFolder capture("fbxbake_console");
  const std::filesystem::path executable = std::filesystem::absolute(PathFromUtf8(program));
  std::wstring commandLine = CommandLineQuoted(executable.wstring());
  for (const std::string& argument : arguments) {
    commandLine += L" " + CommandLineQuoted(PathFromUtf8(argument).wstring());
  }
  HANDLE input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE output = InheritableFile(capture.Path() / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE errors = InheritableFile(capture.Path() / "err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  RunResult result;
  result.status = -1;
  if (CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     workingFolder.c_str(), &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code & 0xFF);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(errors);
  result.output = ReadWholeFile(capture.PathOf("out")).value_or("");
  result.diagnostics = ReadWholeFile(capture.PathOf("err")).value_or("");
  return result;
}

#else

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs `program` with `arguments` in `workingFolder`, standard input from /dev/null.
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

#endif

}  // namespace fbxbake::testing
