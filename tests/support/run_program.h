// Runs a program in a folder of its own with standard input at its end, capturing what it prints;
// or starts several at once and waits for them.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fbxbake::detail::testing {

struct RunResult {
  int status = 0;           // as a shell sees it: 0 to 255, -1 when the program did not exit
  std::string output;       // standard output
  std::string diagnostics;  // standard error
};

// How a program starts besides its arguments and folder.
struct RunOptions {
  // Standard streams (0 input, 1 output, 2 error) the program starts without: closed on Linux,
  // no handle at all on Windows. What a closed stream would have captured stays empty.
  std::vector<int> closedStreams{};
  // Linux only: the file size limit (RLIMIT_FSIZE) in bytes, 0 for none. The program starts with
  // SIGXFSZ in its default action, as a shell starts it.
  std::uint64_t fileSizeLimit = 0;
  // Linux only: the address space limit (RLIMIT_AS) in bytes, 0 for none.
  std::uint64_t addressSpaceLimit = 0;
  // Linux only: the user, and the group of the same number, the program runs as, without
  // supplementary groups (CanRunAs says whether this process may start it so); none: this one's.
  std::optional<unsigned> user{};
};

inline bool IsClosed(const RunOptions& options, int stream) {
  for (int closed : options.closedStreams) {
    if (closed == stream) return true;
  }
  return false;
}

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

// A program started and not yet waited for.
struct StartedProgram {
  std::unique_ptr<TempFolder> capture = std::make_unique<TempFolder>("fbxbake_console");
  PROCESS_INFORMATION process{};
  bool started = false;
};

// Starts `program` with `arguments` (UTF-8) in `workingFolder`, standard input from NUL.
inline StartedProgram StartProgram(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingFolder,
                                   const RunOptions& options = {}) {
  StartedProgram started;
  const std::filesystem::path executable = std::filesystem::absolute(PathFromUtf8(program));
  std::wstring commandLine = CommandLineQuoted(executable.wstring());
  for (const std::string& argument : arguments) {
    commandLine += L" " + CommandLineQuoted(PathFromUtf8(argument).wstring());
  }
  HANDLE handles[3] = {
      IsClosed(options, 0) ? nullptr : InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING),
      IsClosed(options, 1) ? nullptr
                           : InheritableFile(started.capture->Path() / "out", GENERIC_WRITE,
                                             CREATE_ALWAYS),
      IsClosed(options, 2) ? nullptr
                           : InheritableFile(started.capture->Path() / "err", GENERIC_WRITE,
                                             CREATE_ALWAYS)};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles[0];
  startup.hStdOutput = handles[1];
  startup.hStdError = handles[2];
  started.started = CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   0, nullptr, workingFolder.c_str(), &startup,
                                   &started.process) != 0;
  for (HANDLE handle : handles) {
    if (handle != nullptr) CloseHandle(handle);
  }
  return started;
}

// Waits for a started program to end.
inline RunResult WaitForProgram(StartedProgram& started) {
  RunResult result;
  result.status = -1;
  if (started.started) {
    WaitForSingleObject(started.process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(started.process.hProcess, &code)) {
      result.status = static_cast<int>(code & 0xFF);
    }
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    started.started = false;
  }
  result.output = ReadWholeFile(started.capture->PathOf("out")).value_or("");
  result.diagnostics = ReadWholeFile(started.capture->PathOf("err")).value_or("");
  return result;
}

#else

// A program started and not yet waited for.
struct StartedProgram {
  std::unique_ptr<TempFolder> capture = std::make_unique<TempFolder>("fbxbake_console");
  pid_t pid = -1;
};

// Makes this process (a child after fork) run as `user`, in the group of that number alone.
inline bool BecomeUser(unsigned user) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(user)) == 0 &&
         ::setuid(static_cast<uid_t>(user)) == 0;
}

// Starts `program` with `arguments` in `workingFolder`, standard input from /dev/null.
inline StartedProgram StartProgram(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingFolder,
                                   const RunOptions& options = {}) {
  StartedProgram started;
  const std::string folder = workingFolder.string();
  const std::string out = started.capture->PathOf("out");
  const std::string err = started.capture->PathOf("err");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  started.pid = ::fork();
  if (started.pid != 0) return started;
  // The child: only calls that are safe after fork until exec.
  const int streams[3] = {::open("/dev/null", O_RDONLY),
                          ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                          ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
  for (int stream = 0; stream < 3; ++stream) {
    if (streams[stream] < 0) ::_exit(127);
  }
  for (int stream = 0; stream < 3; ++stream) ::dup2(streams[stream], stream);
  for (int stream = 0; stream < 3; ++stream) {
    if (streams[stream] > 2) ::close(streams[stream]);
    if (IsClosed(options, stream)) ::close(stream);
  }
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  ::signal(SIGXFSZ, SIG_DFL);
  if (options.fileSizeLimit != 0) {
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.addressSpaceLimit != 0) {
    const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  if (options.user && !BecomeUser(*options.user)) ::_exit(127);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// Whether a program can be started as `user` (RunOptions::user): tried in a child of its own.
inline bool CanRunAs(unsigned user) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(BecomeUser(user) ? 0 : 1);
  int status = 1;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Waits for a started program to end.
inline RunResult WaitForProgram(StartedProgram& started) {
  RunResult result;
  result.status = -1;
  int status = 0;
  if (started.pid > 0 && ::waitpid(started.pid, &status, 0) == started.pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  started.pid = -1;
  result.output = ReadWholeFile(started.capture->PathOf("out")).value_or("");
  result.diagnostics = ReadWholeFile(started.capture->PathOf("err")).value_or("");
  return result;
}

#endif

// Runs `program` with `arguments` in `workingFolder` and waits for it.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workingFolder,
                            const RunOptions& options = {}) {
  StartedProgram started = StartProgram(program, arguments, workingFolder, options);
  return WaitForProgram(started);
}

}  // namespace fbxbake::detail::testing
