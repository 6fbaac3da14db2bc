// The run, from the command line to the three files.
#include "driver/driver.h"

#include <vector>

#include "anim/scene_animation.h"
#include "fbx/scene.h"
#include "import/import.h"
#include "writers/writers.h"

namespace fbxbake {
namespace {

constexpr std::string_view kPrompt = "変換するファイル名を入力してください。";
constexpr std::string_view kCompleted = "コンバートしました。。";

// Prints a console message and waits for one character; closed or redirected input goes on.
void SayAndWait(const ConsoleStreams& console, std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), console.output);
  std::fputc('\n', console.output);
  std::fflush(console.output);
  std::fgetc(console.input);
}

// One line naming the file and the reason; the reader's message may name the file already.
void ReportRefusal(const ConsoleStreams& console, const std::string& path, const FbxError& error) {
  if (error.message.find(path) != std::string::npos) {
    std::fprintf(console.diagnostics, "fbxbake: %s\n", error.message.c_str());
  } else {
    std::fprintf(console.diagnostics, "fbxbake: %s: %s\n", path.c_str(), error.message.c_str());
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

OutputNames DeriveOutputNames(std::string_view inputPath) {
  // The last four bytes are dropped whatever they hold; no dot is looked for.
  const std::string base(inputPath.size() > 4 ? inputPath.substr(0, inputPath.size() - 4) : "");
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
  const OutputNames names = DeriveOutputNames(path);

  Diagnostics diagnostics;
  diagnostics.echo = console.diagnostics;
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
