// The run, from the command line to the console: the conversion itself is convert/'s.
#include "driver/driver.h"

#include <new>
#include <set>

#include "convert/convert.h"
#include "driver/command_line.h"
#include "os/os.h"

namespace fbxbake {
namespace {

constexpr std::string_view kPrompt = "変換するファイル名を入力してください。";
constexpr std::string_view kCompleted = "コンバートしました。。";

// Prints a console message and waits for one key; closed or redirected input goes on.
void SayAndWait(const ConsoleStreams& console, std::string_view message) {
  WriteConsoleLine(console.output, message);
  WaitForKey(console.input);
}

// One file of a run: where it is read from and where its outputs go.
struct FileJob {
  std::string input;
  OutputNames names;
  std::string outputFolder;  // made before the conversion when not empty
  std::string refusal;       // why it is refused before it is read; empty when it is not
};

// `name` inside `folder`.
std::string Joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && kPathSeparators.find(path.back()) == std::string_view::npos) {
    path += kFolderSeparator;
  }
  return path + std::string(name);
}

// The job for `input`, found as `relative` below the folder it was named by (or named itself,
// `relative` being then its name alone).
FileJob PlanFile(const std::string& input, std::string_view relative,
                 const std::optional<std::string>& outputFolder) {
  FileJob job;
  job.input = input;
  const std::string outputBase = outputFolder ? Joined(*outputFolder, relative) : input;
  if (!outputFolder && NameReachesIntoFolder(input)) {
    job.refusal =
        "the file name is shorter than the four characters replaced to name the outputs, which "
        "would then lie outside its folder";
    return job;
  }
  job.names = DeriveOutputNames(outputBase);
  if (outputFolder) job.outputFolder = FolderOf(job.names.staticMesh);
  return job;
}

// Every file the inputs name, in order: a folder's FBX files sorted, a file as it is named (one
// that does not exist is refused when it is read). A folder that cannot be read all through adds
// a line to `problems`.
std::vector<FileJob> PlanFiles(const CommandLine& line, std::vector<std::string>& problems) {
  std::vector<FileJob> jobs;
  for (const std::string& input : line.inputs) {
    if (!IsFolder(input)) {
      jobs.push_back(PlanFile(input, std::string_view(input).substr(FolderOf(input).size()),
                              line.outputFolder));
      continue;
    }
    std::vector<std::string> found;
    std::string problem;
    if (!FindFbxFiles(input, found, problem)) {
      problems.push_back("fbxbake: " + input + ": cannot read the whole folder: " + problem);
    } else if (found.empty()) {
      // Most likely the wrong folder: a build must not pass for having converted nothing.
      problems.push_back("fbxbake: " + input + ": no .fbx file below it");
    }
    for (const std::string& relative : found) {
      jobs.push_back(PlanFile(Joined(input, relative), relative, line.outputFolder));
    }
  }
  return jobs;
}

// One line naming the file and the reason; the reader's message may name the file already.
std::string RefusalLine(const std::string& path, const std::string& message) {
  if (message.find(path) != std::string::npos) return "fbxbake: " + message;
  return "fbxbake: " + path + ": " + message;
}

// Converts one planned file into its three files, the diagnostics going to the debugger channel
// and standard error as they come, and the notes to standard error.
ConvertStatus ConvertPlanned(const FileJob& job, const ConsoleStreams& console,
                             uint64_t memoryLimit) {
  const auto say = [&console](std::string_view line) {
    WriteConsoleLine(console.diagnostics, line);
  };
  if (!job.refusal.empty()) {
    say(RefusalLine(job.input, job.refusal));
    return ConvertStatus::InputRefused;
  }
  if (const std::string output = OutputThatReplacesInput(job.input, job.names); !output.empty()) {
    say("fbxbake: " + job.input + ": the output " + output + " would replace the input");
    return ConvertStatus::InputRefused;
  }
  if (std::string problem; !job.outputFolder.empty() && !MakeFolders(job.outputFolder, problem)) {
    say("fbxbake: " + job.input + ": cannot make the output folder " + job.outputFolder + ": " +
        problem);
    return ConvertStatus::OutputFailed;
  }
  Diagnostics diagnostics;
  diagnostics.echo = [&say](std::string_view text) {
    SendToDebugger(text);
    say(text);
  };
  diagnostics.note = [&say](std::string_view text) { say("fbxbake: " + std::string(text)); };
  FbxError error;
  try {
    const ConvertStatus status =
        ConvertFile({job.input, {}}, job.names, diagnostics, error, memoryLimit);
    if (status == ConvertStatus::InputRefused) say(RefusalLine(job.input, error.message));
    return status;
  } catch (const std::bad_alloc&) {
    // Every output is still a temporary file, removed as the stack unwound.
    say("fbxbake: not enough memory to convert " + job.input);
    return ConvertStatus::InputRefused;
  }
}

int ExitStatusOf(ConvertStatus status) {
  switch (status) {
    case ConvertStatus::Converted: return kExitConverted;
    case ConvertStatus::InputRefused: return kExitInputRefused;
    case ConvertStatus::OutputFailed: return kExitOutputFailed;
  }
  return kExitOutputFailed;
}

int ConvertAll(const CommandLine& line, const ConsoleStreams& console, uint64_t memoryLimit) {
  std::vector<std::string> problems;
  const std::vector<FileJob> jobs = PlanFiles(line, problems);
  int status = problems.empty() ? kExitConverted : kExitInputRefused;
  for (const std::string& problem : problems) WriteConsoleLine(console.diagnostics, problem);
  for (const FileJob& job : jobs) {
    status = std::max(status, ExitStatusOf(ConvertPlanned(job, console, memoryLimit)));
  }
  // The completion message only when it is true, and no wait in a build that asked for quiet.
  if (status == kExitConverted && !line.quiet) SayAndWait(console, kCompleted);
  return status;
}

}  // namespace

int RunFbxbake(std::span<const char* const> arguments, const ConsoleStreams& console,
               uint64_t memoryLimit) {
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandAction::Prompt:
      SayAndWait(console, kPrompt);
      return kExitNoArgument;
    case CommandAction::Help:
      WriteConsoleLine(console.output, UsageText());
      return kExitConverted;
    case CommandAction::Version:
      WriteConsoleLine(console.output, "fbxbake " + std::string(ProgramVersion()));
      return kExitConverted;
    case CommandAction::UsageError:
      WriteConsoleLine(console.diagnostics, "fbxbake: " + line.problem);
      WriteConsoleLine(console.diagnostics, UsageText());
      return kExitUsage;
    case CommandAction::Convert:
      break;
  }
  return ConvertAll(line, console, memoryLimit);
}

}  // namespace fbxbake
