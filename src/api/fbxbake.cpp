// The public API: the conversion path of convert/ with a consumer that keeps the meshes and the
// frames in memory, and the held files written back through the same writers.
#include <fbxbake/fbxbake.h>

#include <exception>
#include <new>
#include <optional>

#include "convert/convert.h"
#include "os/os.h"
#include "pipeline/pipeline.h"

namespace fbxbake {
using namespace detail;

namespace {

static_assert(sizeof(Vertex) == sizeof(MeshVertex), "a vertex is the mesh files' vertex");

// A path as the system layer takes it: UTF-8 on Windows, the bytes themselves elsewhere.
std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

BakedMesh PublicMesh(const ConvertedMesh& mesh) {
  BakedMesh baked;
  baked.vertices.reserve(mesh.vertices.size());
  for (const MeshVertex& v : mesh.vertices) {
    baked.vertices.push_back({v.position, v.normal, v.uv, v.weights, v.boneIndices});
  }
  baked.indices = mesh.indices;
  return baked;
}

ConvertedMesh InternalMesh(const BakedMesh& mesh) {
  ConvertedMesh converted;
  converted.vertices.reserve(mesh.vertices.size());
  for (const Vertex& v : mesh.vertices) {
    converted.vertices.push_back({v.position, v.normal, v.uv, v.weights, v.bones});
  }
  converted.indices = mesh.indices;
  return converted;
}

std::optional<std::string> Named(bool has, const std::string& name) {
  return has ? std::optional<std::string>(name) : std::nullopt;
}

void AddMeshFacts(BakedMesh& baked, const ManifestMesh& mesh) {
  baked.node = Named(mesh.hasNode, mesh.node);
  baked.geometry = mesh.geometry;
  baked.materials = mesh.materials;
  baked.skinned = mesh.skinned;
  baked.rigid = mesh.rigid;
  baked.placed = mesh.placed;
  for (size_t b = 0; b < mesh.bones.size(); ++b) {
    baked.bones.push_back(Named(mesh.boneLinked[b], mesh.bones[b]));
  }
  baked.firstMatrix = mesh.firstMatrix;
}

void AddSceneFacts(BakedScene& baked, const Manifest& facts) {
  baked.input = facts.input;
  baked.fileVersion = facts.version;
  baked.unitStated = facts.unitStated;
  baked.ascii = facts.ascii;
  baked.unitScaleFactor = facts.unitScaleFactor;
  const ManifestAxes& a = facts.axes;
  baked.axes = {a.up, a.upSign, a.front, a.frontSign, a.coord, a.coordSign, a.stated};
  baked.placed = facts.place;
  baked.rigid = facts.rigid;
  baked.matricesPerFrame = facts.matricesPerFrame;
  for (const ManifestTake& take : facts.takes) {
    baked.takes.push_back({Named(take.hasName, take.name), take.start, take.stop, take.rate,
                           take.frames});
  }
  for (size_t m = 0; m < facts.meshes.size() && m < baked.meshes.size(); ++m) {
    AddMeshFacts(baked.meshes[m], facts.meshes[m]);
  }
}

// The manifest of a baked scene, as the conversion gathered it.
Manifest ManifestOf(const BakedScene& scene) {
  Manifest m;
  m.input = scene.input;
  m.version = scene.fileVersion;
  m.ascii = scene.ascii;
  m.unitScaleFactor = scene.unitScaleFactor;
  m.unitStated = scene.unitStated;
  const SceneAxes& a = scene.axes;
  m.axes = {a.up, a.upSign, a.front, a.frontSign, a.coord, a.coordSign, a.stated};
  m.place = scene.placed;
  m.rigid = scene.rigid;
  m.matricesPerFrame = scene.matricesPerFrame;
  for (const BakedMesh& mesh : scene.meshes) {
    ManifestMesh out;
    out.hasNode = mesh.node.has_value();
    out.node = mesh.node.value_or(std::string());
    out.geometry = mesh.geometry;
    out.materials = mesh.materials;
    out.vertices = mesh.vertices.size();
    out.triangles = mesh.indices.size() / 3;
    out.skinned = mesh.skinned;
    out.rigid = mesh.rigid;
    out.placed = mesh.placed;
    for (const std::optional<std::string>& bone : mesh.bones) {
      out.bones.push_back(bone.value_or(std::string()));
      out.boneLinked.push_back(bone.has_value());
    }
    out.clusters = mesh.bones.size();
    out.firstMatrix = mesh.firstMatrix;
    m.meshes.push_back(std::move(out));
  }
  for (const BakedTake& take : scene.takes) {
    m.takes.push_back({take.name.value_or(std::string()), take.name.has_value(), take.start,
                       take.stop, take.rate, take.frameCount, {}});
  }
  const auto add = [&m](const std::vector<Diagnostic>& entries, bool fixed) {
    for (const Diagnostic& d : entries) m.diagnostics.push_back({d.code, d.text, fixed, d.mesh});
  };
  add(scene.diagnostics, true);
  add(scene.notes, false);
  return m;
}

BakeError ErrorOf(BakeStatus status, std::string message) { return {status, std::move(message)}; }

// A conversion's end as the library's caller is told it: the reason after the input's name,
// unless the reader's message names it already.
BakeError ErrorOf(const std::string& name, const ConvertResult& result) {
  const bool named =
      result.status == ConvertStatus::InputRefused && result.reason.find(name) != std::string::npos;
  const std::string message = named ? result.reason : name + ": " + result.reason;
  return ErrorOf(BakeStatusOf(result), message);
}

// The frames of the converted scene, counted before they are computed: false when their matrices
// alone cannot fit in the memory limit.
bool BakeFrames(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount,
                uint64_t memoryLimit, BakedScene& baked, std::string& problem) {
  const FrameSource frames = FramesOf(scene, meshes, frameCount);
  baked.frameCount = frameCount;
  // Bounded by the clusters the file holds, far below 2^31 within any memory limit.
  baked.clusterCount = static_cast<int32_t>(frames.clusterCount);
  const uint64_t perFrame = frames.matricesPerFrame;
  if (frameCount <= 0 || perFrame == 0) return true;
  const uint64_t count = static_cast<uint64_t>(frameCount);
  constexpr uint64_t kMatrixBytes = sizeof(FrameMatrix);
  if (perFrame > memoryLimit / kMatrixBytes / count) {
    problem = "its " + std::to_string(frameCount) + " frames of " + std::to_string(perFrame) +
              " matrices need more than the " + MegabytesText(memoryLimit) +
              " the bake may use";
    return false;
  }
  baked.matrices.reserve(count * perFrame);
  frames.compute([&baked](std::span<const FrameMatrix> matrices) {
    baked.matrices.insert(baked.matrices.end(), matrices.begin(), matrices.end());
    return true;
  });
  return true;
}

// Converts a loaded scene into `baked`: the meshes one at a time (each one's geometry released
// once kept), then the frames.
ConvertResult BakeLoaded(Scene& scene, const BakeOptions& options,
                         const ProgressFunction& onProgress, uint64_t memoryLimit, Worker& worker,
                         BakedScene& baked) {
  Diagnostics diagnostics;
  // Each diagnostic and note is kept once, with its code, as it is sent.
  diagnostics.record = [&](std::string_view code, std::string_view text, bool fixed) {
    (fixed ? baked.diagnostics : baked.notes)
        .push_back({std::string(text), diagnostics.mesh, std::string(code)});
  };
  const SceneLayout layout{options.place, options.rigid};
  Manifest facts;
  BeginFacts(facts, scene, layout);
  ConvertResult result;
  int32_t handed = 0;
  MeshConsumer consumer;
  consumer.begin = [&baked](size_t meshCount) { baked.meshes.reserve(meshCount); };
  consumer.mesh = [&](const WeldedMesh& mesh) {
    AddMeshFacts(facts, scene, handed++, mesh);
    baked.meshes.push_back(PublicMesh(SpellOut(mesh)));
  };
  consumer.frames = [&](const Scene& converted, std::span<const int32_t> meshes,
                        int64_t frameCount) {
    AddTakeFacts(facts, converted, frameCount, {});
    if (!BakeFrames(converted, meshes, frameCount, memoryLimit, baked, result.reason)) {
      result.status = ConvertStatus::OutOfMemory;
    }
  };
  ConvertScene(scene, diagnostics, consumer,
               {&worker, /*releaseGeometry=*/true, onProgress, layout});
  AddSceneFacts(baked, facts);
  return result;
}

// Thrown through the conversion when the caller's progress function throws, to be replaced by
// the caller's exception once the conversion has unwound.
struct Stopped {};

BakeResult BakeInput(const ConvertInput& input, const BakeOptions& options) {
  const uint64_t memoryLimit = options.memoryLimit != 0 ? options.memoryLimit : MemoryForRun();
  std::exception_ptr callersException;
  ProgressFunction onProgress;
  if (options.onProgress) {
    onProgress = [&](std::string_view phase, double fraction) {
      try {
        options.onProgress(phase, fraction);
      } catch (...) {
        callersException = std::current_exception();
        throw Stopped{};
      }
    };
  }
  BakedScene baked;
  const SceneConsumer bake = [&](Scene& scene, Worker& worker) {
    return BakeLoaded(scene, options, onProgress, memoryLimit, worker, baked);
  };
  try {
    const ConvertResult result = ConvertFile(input, bake, {memoryLimit, onProgress});
    if (result.status != ConvertStatus::Converted) return BakeResult(ErrorOf(input.path, result));
    return BakeResult(std::move(baked));
  } catch (const Stopped&) {
    std::rethrow_exception(callersException);
  }
}

}  // namespace

const char* Version() { return FBXBAKE_VERSION; }

BakeResult Bake(const std::filesystem::path& fbx, const BakeOptions& options) {
  std::string path;
  try {
    path = PathText(fbx);
  } catch (const std::exception& e) {
    return BakeResult(ErrorOf(BakeStatus::Failed, std::string("the path cannot be named: ") + e.what()));
  }
  return BakeInput({path, std::nullopt}, options);
}

BakeResult BakeBytes(std::span<const std::byte> fbx, const BakeOptions& options) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(fbx.data()), fbx.size());
  return BakeInput({options.name, bytes}, options);
}

bool WriteFiles(const BakedScene& scene, const std::filesystem::path& base, std::string* problem,
                bool manifest) {
  std::string problems;
  auto say = [&problems](std::string_view text) {
    if (!problems.empty()) problems += "; ";
    problems += text;
  };
  bool written = false;
  std::string baseText;
  try {
    baseText = PathText(base);
    const OutputNames names = OutputNamesOf(baseText);
    Diagnostics diagnostics;
    diagnostics.note = say;
    const HeldFrames frames{scene.frameCount, scene.clusterCount, scene.matrices};
    const std::optional<Manifest> facts =
        manifest ? std::optional<Manifest>(ManifestOf(scene)) : std::nullopt;
    written = WriteHeldFiles(
        scene.meshes.size(), [&scene](size_t m) { return InternalMesh(scene.meshes[m]); }, frames,
        names, diagnostics, facts ? &*facts : nullptr);
    // A file that failed without a reason of the system's (one its writer refused) still says
    // which diagnostic it sent.
    if (!written && problems.empty()) say(kWriteErrorDiagnostic);
  } catch (const std::bad_alloc&) {
    say("not enough memory to write " + baseText);
  } catch (const std::exception& e) {
    say(std::string("cannot write the files: ") + e.what());
  }
  if (problem != nullptr) *problem = problems;
  return written;
}

}  // namespace fbxbake
