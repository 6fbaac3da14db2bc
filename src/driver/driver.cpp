// The run, from the command line to the console: the conversion itself is convert/'s.
#include "driver/driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "convert/convert.h"
#include "driver/command_line.h"
#include "driver/report.h"
#include "driver/run_console.h"
#include "os/os.h"
#include "pipeline/pipeline.h"
#include "text/text.h"

namespace fbxbake::detail {
namespace {

// The two console messages, and what they say for a reader who does not read Japanese, shown
// beside them on a terminal (a pipe or a file gets the fixed text alone).
struct ConsoleMessage {
  std::string_view text;
  std::string_view english;
};
constexpr ConsoleMessage kPrompt{"変換するファイル名を入力してください。",
                                 "enter the name of the file to convert"};
constexpr ConsoleMessage kCompleted{"コンバートしました。。", "converted"};
// Before the wait that keeps a refusal on screen in a window of the program's own.
constexpr std::string_view kCloseHint = "Press a key to close this window.";

void Say(const ConsoleStreams& console, const ConsoleMessage& message) {
  if (IsTerminal(console.output)) {
    WriteConsoleLine(console.output,
                     std::string(message.text) + " (" + std::string(message.english) + ")");
  } else {
    WriteConsoleLine(console.output, message.text);
  }
}

// Prints a console message and waits for one key; closed or redirected input goes on.
void SayAndWait(const ConsoleStreams& console, const ConsoleMessage& message) {
  Say(console, message);
  WaitForKey(console.input);
}

// The line typed at the prompt as a path: spaces around it, and the quotes a console puts
// around a dropped path with spaces in it, dropped.
std::string TypedPath(std::string_view line) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
  while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
    line = line.substr(1, line.size() - 2);
  }
  return std::string(line);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- The files of a run -------------------------------------------------------------------------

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
                 const std::optional<std::string>& outputFolder, bool manifest) {
  FileJob job;
  job.input = input;
  // In an output folder the names are made from the path below it, so that a short name ("abc")
  // gives the empty base name in that folder as it does beside the input.
  const std::string_view named = outputFolder ? relative : std::string_view(input);
  if (NameReachesIntoFolder(named)) {
    job.refusal = RefusalText(Refusal::NameTooShort);
    return job;
  }
  job.names = DeriveOutputNames(named);
  if (!manifest) job.names.manifest.clear();
  if (outputFolder) {
    for (std::string* name : {&job.names.staticMesh, &job.names.skinnedMesh, &job.names.animation,
                              &job.names.manifest}) {
      if (!name->empty()) *name = Joined(*outputFolder, *name);
    }
    job.outputFolder = FolderOf(job.names.staticMesh);
  }
  return job;
}

// What an output set is known by: the place of its first file on this machine, whatever its
// spelling ("a.smo", "./a.smo", "A.SMO" where the folder folds case, a linked folder), or its
// spelling where no place can be found.
struct OutputKey {
  std::optional<FilePlace> place;
  std::string spelling;
  friend auto operator<=>(const OutputKey&, const OutputKey&) = default;
};

OutputKey KeyOfOutputs(const OutputNames& names, PlaceMemo& memo) {
  if (std::optional<FilePlace> place = PlaceOfPath(names.staticMesh, &memo)) {
    return {std::move(place), {}};
  }
  return {std::nullopt, names.staticMesh};
}

// Whether two inputs name one file: the same spelling, or the same file at the end of the links.
bool SameInput(const std::string& first, const std::string& second) {
  FileIdentity a;
  FileIdentity b;
  return first == second || (IdentityOfPath(first, a, FinalLink::Follow) &&
                             IdentityOfPath(second, b, FinalLink::Follow) && a == b);
}

// Two inputs whose outputs would be the same files: the later one is refused rather than
// silently replacing the earlier one's files. The same file named twice is converted once.
void RefuseSharedOutputs(std::vector<FileJob>& jobs) {
  std::map<OutputKey, size_t> owners;
  PlaceMemo memo;
  std::vector<FileJob> kept;
  for (FileJob& job : jobs) {
    if (!job.refusal.empty()) {
      kept.push_back(std::move(job));
      continue;
    }
    const auto [owner, isNew] = owners.emplace(KeyOfOutputs(job.names, memo), kept.size());
    if (!isNew) {
      if (SameInput(kept[owner->second].input, job.input)) continue;
      job.refusal = RefusalText(Refusal::SharedOutputs, kept[owner->second].input);
    }
    kept.push_back(std::move(job));
  }
  jobs = std::move(kept);
}

// Every file the inputs name, in order: a folder's FBX files sorted, a file as it is named (one
// that does not exist is refused when it is read). A folder below which nothing can be read, a
// folder in it that cannot be read or a name skipped there, and a folder that holds no FBX file,
// each add a line to `problems` (and count among the refused in `problemCount`); the rest is
// converted all the same.
std::vector<FileJob> PlanFiles(const CommandLine& line, std::string& problems,
                               size_t& problemCount) {
  std::vector<FileJob> jobs;
  for (const std::string& input : line.inputs) {
    if (!IsFolder(input)) {
      jobs.push_back(PlanFile(input, std::string_view(input).substr(FolderOf(input).size()),
                              line.outputFolder, line.manifest));
      continue;
    }
    const FolderWalk walk = FindFbxFiles(input);
    for (const SkippedPath& skipped : walk.skipped) {
      const std::string path = skipped.path.empty() ? input : Joined(input, skipped.path);
      problems += RefusalLine(path, skipped.reason) + "\n";
      ++problemCount;
    }
    if (walk.files.empty() && walk.skipped.empty()) {
      // Most likely the wrong folder: a build must not pass for having converted nothing.
      problems += RefusalLine(input, RefusalText(Refusal::NoFbxInFolder)) + "\n";
      ++problemCount;
    }
    for (const std::string& relative : walk.files) {
      jobs.push_back(PlanFile(Joined(input, relative), relative, line.outputFolder, line.manifest));
    }
  }
  RefuseSharedOutputs(jobs);
  return jobs;
}

// ---- Converting one file ------------------------------------------------------------------------

struct RunSettings {
  bool quiet = false;
  bool verbose = false;
  uint64_t memoryLimit = 0;  // each file's share
  size_t files = 0;
  // The takes, the layout of the meshes without a skin and the manifest.
  WriteOptions write;
  bool strictLossy = false;
  std::vector<WarningCode> strictCodes;
};

TakeOptions TakeOptionsOf(const CommandLine& line) {
  return fbxbake::detail::TakeOptionsOf(line.take, line.allTakes, line.framesPerSecond,
                                        line.fromStart);
}

// What one file's conversion came to and the lines it prints.
struct FileOutcome {
  ConvertStatus status = ConvertStatus::Converted;
  std::string lines;
  // How many times each code was raised.
  std::array<size_t, std::size(kWarnings)> raised{};
  bool strictFailed = false;  // converted, but raised what --strict fails
};

// Counts a line of `code` and prints it when it must be: an error or a lossy warning always, an
// expected note with -v alone (else it is counted, and told once per file), anything else unless
// the run is quiet.
void AddLine(FileOutcome& outcome, const ReportLine& line, WarningCode code,
             const RunSettings& settings) {
  ++outcome.raised[static_cast<size_t>(code)];
  const WarningKind kind = InfoOf(code).kind;
  const bool printed = line.error || kind == WarningKind::Lossy ||
                       (kind == WarningKind::Expected ? settings.verbose : !settings.quiet);
  if (printed) outcome.lines += line.text + "\n";
}

// The codes that fail the file under --strict; empty when it passes.
std::string StrictFailures(const FileOutcome& outcome, const RunSettings& settings) {
  std::string codes;
  for (const WarningInfo& info : kWarnings) {
    const bool named = std::find(settings.strictCodes.begin(), settings.strictCodes.end(),
                                 info.code) != settings.strictCodes.end();
    const bool fails = named || (settings.strictLossy && info.kind == WarningKind::Lossy);
    if (!fails || outcome.raised[static_cast<size_t>(info.code)] == 0) continue;
    if (!codes.empty()) codes += ", ";
    codes += info.name;
  }
  return codes;
}

// Refuses a planned file before it is read. False, with the outcome set, when it is.
bool Prepare(const FileJob& job, FileOutcome& outcome) {
  std::string refusal = job.refusal;
  if (refusal.empty()) {
    if (const std::string output = OutputThatReplacesInput(job.input, job.names); !output.empty()) {
      refusal = RefusalText(Refusal::ReplacesInput, output);
    }
  }
  if (!refusal.empty()) {
    outcome = {ConvertStatus::InputRefused, RefusalLine(job.input, refusal) + "\n", {}};
    return false;
  }
  return true;
}

// ConvertFile into the job's files, with the output folder made once the input has been read: a
// refused input (one without the take asked for too) leaves no folder behind.
ConvertResult LoadAndWrite(const FileJob& job, Diagnostics& diagnostics,
                           const RunSettings& settings, const ProgressFunction& progress,
                           ConvertCounts& counts) {
  const SceneConsumer write = [&](Scene& scene, Worker& worker) {
    if (std::string problem = TakeProblem(scene, settings.write.takes); !problem.empty()) {
      return ConvertResult{ConvertStatus::TakeMissing, FbxStatus::Ok, std::move(problem)};
    }
    if (std::string problem; !job.outputFolder.empty() && !MakeFolders(job.outputFolder, problem)) {
      SendNote(diagnostics, "cannot make the output folder " + job.outputFolder + ": " + problem);
      return WrittenResult(false);
    }
    return WrittenResult(
        WriteFiles(scene, job.names, diagnostics, &worker, progress, &counts, settings.write));
  };
  return ConvertFile({job.input, {}}, write, {settings.memoryLimit, progress});
}

// Converts one planned file into its three files: each fixed diagnostic goes to the debugger
// channel as it is sent, and the file's lines are gathered for standard error.
FileOutcome ConvertPlanned(const FileJob& job, size_t index, const RunSettings& settings,
                           RunConsole& console) {
  FileOutcome outcome;
  if (!Prepare(job, outcome)) return outcome;
  const auto started = std::chrono::steady_clock::now();
  Diagnostics diagnostics;
  diagnostics.echo = [&](std::string_view text) {
    // The debugger channel gets every fixed text as it is sent, whatever the console prints.
    SendToDebugger(text);
    const DiagnosticGloss* gloss = GlossOf(text);
    AddLine(outcome, DiagnosticLine(job.input, text, {diagnostics.mesh, diagnostics.meshName}),
            gloss != nullptr ? gloss->code : WarningCode::Record, settings);
  };
  diagnostics.note = [&](std::string_view text, WarningCode code) {
    AddLine(outcome, NoteLine(job.input, text, {diagnostics.mesh, diagnostics.meshName}, code),
            code, settings);
  };
  const ProgressFunction progress = [&](std::string_view phase, double fraction) {
    console.Progress(index, job.input, phase, fraction);
  };
  ConvertCounts counts;
  const ConvertResult result = LoadAndWrite(job, diagnostics, settings, progress, counts);
  outcome.status = result.status;
  if (result.status == ConvertStatus::Converted) {
    if (!settings.quiet && !settings.verbose) {
      if (std::string notes = ExpectedNotesLine(job.input, outcome.raised); !notes.empty()) {
        outcome.lines += notes + "\n";
      }
    }
    if (!settings.quiet) {
      outcome.lines += SummaryLine(job.input, counts, SecondsSince(started), settings.write.takes) + "\n";
    }
    if (const std::string codes = StrictFailures(outcome, settings); !codes.empty()) {
      // Its outputs are in place: a build that stops on it still has them to look at.
      outcome.strictFailed = true;
      outcome.lines += RefusalLine(job.input, RefusalText(Refusal::StrictWarnings, codes)) + "\n";
    }
  } else if (result.status != ConvertStatus::OutputFailed) {
    // An output that failed has said why in its notes.
    outcome.lines += RefusalLine(job.input, result.reason) + "\n";
  }
  return outcome;
}

// ---- The run ------------------------------------------------------------------------------------

struct Tally {
  size_t converted = 0;
  size_t refused = 0;
  size_t failed = 0;
};

int ExitStatusOf(const Tally& tally) {
  if (tally.failed > 0) return kExitOutputFailed;
  return tally.refused > 0 ? kExitInputRefused : kExitConverted;
}

// Converts every job, `jobCount` at a time, each file's lines printed in the files' order.
Tally ConvertJobs(const std::vector<FileJob>& jobs, unsigned jobCount, const RunSettings& settings,
                  RunConsole& console) {
  std::vector<int> statuses(jobs.size(), kExitConverted);
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      FileOutcome outcome = ConvertPlanned(jobs[i], i, settings, console);
      statuses[i] = outcome.strictFailed ? kExitOutputFailed : ExitStatusOf(outcome.status);
      console.FileDone(i, std::move(outcome.lines));
    }
  };
  if (jobCount <= 1) {
    work();
  } else {
    std::vector<std::jthread> workers;
    try {
      for (unsigned j = 0; j < jobCount; ++j) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked: those that started share the files, or this one does them all.
      if (workers.empty()) work();
    }
  }
  Tally tally;
  for (const int exitStatus : statuses) {
    ++(exitStatus == kExitConverted      ? tally.converted
       : exitStatus == kExitInputRefused ? tally.refused
                                         : tally.failed);
  }
  return tally;
}

// One job per core unless told, never more than files, each with an equal share of the memory.
unsigned JobCountFor(const CommandLine& line, size_t files) {
  unsigned jobs = line.jobs != 0 ? line.jobs : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(jobs, files)));
}

int ConvertAll(const CommandLine& line, const ConsoleStreams& streams, uint64_t memoryLimit) {
  const auto started = std::chrono::steady_clock::now();
  std::string problems;
  size_t problemCount = 0;
  const std::vector<FileJob> jobs = PlanFiles(line, problems, problemCount);
  const unsigned jobCount = JobCountFor(line, jobs.size());
  RunConsole console(streams.diagnostics, jobs.size(),
                     !line.quiet && IsTerminal(streams.diagnostics), streams.progressAfter);
  console.Print(problems);
  const RunSettings settings{line.quiet,
                             line.verbose,
                             memoryLimit / jobCount,
                             jobs.size(),
                             {TakeOptionsOf(line), {line.place, line.rigid}, line.manifest},
                             line.strictLossy,
                             line.strictCodes};
  Tally tally = ConvertJobs(jobs, jobCount, settings, console);
  console.EndProgress();
  // What was refused before any file was read (a folder without an FBX file, a name skipped)
  // counts among the refused, so that the totals agree with the status.
  tally.refused += problemCount;
  const int status = ExitStatusOf(tally);
  if (!line.quiet) {
    console.Print(TotalsLine(tally.converted, tally.refused, tally.failed, SecondsSince(started)) +
                  "\n");
  }
  // The completion message only when it is true, and no wait in a build that asked for quiet.
  if (line.quiet) return status;
  if (status == kExitConverted) {
    SayAndWait(streams, kCompleted);
  } else if (streams.ownConsole && IsTerminal(streams.input)) {
    // Its window closes with it: the reasons stay on screen until the user has read them.
    WriteConsoleLine(streams.output, kCloseHint);
    WaitForKey(streams.input);
  }
  return status;
}

// ---- Listing the takes -------------------------------------------------------------------------

// Lists the takes of every file the inputs name on the console's output, in order; a file that
// cannot be read says why on standard error. Nothing is written, so nothing about the outputs
// (their names, a shared output) refuses a file here.
int ListAllTakes(const CommandLine& line, const ConsoleStreams& streams, uint64_t memoryLimit) {
  std::string problems;
  size_t problemCount = 0;
  const std::vector<FileJob> jobs = PlanFiles(line, problems, problemCount);
  WriteConsoleText(streams.diagnostics, problems);
  TakeOptions takes = TakeOptionsOf(line);
  takes.choice = TakeChoice::All;
  int status = problems.empty() ? kExitConverted : kExitInputRefused;
  for (const FileJob& job : jobs) {
    std::vector<TakePlan> plans;
    const SceneConsumer list = [&](Scene& scene, Worker&) {
      plans = PlanTakes(scene, takes);
      return ConvertResult{};
    };
    const ConvertResult result = ConvertFile({job.input, {}}, list, {memoryLimit, {}});
    if (result.status != ConvertStatus::Converted) {
      WriteConsoleText(streams.diagnostics, RefusalLine(job.input, result.reason) + "\n");
      status = std::max(status, ExitStatusOf(result.status));
      continue;
    }
    WriteConsoleText(streams.output, TakeListing(job.input, job.names.animation, plans, takes));
  }
  return status;
}

}  // namespace

int RunFbxbake(std::span<const char* const> arguments, const ConsoleStreams& console,
               uint64_t memoryLimit) {
  const CommandLine line = ParseCommandLine(arguments);
  switch (line.action) {
    case CommandAction::Prompt: {
      Say(console, kPrompt);
      std::string typed;
      ReadConsoleLine(console.input, typed);
      typed = TypedPath(typed);
      if (typed.empty()) return kExitNoArgument;
      // "--": a typed name is a file's, even when it starts with a dash.
      const std::vector<const char*> withEnd = {"fbxbake", "--", typed.c_str()};
      return ConvertAll(ParseCommandLine(withEnd), console, memoryLimit);
    }
    case CommandAction::Help:
      WriteConsoleLine(console.output, UsageText());
      return kExitConverted;
    case CommandAction::Version:
      WriteConsoleLine(console.output, "fbxbake " + std::string(ProgramVersion()));
      return kExitConverted;
    case CommandAction::UsageError:
      // The problem quotes the argument it is about.
      WriteConsoleLine(console.diagnostics, "fbxbake: " + EscapedText(line.problem));
      WriteConsoleLine(console.diagnostics, UsageText());
      return kExitUsage;
    case CommandAction::ListTakes:
      return ListAllTakes(line, console, memoryLimit);
    case CommandAction::Convert:
      break;
  }
  return ConvertAll(line, console, memoryLimit);
}

}  // namespace fbxbake::detail
