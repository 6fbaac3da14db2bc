// The run, from the command line to the three files.
#include "driver/driver.h"

#include <vector>

#include "anim/scene_animation.h"
#include "driver/platform.h"
#include "fbx/scene.h"
#include "import/import.h"
#include "writers/writers.h"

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

int64_t FrameCountOfScene(const Scene& scene, Diagnostics& diagnostics) {
  if (scene.takes.size() != 1) SendDiagnostic(diagnostics, kTakeDiagnostic);
  const TakeInfo* take = TakeAt(scene, 0);
  // Without a take there is nothing to sample.
  if (take == nullptr) return 0;
  return FrameCountOf(take->localStop, take->importOffset);
}

}  // namespace

OutputNames DeriveOutputNames(std::string_view inputPath, NameUnit unit) {
  // The last four characters are dropped whatever they are; no dot is looked for.
  size_t keep = inputPath.size();
  for (int dropped = 0; dropped < 4 && keep > 0; ++dropped) {
    --keep;
    if (unit == NameUnit::CodePoint) {
      while (keep > 0 && (static_cast<unsigned char>(inputPath[keep]) & 0xC0) == 0x80) --keep;
    }
  }
  const std::string base(inputPath.substr(0, keep));
  return {base + ".smo", base + ".amo", base + ".oaf"};
}

int64_t FrameCountOf(int64_t localStop, int64_t importOffset) {
  return (localStop + importOffset) / kFrameDuration;
}

int RunFbxbake(std::span<const char* const> arguments, const ConsoleStreams& console) {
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
  const OutputNames names = DeriveOutputNames(path);

  Diagnostics diagnostics;
  diagnostics.echo = [&console](std::string_view text) {
    SendToDebugger(text);
    WriteConsoleLine(console.diagnostics, text);
  };
  Scene scene;
  std::vector<ConvertedMesh> meshes;
  FbxError error;
  if (!LoadScene(path, scene, meshes, diagnostics, error)) {
    ReportRefusal(console, path, error);
    return kExitInputRefused;
  }
  const int64_t frameCount = FrameCountOfScene(scene, diagnostics);

  // Every file is attempted even when an earlier one failed.
  bool written = WriteStaticMeshFile(meshes, names.staticMesh, diagnostics);
  written = WriteSkinnedMeshFile(meshes, names.skinnedMesh, diagnostics) && written;
  written =
      WriteAnimationFrameFile(scene, meshes, frameCount, names.animation, diagnostics) && written;

  SayAndWait(console, kCompleted);
  return written ? kExitConverted : kExitOutputFailed;
}

}  // namespace fbxbake
