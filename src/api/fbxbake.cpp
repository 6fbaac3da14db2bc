// The public API: the conversion path of convert/ with a consumer that keeps the meshes and the
// frames in memory, and the held files written back through the same writers.
#include <fbxbake/fbxbake.h>

#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "convert/convert.h"
#include "os/os.h"
#include "pipeline/pipeline.h"

namespace fbxbake {
using namespace detail;

namespace {

// A path as the system layer takes it: UTF-8 on Windows, the bytes themselves elsewhere.
std::string PathText(const std::filesystem::path& path) {
  // The characters are copied one by one because a `std::u8string` holds `char8_t`, which does not
  // convert to a `std::string` directly. The conversion can throw, so callers keep it inside a
  // `try`.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A mesh as the caller holds it: the spelled-out vertices and indices, moved.
BakedMesh PublicMesh(ConvertedMesh mesh) {
  // The mesh's name is set by the consumer in `BakeLoaded`, and its node, bones and materials come
  // later from `AddMeshFacts`.
  return {{}, std::move(mesh.vertices), std::move(mesh.indices)};
}

BakeError ErrorOf(BakeStatus status, std::string message) { return {status, std::move(message)}; }

// A conversion's end as the library's caller is told it: the reason after the input's name.
BakeError ErrorOf(const std::string& name, const ConvertResult& result) {
  return ErrorOf(BakeStatusOf(result), name + ": " + result.reason);
}

Diagnostic PublicDiagnostic(std::string_view text, int32_t mesh, WarningCode code) {
  const WarningInfo& info = InfoOf(code);
  return {std::string(text), mesh, std::string(info.name), info.kind == WarningKind::Expected};
}

// Keeps "no node" or "no bone" apart from one whose name is empty, a difference that `ManifestOf`
// turns back into a flag and a string.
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
  // `boneLinked` runs parallel to `bones` and must be at least as long. An unlinked bone is kept
  // as an empty optional, not dropped, so the indices of the bones after it do not shift.
  for (size_t b = 0; b < mesh.bones.size(); ++b) {
    baked.bones.push_back(Named(mesh.boneLinked[b], mesh.bones[b]));
  }
  baked.firstMatrix = mesh.firstMatrix;
}

// Runs after the conversion, once the mesh callbacks have completed `facts`. It leaves `allTakes`
// alone, which the frames callback sets.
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
  // Facts and baked meshes are paired by position, since the mesh callback records both in one
  // call. The double bound stops at the shorter list.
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
  m.allTakes = scene.allTakes;
  m.matricesPerFrame = scene.matricesPerFrame;
  for (const BakedMesh& mesh : scene.meshes) {
    ManifestMesh out;
    out.hasNode = mesh.node.has_value();
    out.node = mesh.node.value_or(std::string());
    out.geometry = mesh.geometry;
    out.materials = mesh.materials;
    out.vertices = mesh.vertices.size();
    // Three indices make a triangle: 36 indices give 12.
    out.triangles = mesh.indices.size() / 3;
    out.skinned = mesh.skinned;
    out.rigid = mesh.rigid;
    out.placed = mesh.placed;
    for (const std::optional<std::string>& bone : mesh.bones) {
      // An unlinked bone adds an empty name and a false flag, so both lists stay as long as
      // `mesh.bones`.
      out.bones.push_back(bone.value_or(std::string()));
      out.boneLinked.push_back(bone.has_value());
    }
    out.clusters = mesh.bones.size();
    out.firstMatrix = mesh.firstMatrix;
    m.meshes.push_back(std::move(out));
  }
  // These point into `scene`, so no take is copied. A single take comes from `scene.take`,
  // otherwise all come from `scene.takes`, in the order in which `WriteFiles` lists the frame
  // files.
  std::vector<const BakedTake*> takes;
  if (!scene.allTakes) takes.push_back(&scene.take);
  for (const BakedFrames& frames : scene.takes) takes.push_back(&frames.take);
  // Every take of a bake shares its rate and start rule.
  if (!takes.empty()) {
    m.framesPerSecond = takes[0]->framesPerSecond;
    m.fromStart = takes[0]->fromStart;
  }
  for (const BakedTake* take : takes) {
    // The files' names are those WriteHeldFiles writes.
    m.takes.push_back({take->name, take->inFile, take->start, take->stop, take->framesPerSecond,
                       take->frameCount, {}});
  }
  // `fixed` keeps the two sources apart: entries that came through the `echo` callback are true,
  // those from `note` false.
  const auto add = [&m](const std::vector<Diagnostic>& entries, bool fixed) {
    for (const Diagnostic& d : entries) {
      // `Record` is the starting value, the same code that `BakeLoaded` gives a text without a
      // gloss.
      WarningCode code = WarningCode::Record;
      WarningCodeNamed(d.code, code);
      m.diagnostics.push_back({code, d.text, fixed, d.mesh});
    }
  };
  add(scene.diagnostics, true);
  add(scene.notes, false);
  return m;
}

// The take options of a bake.
TakeOptions TakeOptionsOf(const BakeOptions& options) {
  // The qualifier is needed: an unqualified call would find only this function, which hides the
  // one of the same name in `detail`.
  return detail::TakeOptionsOf(options.take, options.allTakes, options.framesPerSecond,
                               options.fromStart);
}

// Why the options cannot be baked, whatever the file: empty when they can.
std::string OptionsProblem(const BakeOptions& options) {
  return TakeRequestProblem(options.take, options.allTakes, options.framesPerSecond);
}

BakedTake PublicTake(const TakePlan& plan, bool fromStart) {
  BakedTake take;
  take.name = plan.name;
  // A negative index marks a plan that stands for no take of the file.
  take.inFile = plan.take >= 0;
  take.start = plan.start;
  take.stop = plan.stop;
  take.framesPerSecond = plan.times.framesPerSecond;
  take.fromStart = fromStart;
  take.frameCount = plan.times.count;
  take.fileName = plan.safeName;
  return take;
}

// The matrices of every take planned, counted before any is computed: false when they alone
// cannot fit in the memory limit.
bool FitsInMemory(const Scene& scene, std::span<const int32_t> meshes,
                  std::span<const TakePlan> plans, uint64_t memoryLimit, std::string& problem) {
  constexpr uint64_t kMatrixBytes = sizeof(FrameMatrix);
  const uint64_t perFrame = MatricesPerFrame(scene, meshes);
  uint64_t frames = 0;
  for (const TakePlan& plan : plans) {
    // A negative count is skipped, since cast to unsigned it would become a huge number of frames.
    if (plan.times.count > 0) frames += static_cast<uint64_t>(plan.times.count);
  }
  // Also keeps the division below from dividing by zero.
  if (perFrame == 0 || frames == 0) return true;
  // Dividing the limit avoids a product of frames, matrices and bytes that could overflow. With
  // 64-byte matrices, 50 per frame and a limit of 1,000,000 bytes, 15,625 matrices fit, so 312
  // frames pass and 313 are refused.
  if (frames <= memoryLimit / kMatrixBytes / perFrame) return true;
  problem = RefusalText(Refusal::NotEnoughMemory,
                        "its " + std::to_string(frames) + " frames of " + std::to_string(perFrame) +
                            " matrices need more than the " + MegabytesText(memoryLimit) +
                            " the bake may use");
  return false;
}

// The frames of one take of the converted scene.
BakedFrames BakeFrames(const Scene& scene, std::span<const int32_t> meshes, const TakePlan& plan,
                       bool fromStart) {
  const FrameSource frames = FramesOf(scene, meshes, plan);
  BakedFrames baked;
  baked.take = PublicTake(plan, fromStart);
  // Bounded by the clusters the file holds, far below 2^31 within any memory limit.
  baked.clusterCount = static_cast<int32_t>(frames.clusterCount);
  // A take without frames or matrices still returns its description and cluster count.
  if (plan.times.count <= 0 || frames.matricesPerFrame == 0) return baked;
  // Reserving the whole size up front avoids regrowth, which would briefly hold two copies of the
  // matrices and exceed what `FitsInMemory` counted.
  baked.matrices.reserve(static_cast<uint64_t>(plan.times.count) * frames.matricesPerFrame);
  // Frames are appended back to back, so with 50 matrices per frame, frame 2 starts at index 100.
  // Returning true asks for the next frame.
  frames.compute([&baked](std::span<const FrameMatrix> matrices) {
    baked.matrices.insert(baked.matrices.end(), matrices.begin(), matrices.end());
    return true;
  });
  return baked;
}

// Converts a loaded scene into `baked`: the meshes one at a time (each one's geometry released
// once kept), then the frames.
ConvertResult BakeLoaded(Scene& scene, const BakeOptions& options,
                         const ProgressFunction& onProgress, uint64_t memoryLimit,
                         const TakeOptions& takes, Worker& worker, BakedScene& baked) {
  // Checked before anything is added to `baked`. The file itself was read, hence the `Ok` beside
  // `TakeMissing`.
  if (std::string problem = TakeProblem(scene, takes); !problem.empty()) {
    return {ConvertStatus::TakeMissing, FbxStatus::Ok, std::move(problem)};
  }
  Diagnostics diagnostics;
  // Both callbacks read `diagnostics.mesh` when they are called, so each entry carries the mesh
  // being converted at that moment.
  diagnostics.echo = [&](std::string_view text) {
    const DiagnosticGloss* gloss = GlossOf(text);
    baked.diagnostics.push_back(PublicDiagnostic(
        text, diagnostics.mesh, gloss != nullptr ? gloss->code : WarningCode::Record));
  };
  diagnostics.note = [&](std::string_view text, WarningCode code) {
    baked.notes.push_back(PublicDiagnostic(text, diagnostics.mesh, code));
  };
  const SceneLayout layout{options.place, options.rigid};
  Manifest facts;
  BeginFacts(facts, scene, layout, takes);
  int32_t handed = 0;
  // Only the frames callback changes this, when the matrices would not fit.
  ConvertResult result;
  MeshConsumer consumer;
  consumer.begin = [&baked](size_t meshCount) { baked.meshes.reserve(meshCount); };
  consumer.mesh = [&](const WeldedMesh& mesh) {
    AddMeshFacts(facts, scene, handed++, mesh);
    baked.meshes.push_back(PublicMesh(SpellOut(mesh)));
    // Taken from `diagnostics` while this mesh is still the current one.
    baked.meshes.back().name = diagnostics.meshName;
  };
  consumer.frames = [&](const Scene& converted, std::span<const int32_t> meshes,
                        std::span<const TakePlan> plans) {
    // Asked before the first take is baked, so a refusal costs no frame work. The meshes already
    // kept are dropped by `BakeInput`, which returns an error instead of `baked`.
    if (!FitsInMemory(converted, meshes, plans, memoryLimit, result.reason)) {
      result.status = ConvertStatus::OutOfMemory;
      return;
    }
    baked.allTakes = takes.choice == TakeChoice::All;
    for (const TakePlan& plan : plans) {
      BakedFrames frames = BakeFrames(converted, meshes, plan, takes.fromStart);
      if (baked.allTakes) {
        baked.takes.push_back(std::move(frames));
        continue;
      }
      // A single take goes into the scene's own fields and leaves `baked.takes` empty. This
      // expects one plan: a second would overwrite the first.
      baked.take = std::move(frames.take);
      baked.frameCount = baked.take.frameCount;
      baked.clusterCount = frames.clusterCount;
      baked.matrices = std::move(frames.matrices);
    }
  };
  ConvertScene(scene, diagnostics, consumer,
               {&worker, /*releaseGeometry=*/true, onProgress, takes, layout});
  // Has to follow `ConvertScene`, whose callbacks fill both `facts` and the meshes it is matched
  // with.
  AddSceneFacts(baked, facts);
  return result;
}

// Thrown through the conversion when the caller's progress function throws, to be replaced by
// the caller's exception once the conversion has unwound.
struct Stopped {};

// The common path of `Bake` and `BakeBytes`. Failures come back as a result; an exception from the
// caller's progress function leaves as that same exception.
BakeResult BakeInput(const ConvertInput& input, const BakeOptions& options) {
  const uint64_t memoryLimit = options.memoryLimit != 0 ? options.memoryLimit : MemoryForRun();
  std::exception_ptr callersException;
  ProgressFunction onProgress;
  // Without a caller's function `onProgress` stays empty, so the conversion can tell that there is
  // nothing to call.
  if (options.onProgress) {
    onProgress = [&](std::string_view phase, double fraction) {
      try {
        options.onProgress(phase, fraction);
      } catch (...) {
        // Saved before `Stopped` is thrown, so the handler below always has an exception to
        // rethrow. `Stopped` has no base class, so a handler for `std::exception` on the way out
        // does not catch it.
        callersException = std::current_exception();
        throw Stopped{};
      }
    };
  }
  // Bad options are reported before the input is opened.
  if (std::string problem = OptionsProblem(options); !problem.empty()) {
    return BakeResult(ErrorOf(BakeStatus::Failed, input.path + ": " + problem));
  }
  const TakeOptions takes = TakeOptionsOf(options);
  BakedScene baked;
  const SceneConsumer bake = [&](Scene& scene, Worker& worker) {
    return BakeLoaded(scene, options, onProgress, memoryLimit, takes, worker, baked);
  };
  try {
    const ConvertResult result = ConvertFile(input, bake, {memoryLimit, onProgress});
    // `baked` may be partly filled here and is discarded with the error.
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
    return BakeResult(
        ErrorOf(BakeStatus::Failed, std::string("the path cannot be named: ") + e.what()));
  }
  return BakeInput({path, std::nullopt}, options);
}

// The bytes are viewed, not copied, so they must stay valid until the call returns. `options.name`
// takes the place of the path in error messages.
BakeResult BakeBytes(std::span<const std::byte> fbx, const BakeOptions& options) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(fbx.data()), fbx.size());
  return BakeInput({options.name, bytes}, options);
}

TakeListResult ListTakes(const std::filesystem::path& fbx, const BakeOptions& options) {
  TakeListResult listed;
  std::string path;
  try {
    path = PathText(fbx);
  } catch (const std::exception& e) {
    listed.error =
        ErrorOf(BakeStatus::Failed, std::string("the path cannot be named: ") + e.what());
    return listed;
  }
  if (std::string problem = OptionsProblem(options); !problem.empty()) {
    listed.error = ErrorOf(BakeStatus::Failed, path + ": " + problem);
    return listed;
  }
  TakeOptions takes = TakeOptionsOf(options);
  // Set after the options were checked as given: every take is listed whichever one was asked for,
  // while the rate and start rule still shape each plan.
  takes.choice = TakeChoice::All;
  const uint64_t memoryLimit = options.memoryLimit != 0 ? options.memoryLimit : MemoryForRun();
  const SceneConsumer list = [&](Scene& scene, Worker&) {
    for (const TakePlan& plan : PlanTakes(scene, takes)) {
      listed.takes.push_back(PublicTake(plan, takes.fromStart));
    }
    return ConvertResult{};
  };
  const ConvertResult result = ConvertFile({path, std::nullopt}, list, {memoryLimit, {}});
  if (result.status != ConvertStatus::Converted) {
    // The callback may have added takes before the failure, so the caller gets either a list or an
    // error.
    listed.takes.clear();
    listed.error = ErrorOf(path, result);
  }
  return listed;
}

// Returns whether the files were written. A non-null `problem` is overwritten in either case, with
// an empty text when nothing was reported.
bool WriteFiles(const BakedScene& scene, const std::filesystem::path& base, std::string* problem,
                bool manifest) {
  std::string problems;
  // Joins several reports into one text, as in "a; b"; the warning code is ignored.
  auto say = [&problems](std::string_view text, WarningCode = WarningCode::WriteError) {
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
    std::vector<HeldFrameFile> frames;
    if (!scene.allTakes) {
      frames.push_back({names.animation, {scene.frameCount, scene.clusterCount, scene.matrices}});
    }
    for (const BakedFrames& take : scene.takes) {
      frames.push_back({TakeFramePath(names.animation, take.take.fileName),
                        {take.take.frameCount, take.clusterCount, take.matrices}});
    }
    // Held in a local because `WriteHeldFiles` receives a pointer to it, null when no manifest is
    // wanted.
    const std::optional<Manifest> facts =
        manifest ? std::optional<Manifest>(ManifestOf(scene)) : std::nullopt;
    written = WriteHeldFiles(scene.meshes, frames, names, diagnostics, facts ? &*facts : nullptr);
    // A file that failed without a reason of the system's (one its writer refused) still says
    // which diagnostic it sent.
    if (!written && problems.empty()) say(kWriteErrorDiagnostic);
  } catch (const std::bad_alloc&) {
    // This handler comes first because `std::bad_alloc` is itself a `std::exception`.
    say(baseText + ": " + RefusalText(Refusal::NotEnoughMemory));
  } catch (const std::exception& e) {
    say(std::string("cannot write the files: ") + e.what());
  }
  if (problem != nullptr) *problem = problems;
  return written;
}

}  // namespace fbxbake
