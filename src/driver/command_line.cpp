// Reading the command line: options anywhere before "--", each value after its option.
#include "driver/command_line.h"

#include <charconv>

namespace fbxbake::detail {
namespace {

constexpr std::string_view kUsage =
    "usage: fbxbake [options] INPUT...\n"
    "Converts FBX files (binary or ASCII, versions 3.0 to 7.x) into three text files each, named\n"
    "after the file without its last four characters: .smo (static meshes), .amo (skinned meshes)\n"
    "and .oaf (the skeleton animation baked at 60 frames per second). An INPUT is a file, or a\n"
    "folder, whose every *.fbx file below it (in any case) is converted, in sorted order. The\n"
    "outputs go beside each file unless -o names a folder. When every file converted it says so\n"
    "and waits for a key.\n"
    "  -o, --output-dir DIR  write the outputs into DIR (made when missing), keeping each file's\n"
    "                        path relative to the folder it was found in\n"
    "  -j, --jobs N          convert N files at once (default: one per processor core)\n"
    "  -q, --quiet           print only refusals and failures, and do not wait for a key\n"
    "  --place               write every mesh without a skin where its node puts it at time 0\n"
    "                        (in scene space) rather than in its own space\n"
    "  --rigid               write every mesh without a skin that a node carries as a skin of\n"
    "                        one bone, its node, so that the .oaf frames place and move it\n"
    "  --manifest            also write BASE.json: the input's units and axes, every mesh's\n"
    "                        names, bones and matrices in the .oaf, the takes and diagnostics\n"
    "  -h, --help            this text\n"
    "  --version             the version\n"
    "  --                    what follows is an input, even when it starts with a dash\n"
    "Exit status: 0 every file converted; 1 a file was refused (its outputs were not written);\n"
    "2 an output could not be written, or the command line is wrong; 255 no file was named.";

// The options that take a value, long and short.
struct ValueOption {
  std::string_view longName;
  char shortName;
};
constexpr ValueOption kOutputDir{"--output-dir", 'o'};
constexpr ValueOption kJobs{"--jobs", 'j'};

bool Fail(CommandLine& line, std::string problem) {
  line.action = CommandAction::UsageError;
  line.problem = std::move(problem);
  return false;
}

CommandLine Failed(CommandLine& line, std::string problem) {
  Fail(line, std::move(problem));
  return line;
}

// The job count: a whole number from 1 to a limit that no machine's cores reach.
bool ReadJobs(CommandLine& line, std::string_view text) {
  constexpr unsigned kMostJobs = 1024;
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMostJobs) {
    return Fail(line, "the job count must be a whole number from 1 to " +
                          std::to_string(kMostJobs) + ", not \"" + std::string(text) + "\"");
  }
  line.jobs = jobs;
  return true;
}

bool SetValue(CommandLine& line, const ValueOption& option, std::string_view value) {
  if (option.shortName == kJobs.shortName) return ReadJobs(line, value);
  if (value.empty()) return Fail(line, "the output folder's name is empty");
  line.outputFolder = std::string(value);
  return true;
}

// The option that `argument` spells with a value attached ("--jobs=2", "-j2"), or alone.
const ValueOption* MatchValueOption(std::string_view argument, std::string_view& attached,
                                    bool& hasAttached) {
  for (const ValueOption* option : {&kOutputDir, &kJobs}) {
    if (argument == option->longName ||
        (argument.size() == 2 && argument[1] == option->shortName)) {
      hasAttached = false;
      return option;
    }
    if (argument.starts_with(option->longName) && argument.size() > option->longName.size() &&
        argument[option->longName.size()] == '=') {
      attached = argument.substr(option->longName.size() + 1);
      hasAttached = true;
      return option;
    }
    if (argument.size() > 2 && argument[1] == option->shortName && argument[0] == '-' &&
        argument[1] != '-') {
      attached = argument.substr(2);
      hasAttached = true;
      return option;
    }
  }
  return nullptr;
}

}  // namespace

std::string_view UsageText() { return kUsage; }

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  if (arguments.size() < 2 || arguments[1] == nullptr) {
    line.action = CommandAction::Prompt;
    return line;
  }
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
    const std::string_view argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      line.action = CommandAction::Help;
      return line;
    } else if (argument == "--version") {
      line.action = CommandAction::Version;
      return line;
    } else if (argument == "-q" || argument == "--quiet") {
      line.quiet = true;
    } else if (argument == "--place") {
      line.place = true;
    } else if (argument == "--rigid") {
      line.rigid = true;
    } else if (argument == "--manifest") {
      line.manifest = true;
    } else {
      std::string_view value;
      bool attached = false;
      const ValueOption* option = MatchValueOption(argument, value, attached);
      if (option == nullptr) return Failed(line, "unknown option " + std::string(argument));
      if (!attached) {
        if (i + 1 >= arguments.size() || arguments[i + 1] == nullptr) {
          return Failed(line, "the option " + std::string(argument) + " needs a value");
        }
        value = arguments[++i];
      }
      if (!SetValue(line, *option, value)) return line;
    }
  }
  if (line.inputs.empty()) Fail(line, "no input was named");
  return line;
}

}  // namespace fbxbake::detail
