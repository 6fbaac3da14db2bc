// Reading the command line: options anywhere before "--", each value after its option.
#include "driver/command_line.h"

#include <algorithm>
#include <charconv>

#include "anim/anim.h"

namespace fbxbake::detail {
namespace {

// Turns the program's arguments into one CommandLine record that says what to do, on which inputs
// and with which settings. ParseCommandLine walks the arguments once, left to right: a plain flag
// sets its field there, while an option with a value is recognised by MatchValueOption and stored
// by SetValue. The first failure marks that same record as a usage error with its reason and ends
// the walk, so fields filled before it keep their values. Conflicts between options are judged
// after the walk, whatever order they came in. The usage text is plain text that nothing ties to
// the parser, so a new option has to be added in both.
constexpr std::string_view kUsage =
    "usage: fbxbake [options] INPUT...\n"
    "Converts FBX files (binary or ASCII, versions 3.0 to 7.x) into three text files each, named\n"
    "after the file without its last four characters: .smo (static meshes), .amo (skinned meshes)\n"
    "and .oaf (the first take's skeleton animation, baked at 60 frames per second unless told\n"
    "otherwise). An INPUT is a file, or a\n"
    "folder, whose every *.fbx file below it (in any case) is converted, in sorted order. The\n"
    "outputs go beside each file unless -o names a folder. When every file converted it says so\n"
    "and waits for a key.\n"
    "  -o, --output-dir DIR  write the outputs into DIR (made when missing), keeping each file's\n"
    "                        path relative to the folder it was found in\n"
    "  -j, --jobs N          convert N files at once (default: one per processor core)\n"
    "  -q, --quiet           print only refusals, failures and the warnings that mean something\n"
    "                        was lost, and do not wait for a key\n"
    "  -v, --verbose         also print each expected note (a mesh without a skin, a material\n"
    "                        without a CGFX shader), which are otherwise counted once per file\n"
    "  --strict              a file that raised a warning that means something was lost fails\n"
    "                        (exit status 2), its outputs still written\n"
    "  --strict=CODE,...     a file that raised any of these warning codes fails (the README\n"
    "                        lists them; each warning line ends with its code: [empty-mesh])\n"
    "  --take NAME           bake the take of that exact name instead of the first (a file\n"
    "                        without it is refused, naming the takes it has)\n"
    "  --all-takes           bake every take, each into BASE@TAKE.oaf beside BASE.smo and\n"
    "                        BASE.amo (characters no file name can hold become _, a name that\n"
    "                        comes out twice gets ~2, ~3); the summary line gives the names\n"
    "  --fps N               frames per second, 1 to 1000 (default 60); the rate is not\n"
    "                        written in the .oaf file\n"
    "  --from-start          frames from the take's own start instead of time 0\n"
    "  --list-takes          list each file's takes (start, stop, frames at the rate) and\n"
    "                        convert nothing\n"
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
    "2 an output could not be written, a file failed --strict, or the command line is wrong;\n"
    "255 no file was named.";

// The options that take a value, long and short.
struct ValueOption {
  std::string_view longName;
  // '\0' means there is no short form. An argument read from a C string cannot contain that
  // character, so the comparison with a two-character argument never matches it by accident.
  char shortName;
};
// SetValue tells the options apart by the address of these constants, not by their content, so a
// copy of one would not be recognised.
constexpr ValueOption kOutputDir{"--output-dir", 'o'};
constexpr ValueOption kJobs{"--jobs", 'j'};
// Long alone: no letter of theirs can start an argument.
constexpr ValueOption kTake{"--take", '\0'};
constexpr ValueOption kFps{"--fps", '\0'};

// The constant false lets a reader record the problem and report failure in one return statement.
bool Fail(CommandLine& line, std::string problem) {
  line.action = CommandAction::UsageError;
  line.problem = std::move(problem);
  return false;
}

// The counterpart of Fail for ParseCommandLine, which returns the record itself rather than a
// bool.
CommandLine Failed(CommandLine& line, std::string problem) {
  Fail(line, std::move(problem));
  return line;
}

// The job count: a whole number from 1 to a limit that no machine's cores reach.
bool ReadJobs(CommandLine& line, std::string_view text) {
  constexpr unsigned kMostJobs = 1024;
  unsigned jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  // from_chars stops at the first character that is no digit, so "4x" parses as 4 and only the end
  // check refuses it. Empty text, a sign or a leading space gives an error, as does a number too
  // large for the type.
  if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMostJobs) {
    return Fail(line, "the job count must be a whole number from 1 to " +
                          std::to_string(kMostJobs) + ", not \"" + std::string(text) + "\"");
  }
  // Stored only once valid, so a 0 in this field still means that no count was given; "-j 0" is
  // refused above.
  line.jobs = jobs;
  return true;
}

// The frame rate: a whole number from 1 to 1000.
bool ReadFps(CommandLine& line, std::string_view text) {
  constexpr int32_t kFewest = kFewestFramesPerSecond;
  constexpr int32_t kMost = kMostFramesPerSecond;
  int32_t rate = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // The type is signed, so "-5" parses as a number and is turned away by the lower bound, not by
  // the parse.
  if (error != std::errc() || end != text.data() + text.size() || rate < kFewest || rate > kMost) {
    return Fail(line, "the frame rate must be a whole number from " + std::to_string(kFewest) +
                          " to " + std::to_string(kMost) + ", not \"" + std::string(text) + "\"");
  }
  line.framesPerSecond = rate;
  return true;
}

// Each value is copied or converted here, so the record keeps no view into the arguments. Giving
// an option twice overwrites the first value.
bool SetValue(CommandLine& line, const ValueOption& option, std::string_view value) {
  if (&option == &kJobs) return ReadJobs(line, value);
  if (&option == &kFps) return ReadFps(line, value);
  // A take may be called anything, nothing included.
  if (&option == &kTake) {
    line.take = std::string(value);
    return true;
  }
  // Whatever was not handled above is taken for the output folder, so a new value option needs its
  // own branch before this line.
  if (value.empty()) return Fail(line, "the output folder's name is empty");
  line.outputFolder = std::string(value);
  return true;
}

// The option that `argument` spells with a value attached ("--jobs=2", "-j2"), or alone.
const ValueOption* MatchValueOption(std::string_view argument, std::string_view& attached,
                                    bool& hasAttached) {
  for (const ValueOption* option : {&kOutputDir, &kJobs, &kTake, &kFps}) {
    // The first character is not tested here: the caller passes only arguments that start with a
    // dash and has already dealt with "--".
    if (argument == option->longName ||
        (argument.size() == 2 && argument[1] == option->shortName)) {
      hasAttached = false;
      return option;
    }
    // The "=" must follow the name directly, so "--jobsx" matches nothing. "--jobs=" does match,
    // with an empty value that ReadJobs then refuses.
    if (argument.starts_with(option->longName) && argument.size() > option->longName.size() &&
        argument[option->longName.size()] == '=') {
      attached = argument.substr(option->longName.size() + 1);
      hasAttached = true;
      return option;
    }
    if (option->shortName != '\0' && argument.size() > 2 && argument[1] == option->shortName &&
        argument[0] == '-' && argument[1] != '-') {
      // Everything after the letter is the value, an "=" included: "-j4" gives "4", but "-j=4"
      // gives "=4", which is not a number.
      attached = argument.substr(2);
      hasAttached = true;
      return option;
    }
  }
  return nullptr;
}

// "--strict=empty-mesh,array-count": the codes that fail a file.
bool ReadStrictCodes(CommandLine& line, std::string_view list) {
  if (list.empty()) return Fail(line, "--strict= needs a code, or a list of them joined by commas");
  // The bound is <= so that a comma at the end yields one more, empty name, which is looked up
  // like the others.
  for (size_t start = 0; start <= list.size();) {
    // Without another comma find returns npos, which min cuts down to the end of the list.
    const size_t end = std::min(list.find(',', start), list.size());
    const std::string_view name = list.substr(start, end - start);
    WarningCode code{};
    if (!WarningCodeNamed(name, code)) {
      return Fail(line, "unknown warning code \"" + std::string(name) +
                            "\" in --strict= (the README lists them)");
    }
    line.strictCodes.push_back(code);
    // Steps over the comma. For "empty-mesh,array-count" (22 characters) the names span 0 to 10
    // and 11 to 22; start then becomes 23, which ends the loop.
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string_view UsageText() { return kUsage; }

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  // Only a bare program name leads to the prompt. Options without an input, such as "-q" alone,
  // reach the check after the loop and are an error.
  if (arguments.size() < 2 || arguments[1] == nullptr) {
    line.action = CommandAction::Prompt;
    return line;
  }
  bool optionsEnded = false;
  for (size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
    const std::string_view argument = arguments[i];
    // The size test comes before the look at the first character, so an empty argument is not
    // indexed; it becomes an input, as "-" does.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      // Returns at once: later arguments are not read and no input is required, but a mistake
      // earlier on the line has already been reported instead.
      line.action = CommandAction::Help;
      return line;
    } else if (argument == "--version") {
      line.action = CommandAction::Version;
      return line;
    } else if (argument == "-q" || argument == "--quiet") {
      line.quiet = true;
    } else if (argument == "--all-takes") {
      line.allTakes = true;
    } else if (argument == "--from-start") {
      line.fromStart = true;
    } else if (argument == "--list-takes") {
      line.action = CommandAction::ListTakes;
    } else if (argument == "-v" || argument == "--verbose") {
      line.verbose = true;
    } else if (argument == "--strict") {
      line.strictLossy = true;
    } else if (argument.starts_with("--strict=")) {
      // 9 is the length of "--strict=". Codes from repeated options add up, and a plain --strict
      // can be combined with them.
      if (!ReadStrictCodes(line, argument.substr(9))) return line;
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
      // Short flags cannot be bundled: "-qv" is neither flag and ends up here.
      if (option == nullptr) return Failed(line, "unknown option " + std::string(argument));
      if (!attached) {
        if (i + 1 >= arguments.size() || arguments[i + 1] == nullptr) {
          return Failed(line, "the option " + std::string(argument) + " needs a value");
        }
        // Advancing i consumes the value, so the loop does not read it again as an option or
        // input. It is taken whatever it looks like: "-o --quiet" names a folder "--quiet".
        value = arguments[++i];
      }
      if (!SetValue(line, *option, value)) return line;
    }
  }
  if (line.inputs.empty()) return Failed(line, "no input was named");
  // Both would say which take's frames go into the one .oaf of each input.
  if (line.take && line.allTakes) return Failed(line, "--take and --all-takes exclude each other");
  // Tests whether --take was given, not what it holds, so an empty take name conflicts too.
  if (line.action == CommandAction::ListTakes && (line.take || line.allTakes)) {
    return Failed(line, "--list-takes lists every take: it takes no --take or --all-takes");
  }
  return line;
}

}  // namespace fbxbake::detail
