// The run, from the command line to the three files.
#include "driver/driver.h"

#include <array>
#include <new>
#include <vector>

#include "anim/scene_animation.h"
#include "os/os.h"
#include "fbx/scene/scene.h"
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

// The output that would replace the input itself: the input named like one of its outputs, the
// same entry under another spelling on a case-insensitive file system, or an input that is a link
// to one of them. An output replaces its own entry, never what a link there leads to. Empty when
// none.
std::string OutputThatReplacesInput(const std::string& path, const OutputNames& names) {
  FileIdentity input;
  const bool inputKnown = IdentityOfPath(path, input, FinalLink::Follow);
  for (const std::string* output : {&names.staticMesh, &names.skinnedMesh, &names.animation}) {
    FileIdentity existing;
    if (*output == path || (inputKnown && IdentityOfPath(*output, existing) && existing == input)) {
      return *output;
    }
  }
  return {};
}

// One line per array that the file contradicts itself about (it was read as empty).
void ReportWarnings(const ConsoleStreams& console, const Scene& scene) {
  for (const FbxWarning& warning : scene.warnings) {
    WriteConsoleLine(console.diagnostics, "fbxbake: warning: " + warning.record + " of " +
                                              warning.object + ": " + warning.problem);
  }
}

// After the writer's fixed diagnostic, the file and the system's reason on a line of their own.
void ReportOutputFailure(const ConsoleStreams& console, const TextFile& file) {
  if (file.Problem().empty()) return;
  WriteConsoleLine(console.diagnostics,
                   "fbxbake: cannot write " + file.TargetPath() + ": " + file.Problem());
}

int64_t FrameCountOfScene(const Scene& scene, Diagnostics& diagnostics) {
  if (scene.takes.size() != 1) SendDiagnostic(diagnostics, kTakeDiagnostic);
  const TakeInfo* take = TakeAt(scene, 0);
  // Without a take there is nothing to sample.
  if (take == nullptr) return 0;
  return FrameCountOf(take->localStop, take->importOffset);
}

// Converts and writes the meshes one at a time into the two mesh files, so that only one
// converted mesh is held at once; each mesh's geometry is released once it is written. Returns the
// scene meshes in the order written.
std::vector<int32_t> WriteMeshes(Scene& scene, const MeshFiles& files, Diagnostics& diagnostics) {
  AppendMeshCount(files, scene.meshes.size());
  std::vector<int32_t> written;
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    AppendMesh(files, WeldMesh(scene, static_cast<int32_t>(m), diagnostics));
    // The animation needs the skins and clusters, not the geometry.
    scene.meshes[m].mesh = Mesh{};
    written.push_back(static_cast<int32_t>(m));
  }
  return written;
}

// Loads and converts `path`, writes the three files and commits them together at the end: a
// run stopped on the way leaves every earlier output as it was.
int Convert(const std::string& path, const OutputNames& names, const ConsoleStreams& console,
            uint64_t memoryLimit) {
  Diagnostics diagnostics;
  diagnostics.echo = [&console](std::string_view text) {
    SendToDebugger(text);
    WriteConsoleLine(console.diagnostics, text);
  };
  Scene scene;
  FbxError error;
  if (!LoadFbxScene(path, scene, error, memoryLimit)) {
    ReportRefusal(console, path, error);
    return kExitInputRefused;
  }
  SendMaterialDiagnostics(scene, diagnostics);

  // Every file is attempted even when an earlier one failed; a file that cannot be opened says
  // so after the meshes' own diagnostics, as when it fails later.
  std::array<TextFile, 3> files;
  files[0].Open(names.staticMesh);
  files[1].Open(names.skinnedMesh);
  const std::vector<int32_t> meshes = WriteMeshes(scene, {&files[0], &files[1]}, diagnostics);
  ReportWarnings(console, scene);
  const int64_t frameCount = FrameCountOfScene(scene, diagnostics);
  for (TextFile* file : {&files[0], &files[1]}) {
    if (!CompleteMeshFile(*file, diagnostics)) ReportOutputFailure(console, *file);
  }
  if (!WriteAnimationFrameFile(scene, meshes, frameCount, names.animation, diagnostics,
                               &files[2])) {
    ReportOutputFailure(console, files[2]);
  }
  bool written = true;
  {
    // Another run putting the same names in place waits, or is waited for: the set stays whole.
    const CommitLock lock(names.staticMesh);
    for (TextFile& file : files) {
      const bool completed = !file.Failed();
      if (!CommitOutput(file, diagnostics)) {
        if (completed) ReportOutputFailure(console, file);
        written = false;
      }
    }
  }

  SayAndWait(console, kCompleted);
  return written ? kExitConverted : kExitOutputFailed;
}

// The bytes of `inputPath` that stay once its last four characters are dropped, whatever they
// are: no dot is looked for.
size_t BaseNameLength(std::string_view inputPath, NameUnit unit) {
  size_t keep = inputPath.size();
  for (int dropped = 0; dropped < 4 && keep > 0; ++dropped) {
    --keep;
    if (unit == NameUnit::CodePoint) {
      while (keep > 0 && (static_cast<unsigned char>(inputPath[keep]) & 0xC0) == 0x80) --keep;
    }
  }
  return keep;
}

}  // namespace

OutputNames DeriveOutputNames(std::string_view inputPath, NameUnit unit) {
  const std::string base(inputPath.substr(0, BaseNameLength(inputPath, unit)));
  return {base + ".smo", base + ".amo", base + ".oaf"};
}

bool NameReachesIntoFolder(std::string_view inputPath, NameUnit unit) {
  return BaseNameLength(inputPath, unit) < FolderOf(inputPath).size();
}

int64_t FrameCountOf(int64_t localStop, int64_t importOffset) {
  return (localStop + importOffset) / kFrameDuration;
}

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
  std::string replaced;
  {
    // Looked at while no other run puts these names in place: on Windows looking at a file holds
    // it open for a moment, and a rename over it meanwhile would fail.
    const CommitLock lock(names.staticMesh);
    replaced = OutputThatReplacesInput(path, names);
  }
  if (const std::string& output = replaced; !output.empty()) {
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
