// The command line of fbxbake: its options and inputs, and the usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.h"

namespace fbxbake::detail {

// What a command line asks for.
enum class CommandAction {
  Convert,     // convert the inputs
  Prompt,      // nothing at all was given: ask for a file name, as a double-clicked program does
  Help,        // print the usage
  Version,     // print the version
  ListTakes,   // list the inputs' takes, converting nothing
  UsageError,  // an unknown option, a missing or bad value, or options without an input
};

struct CommandLine {
  CommandAction action = CommandAction::Convert;
  std::vector<std::string> inputs;          // files and folders, in the order given
  std::optional<std::string> outputFolder;  // -o: where the outputs go instead of beside each input
  bool quiet = false;                       // -q: only refusals, failures and lossy warnings
  bool verbose = false;                     // -v: the expected notes too, each on its line
  // --strict: a file that raised a lossy warning fails; --strict=CODE,...: one that raised any of
  // those codes (of any kind) fails. Its outputs are written all the same.
  bool strictLossy = false;
  std::vector<WarningCode> strictCodes;
  unsigned jobs = 0;                        // -j: files converted at once; 0 for one per core
  std::optional<std::string> take;          // --take: the take to bake, by its exact name
  bool allTakes = false;                    // --all-takes: every take, a frame file each
  int32_t framesPerSecond = 60;             // --fps: the frame rate, 1 to 1000
  bool fromStart = false;                   // --from-start: frames from the take's own start
  bool place = false;                       // --place: unskinned meshes written in scene space
  bool rigid = false;                       // --rigid: unskinned meshes as skins of their node
  bool manifest = false;                    // --manifest: BASE.json beside the three files
  std::string problem;                      // for UsageError: what was wrong
};

// Reads `arguments` (the program name first). Options may come before, between or after the
// inputs, until "--", after which everything is an input; an option's value is the next argument
// or follows "=" (long options) or the letter (short ones: "-oout", "-j4"). A lone "-" is an input.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

// The usage text, without a final line feed.
std::string_view UsageText();

}  // namespace fbxbake::detail
