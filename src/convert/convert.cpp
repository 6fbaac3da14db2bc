// The conversion path, from the input to the consumer of its meshes and frames.
#include "convert/convert.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <exception>
#include <new>
#include <utility>

#include "anim/anim.h"
#include "pipeline/pipeline.h"
#include "writers/writers.h"

namespace fbxbake::detail {
namespace {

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

// A mesh that gives nothing to draw: most likely a file the exporter or the reader got wrong.
constexpr std::string_view kEmptyMeshNote =
    "warning: the mesh converts to no vertex: its files hold it as empty lists";

constexpr std::string_view kReadingPhase = "reading";
constexpr std::string_view kMeshesPhase = "meshes";
constexpr std::string_view kAnimationPhase = "animation";

void Report(const ProgressFunction& onProgress, std::string_view phase, double fraction) {
  if (onProgress) onProgress(phase, fraction);
}

// The meshes' share of the work goes by their corners, which is what welding and spelling scale
// with; a scene of meshes without corners goes by the mesh count.
std::vector<double> MeshProgressMarks(const Scene& scene) {
  std::vector<double> marks;
  marks.reserve(scene.meshes.size());
  double total = 0;
  for (const SceneMesh& mesh : scene.meshes)
    total += static_cast<double>(mesh.mesh.polygonVertices.size());
  double done = 0;
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    done += static_cast<double>(scene.meshes[m].mesh.polygonVertices.size());
    marks.push_back(total > 0 ? done / total : double(m + 1) / double(scene.meshes.size()));
  }
  return marks;
}

// What a user calls the mesh: the node that carries it, as the authoring tool shows it, else the
// geometry object's own name.
std::string_view MeshNameOf(const Scene& scene, int32_t mesh) {
  const SceneMesh& sceneMesh = scene.meshes[mesh];
  const int32_t object =
      sceneMesh.node >= 0 ? scene.nodes[sceneMesh.node].object : sceneMesh.object;
  if (object < 0 || static_cast<size_t>(object) >= scene.objects.size()) return {};
  return scene.objects[object].name;
}

// One note per array that the file contradicts itself about (it was read as empty).
void NoteWarnings(const Scene& scene, Diagnostics& diagnostics) {
  for (const FbxWarning& warning : scene.warnings) {
    SendWarning(diagnostics, warning.code, warning.record, warning.object, warning.problem);
  }
}

// The takes to bake; a take chosen by name, or all of them, are what the user asked for, so
// that the file's other takes are no news.
std::vector<TakePlan> TakesOfScene(const Scene& scene, const TakeOptions& takes,
                                   Diagnostics& diagnostics) {
  if (takes.choice == TakeChoice::First && scene.takes.size() != 1) {
    SendDiagnostic(diagnostics, kTakeDiagnostic);
  }
  return PlanTakes(scene, takes);
}

// The frame files of `names`: its animation frame file, or with all takes one per take (none
// for a file without takes).
std::vector<std::string> FrameFilesOf(const Scene& scene, const OutputNames& names,
                                      const TakeOptions& takes) {
  if (takes.choice != TakeChoice::All) return {names.animation};
  std::vector<std::string> files;
  for (const TakePlan& plan : PlanTakes(scene, takes)) {
    files.push_back(TakeFramePath(names.animation, plan.safeName));
  }
  return files;
}

// The output set of `names`, in the order its files are written: the two mesh files, then the
// frame files, then the manifest, when asked for.
std::vector<std::string> PathsOf(const OutputNames& names, std::span<const std::string> frameFiles,
                                 bool manifest = false) {
  std::vector<std::string> paths = {names.staticMesh, names.skinnedMesh};
  paths.insert(paths.end(), frameFiles.begin(), frameFiles.end());
  if (manifest) paths.push_back(names.manifest);
  return paths;
}

// Bone indices are 8 bits in the files: a skin of more clusters than that moves the vertices of a
// cluster past them with the bone of its index's low 8 bits.
constexpr size_t kBoneIndexCount = 256;

void NoteManyClusters(const Scene& scene, int32_t mesh, Diagnostics& diagnostics) {
  const SceneMesh& sceneMesh = scene.meshes[static_cast<size_t>(mesh)];
  if (sceneMesh.skins.empty()) return;
  const size_t clusters = scene.skins[static_cast<size_t>(sceneMesh.skins[0])].clusters.size();
  if (clusters <= kBoneIndexCount) return;
  SendNote(diagnostics,
           "warning: its skin has " + std::to_string(clusters) +
               " clusters; bone indices keep their low 8 bits, so clusters from " +
               std::to_string(kBoneIndexCount) + " on share the bones of clusters 0 to " +
               std::to_string(kBoneIndexCount - 1) + " in the mesh files",
           WarningCode::ManyClusters);
}

// The set's file names, without their folder, for the manifest.
void AddFileFacts(Manifest& facts, const OutputNames& names) {
  facts.staticMeshFile = names.staticMesh.substr(FolderOf(names.staticMesh).size());
  facts.skinnedMeshFile = names.skinnedMesh.substr(FolderOf(names.skinnedMesh).size());
}

// The manifest, the last file of the set `out`.
void WriteManifest(OutputSet& out, const Manifest& facts, Diagnostics& diagnostics) {
  const size_t file = out.FileCount() - 1;
  if (!WriteManifestFile(facts, out.PathOf(file), diagnostics, &out.File(file))) {
    out.NoteFailure(file, diagnostics);
  }
}

MeshFiles MeshFilesOf(OutputSet& out, Worker* worker) {
  return {&out.File(kStaticMeshFile), &out.File(kSkinnedMeshFile), worker};
}

// Opens the two mesh files and writes their mesh count line. A file that cannot be opened says so
// after the meshes' own diagnostics, as when it fails later.
void BeginMeshFiles(OutputSet& out, Worker* worker, size_t meshCount) {
  out.Open(kStaticMeshFile);
  out.Open(kSkinnedMeshFile);
  AppendMeshCount(MeshFilesOf(out, worker), meshCount);
}

void CompleteMeshFiles(OutputSet& out, Diagnostics& diagnostics) {
  out.Complete(kStaticMeshFile, diagnostics);
  out.Complete(kSkinnedMeshFile, diagnostics);
}

// The one place a conversion's second thread is made: `work` runs with it, and it ends (once its
// last task is done) when `work` returns or throws.
template <class Work>
auto WithWorker(Work&& work) {
  Worker worker;
  return work(worker);
}

// A reader's refusal is passed on to the library's caller as the status of the same value.
constexpr bool SameStatus(BakeStatus bake, FbxStatus read) {
  return static_cast<int>(bake) == static_cast<int>(read);
}
static_assert(SameStatus(BakeStatus::Ok, FbxStatus::Ok));
static_assert(SameStatus(BakeStatus::Unreadable, FbxStatus::Unreadable));
static_assert(SameStatus(BakeStatus::UnsupportedVersion, FbxStatus::UnsupportedVersion));
static_assert(SameStatus(BakeStatus::Corrupted, FbxStatus::Corrupted));
static_assert(SameStatus(BakeStatus::NotFbx, FbxStatus::NotFbx));
static_assert(SameStatus(BakeStatus::OutOfMemory, FbxStatus::OutOfMemory));

// How each front end tells each end of a conversion. The program counts a file that ran out of
// memory among the refused ones (nothing of it was written), the library tells it apart; a
// refused input's library status is the reader's own (BakeStatusOf).
struct StatusCodes {
  ConvertStatus status;
  int exitStatus;
  BakeStatus bakeStatus;
};
constexpr std::array<StatusCodes, 6> kStatusCodes = {{
    {ConvertStatus::Converted, kExitConverted, BakeStatus::Ok},
    {ConvertStatus::InputRefused, kExitInputRefused, BakeStatus::Unreadable},
    {ConvertStatus::OutOfMemory, kExitInputRefused, BakeStatus::OutOfMemory},
    {ConvertStatus::OutputFailed, kExitOutputFailed, BakeStatus::Failed},
    {ConvertStatus::Failed, kExitOutputFailed, BakeStatus::Failed},
    {ConvertStatus::TakeMissing, kExitInputRefused, BakeStatus::TakeNotFound},
}};

constexpr const StatusCodes& StatusCodesOf(ConvertStatus status) {
  return kStatusCodes[static_cast<size_t>(status)];
}
static_assert(
    [] {
      for (size_t s = 0; s < kStatusCodes.size(); ++s) {
        if (kStatusCodes[s].status != static_cast<ConvertStatus>(s)) return false;
      }
      return true;
    }(),
    "the table lists the statuses in their order");

}  // namespace

size_t BoneCountOf(const Scene& scene, std::span<const int32_t> meshes) {
  std::vector<int32_t> bones;
  for (int32_t mesh : meshes) {
    if (scene.meshes[mesh].skins.empty()) continue;
    for (int32_t cluster : scene.skins[scene.meshes[mesh].skins[0]].clusters) {
      if (scene.clusters[cluster].link >= 0) bones.push_back(scene.clusters[cluster].link);
    }
  }
  std::sort(bones.begin(), bones.end());
  return static_cast<size_t>(std::unique(bones.begin(), bones.end()) - bones.begin());
}

OutputNames OutputNamesOf(std::string_view base) {
  std::vector<std::string> paths = ModelFilePaths(base);
  return {std::move(paths[kStaticMeshFile]), std::move(paths[kSkinnedMeshFile]),
          std::move(paths[kAnimationFile]), std::string(base) + std::string(kManifestSuffix)};
}

OutputNames DeriveOutputNames(std::string_view inputPath, NameUnit unit) {
  return OutputNamesOf(inputPath.substr(0, BaseNameLength(inputPath, unit)));
}

bool NameReachesIntoFolder(std::string_view inputPath, NameUnit unit) {
  return BaseNameLength(inputPath, unit) < FolderOf(inputPath).size();
}

std::string OutputThatReplacesInput(const std::string& path, const OutputNames& names) {
  const CommitLock lock(names.staticMesh);
  std::vector<std::string> frameFiles = {names.animation};
  return OutputThatReplaces(path, PathsOf(names, frameFiles, !names.manifest.empty()));
}

MeshSource MeshSourceOf(const WeldedMesh& mesh) {
  return {mesh.vertexCorners.size(),
          [&mesh](size_t first, std::span<Vertex> out) {
            for (size_t v = 0; v < out.size(); ++v) out[v] = WeldedVertex(mesh, first + v);
          },
          mesh.indices};
}

MeshSource MeshSourceOf(std::span<const Vertex> vertices, std::span<const uint32_t> indices) {
  return {vertices.size(),
          [vertices](size_t first, std::span<Vertex> out) {
            const std::span<const Vertex> held = vertices.subspan(first, out.size());
            std::copy(held.begin(), held.end(), out.begin());
          },
          indices};
}

FrameSource FramesOf(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount) {
  FrameSource frames{
      frameCount, SmallestClusterCount(scene, meshes), MatricesPerFrame(scene, meshes), {}};
  frames.compute = [&scene, meshes, frameCount](const FrameTaker& take) {
    ComputeFrames(scene, meshes, frameCount, take);
  };
  return frames;
}

bool LoadInput(const ConvertInput& input, Scene& scene, FbxError& error, uint64_t memoryLimit,
               const ProgressFunction& onProgress, Worker* worker) {
  Report(onProgress, kReadingPhase, 0);
  const bool loaded =
      input.bytes ? LoadFbxSceneBytes(*input.bytes, input.path, scene, error, memoryLimit, worker)
                  : LoadFbxScene(input.path, scene, error, memoryLimit, worker);
  if (loaded) Report(onProgress, kReadingPhase, 1);
  return loaded;
}

void SendMaterialDiagnostics(const Scene& scene, Diagnostics& diagnostics) {
  for (size_t m = 0; m < scene.materials.size(); ++m) {
    if (!MaterialHasCgfxImplementation(scene, static_cast<int32_t>(m))) {
      SendDiagnostic(diagnostics, kCgfxDiagnostic);
    }
  }
}

void ConvertScene(Scene& scene, Diagnostics& diagnostics, const MeshConsumer& consumer,
                  const SceneOptions& options) {
  LayOutScene(scene, options.layout);
  SendMaterialDiagnostics(scene, diagnostics);
  if (consumer.begin) consumer.begin(scene.meshes.size());
  const std::vector<double> marks =
      options.onProgress ? MeshProgressMarks(scene) : std::vector<double>{};
  Report(options.onProgress, kMeshesPhase, 0);
  std::vector<int32_t> handed;
  handed.reserve(scene.meshes.size());
  // Planned while every mesh still has its geometry.
  SharedInfluences shared = PlanSharedInfluences(scene);
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    const auto mesh = static_cast<int32_t>(m);
    diagnostics.mesh = mesh;
    diagnostics.meshName = MeshNameOf(scene, mesh);
    NoteManyClusters(scene, mesh, diagnostics);
    const WeldedMesh welded = WeldMesh(scene, mesh, diagnostics, options.worker, &shared);
    if (welded.vertexCorners.empty()) SendNote(diagnostics, kEmptyMeshNote, WarningCode::EmptyMesh);
    if (consumer.mesh) consumer.mesh(welded);
    // The animation needs the skins and clusters, not the geometry.
    if (options.releaseGeometry) scene.meshes[m].mesh = Mesh{};
    handed.push_back(mesh);
    if (options.onProgress) options.onProgress(kMeshesPhase, marks[m]);
  }
  // The last mesh's mark is 1 already.
  if (scene.meshes.empty()) Report(options.onProgress, kMeshesPhase, 1);
  diagnostics.mesh = -1;
  diagnostics.meshName = {};
  NoteWarnings(scene, diagnostics);
  if (!consumer.frames) return;
  Report(options.onProgress, kAnimationPhase, 0);
  consumer.frames(scene, handed, TakesOfScene(scene, options.takes, diagnostics));
  Report(options.onProgress, kAnimationPhase, 1);
}

bool WriteFiles(Scene& scene, const OutputNames& names, Diagnostics& diagnostics, Worker* worker,
                const ProgressFunction& onProgress, ConvertCounts* counts,
                const WriteOptions& options) {
  ConvertCounts counted;
  OutputSet out(PathsOf(names, FrameFilesOf(scene, names, options.takes), options.manifest));
  Manifest facts;
  // The record of the diagnostics holds only for this conversion.
  const auto recorded = diagnostics.record;
  if (options.manifest) {
    BeginFacts(facts, scene, options.layout, options.takes);
    AddFileFacts(facts, names);
    RecordDiagnostics(diagnostics, facts);
  }
  int32_t handed = 0;
  MeshConsumer consumer;
  consumer.begin = [&](size_t meshCount) {
    BeginMeshFiles(out, worker, meshCount);
    counted.meshes = meshCount;
  };
  consumer.mesh = [&](const WeldedMesh& mesh) {
    AppendMesh(MeshFilesOf(out, worker), MeshSourceOf(mesh));
    if (options.manifest) AddMeshFacts(facts, scene, handed, mesh);
    ++handed;
    counted.vertices += mesh.vertexCorners.size();
    counted.triangles += mesh.indices.size() / 3;
  };
  consumer.frames = [&](const Scene& converted, std::span<const int32_t> meshes,
                        std::span<const TakePlan> plans) {
    counted.bones = BoneCountOf(converted, meshes);
    CompleteMeshFiles(out, diagnostics);
    // Each take's frames stream into its own file, which is complete before the next begins.
    for (size_t t = 0; t < plans.size(); ++t) {
      const size_t file = kAnimationFile + t;
      counted.frames = plans[t].times.count;
      counted.takes.push_back({plans[t].name, out.PathOf(file), plans[t].times.count});
      if (!WriteAnimationFrameFile(FramesOf(converted, meshes, plans[t]), out.PathOf(file),
                                   diagnostics, &out.File(file))) {
        out.NoteFailure(file, diagnostics);
      }
    }
    if (options.manifest) {
      for (size_t t = 0; t < plans.size(); ++t) {
        AddTakeFacts(facts, plans[t], out.PathOf(kAnimationFile + t));
      }
      WriteManifest(out, facts, diagnostics);
    }
  };
  ConvertScene(scene, diagnostics, consumer,
               {worker, /*releaseGeometry=*/true, onProgress, options.takes, options.layout});
  diagnostics.record = recorded;
  if (counts != nullptr) *counts = counted;
  return out.Commit(diagnostics);
}

bool WriteHeldFiles(std::span<const BakedMesh> meshes, std::span<const HeldFrameFile> frames,
                    const OutputNames& names, Diagnostics& diagnostics, const Manifest* manifest) {
  return WithWorker([&](Worker& worker) {
    std::vector<std::string> frameFiles;
    for (const HeldFrameFile& file : frames) frameFiles.push_back(file.path);
    OutputSet out(PathsOf(names, frameFiles, manifest != nullptr));
    BeginMeshFiles(out, &worker, meshes.size());
    for (const BakedMesh& mesh : meshes) {
      AppendMesh(MeshFilesOf(out, &worker), MeshSourceOf(mesh.vertices, mesh.indices));
    }
    CompleteMeshFiles(out, diagnostics);
    for (size_t t = 0; t < frames.size(); ++t) {
      const size_t file = kAnimationFile + t;
      if (!WriteAnimationFrameFile(frames[t].frames, frames[t].path, diagnostics,
                                   &out.File(file))) {
        out.NoteFailure(file, diagnostics);
      }
    }
    if (manifest != nullptr) {
      // The set is named where it is written, whatever it was named when baked.
      Manifest named = *manifest;
      AddFileFacts(named, names);
      for (size_t t = 0; t < named.takes.size() && t < frames.size(); ++t) {
        named.takes[t].file = frames[t].path.substr(FolderOf(frames[t].path).size());
      }
      WriteManifest(out, named, diagnostics);
    }
    return out.Commit(diagnostics);
  });
}

ConvertResult WrittenResult(bool written) {
  return {written ? ConvertStatus::Converted : ConvertStatus::OutputFailed, FbxStatus::Ok, {}};
}

int ExitStatusOf(ConvertStatus status) { return StatusCodesOf(status).exitStatus; }

BakeStatus BakeStatusOf(const ConvertResult& result) {
  return result.status == ConvertStatus::InputRefused ? static_cast<BakeStatus>(result.readerStatus)
                                                      : StatusCodesOf(result.status).bakeStatus;
}

ConvertResult ConvertFile(const ConvertInput& input, const SceneConsumer& consumer,
                          const ConvertOptions& options) {
  try {
    return WithWorker([&](Worker& worker) {
      Scene scene;
      FbxError error;
      if (!LoadInput(input, scene, error, options.memoryLimit, options.onProgress, &worker)) {
        return ConvertResult{ConvertStatus::InputRefused, error.status, error.message};
      }
      return consumer(scene, worker);
    });
  } catch (const std::bad_alloc&) {
    // Every output is still a temporary file, removed as the stack unwound.
    return {ConvertStatus::OutOfMemory, FbxStatus::Ok, RefusalText(Refusal::NotEnoughMemory)};
  } catch (const std::exception& problem) {
    return {ConvertStatus::Failed, FbxStatus::Ok,
            RefusalText(Refusal::CannotConvert, problem.what())};
  }
}

}  // namespace fbxbake::detail
