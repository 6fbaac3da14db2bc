// The run, from the command line to the console: the conversion itself is convert/'s.
#include "driver/driver.h"

#include <new>

#include "convert/convert.h"
#include "os/os.h"

namespace fbxbake {
namespace {

constexpr std::string_view kPrompt = "変換するファイル名を入力してください。";
constexpr std::string_view kCompleted = "コンバートしました。。";

constexpr std::string_view kUsage =
    "usage: fbxbake FILE.fbx\n"
    "Converts one FBX file (binary or ASCII, version 7.x) into three text files beside it, named\n"
    "after it without its last four characters: .smo (static meshes), .amo (skinned meshes) and\n"
    ".oaf (the skeleton animation baked at 60 frames per second). Then waits for a key.\n"
    "Exit status: 0 converted; 1 the input was refused and nothing was written; 2 an output file\n"
    "could not be written; 255 no file was named.\n"
    "A file whose name starts with a dash is named with its folder: fbxbake ./--help\n"
    "  -h, --help   this text\n"
    "  --version    the version";

// Prints a console message and waits for one key; closed or redirected input goes on.
void SayAndWait(const ConsoleStreams& console, std::string_view message) {
  WriteConsoleLine(console.output, message);
  WaitForKey(console.input);
}

// One line naming the file and the reason; the reader's message may name the file already.
void ReportRefusal(const ConsoleStreams& console, const std::string& path, const FbxError& error) {
  if (error.message.find(path) != std::string::npos) {
    WriteConsoleLine(console.diagnostics, "fbxbake: " + error.message);
  } else {
    WriteConsoleLine(console.diagnostics, "fbxbake: " + path + ": " + error.message);
  }
}

// Converts `path` into its three files, the diagnostics going to the debugger channel and standard
// error as they come, and the notes to standard error.
int Convert(const std::string& path, const OutputNames& names, const ConsoleStreams& console,
            uint64_t memoryLimit) {
  Diagnostics diagnostics;
  diagnostics.echo = [&console](std::string_view text) {
    SendToDebugger(text);
    WriteConsoleLine(console.diagnostics, text);
  };
  diagnostics.note = [&console](std::string_view text) {
    WriteConsoleLine(console.diagnostics, "fbxbake: " + std::string(text));
  };
  FbxError error;
  const ConvertStatus status = ConvertFile({path, {}}, names, diagnostics, error, memoryLimit);
  if (status == ConvertStatus::InputRefused) {
    ReportRefusal(console, path, error);
    return kExitInputRefused;
  }
  SayAndWait(console, kCompleted);
  return status == ConvertStatus::Converted ? kExitConverted : kExitOutputFailed;
}

}  // namespace

int RunFbxbake(std::span<const char* const> arguments, const ConsoleStreams& console,
               uint64_t memoryLimit) {
  if (arguments.size() < 2 || arguments[1] == nullptr) {
    SayAndWait(console, kPrompt);
    return kExitNoArgument;
  }
  const std::string path = arguments[1];
  if (path == "--help" || path == "-h") {
    WriteConsoleLine(console.output, kUsage);
    return kExitConverted;
  }
  if (path == "--version") {
    WriteConsoleLine(console.output, "fbxbake " + std::string(ProgramVersion()));
    return kExitConverted;
  }
  if (NameReachesIntoFolder(path)) {
    WriteConsoleLine(console.diagnostics,
                     "fbxbake: " + path +
                         ": the file name is shorter than the four characters replaced to name "
                         "the outputs, which would then lie outside its folder");
    return kExitInputRefused;
  }
  const OutputNames names = DeriveOutputNames(path);
  if (const std::string output = OutputThatReplacesInput(path, names); !output.empty()) {
    WriteConsoleLine(console.diagnostics,
                     "fbxbake: " + path + ": the output " + output + " would replace the input");
    return kExitInputRefused;
  }
  try {
    return Convert(path, names, console, memoryLimit);
  } catch (const std::bad_alloc&) {
    // Every output is still a temporary file, removed as the stack unwound.
    WriteConsoleLine(console.diagnostics, "fbxbake: not enough memory to convert " + path);
    return kExitInputRefused;
  }
}

}  // namespace fbxbake
