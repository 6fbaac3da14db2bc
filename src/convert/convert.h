// The conversion: one path from an FBX input to what is made of it, taken by the program, the tests
// and the benchmarks alike.
//
//   load (a path, or bytes in memory) -> the material diagnostics -> each scene mesh welded, one at
//   a time, and handed to a consumer -> the warnings about the file -> the take diagnostic -> the
//   frames handed to the consumer
//
// ConvertFile runs the whole of it for the program and the library alike: it makes the worker
// thread, loads, hands the scene to a consumer, and maps every end to one result. The consumer is
// the three file writers (WriteFiles: the mesh files written as the meshes come, then the
// animation frame file, then all three put in place together) or one that keeps what it is
// handed in memory (the library's bake). Nothing here is held from one conversion to the next:
// every call works on what it is given, so that conversions may run side by side.
#pragma once

#include <fbxbake/fbxbake.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "anim/anim.h"
#include "diagnostics/diagnostics.h"
#include "fbx/scene/scene.h"
#include "mesh/mesh.h"
#include "os/os.h"
#include "writers/writers.h"

namespace fbxbake::detail {

class Worker;

// ---- The outputs' names -------------------------------------------------------------------------

// The three output names of one input: its output base plus each of the model files' suffixes
// (writers/writers.h: kModelFileSuffixes).
struct OutputNames {
  std::string staticMesh;
  std::string skinnedMesh;
  std::string animation;
  std::string manifest;  // written only when asked for (WriteOptions::manifest)
};

// The output names of the output base `base`.
OutputNames OutputNamesOf(std::string_view base);

// The output names of an input: its path without its last four characters (whatever they are; an
// input of four characters or fewer leaves nothing) as the output base. A character is a byte on
// Linux and a Unicode character on Windows (os/os.h).
OutputNames DeriveOutputNames(std::string_view inputPath, NameUnit unit = kNativeNameUnit);

// True when the last four characters of `inputPath` reach into its folder part ("sub/a.f"): its
// outputs would be named outside the input's folder, so the run refuses it. A bare name of four
// characters or fewer ("a.b") keeps the empty base name in the working folder.
bool NameReachesIntoFolder(std::string_view inputPath, NameUnit unit = kNativeNameUnit);

// The output of `names` that would replace the input itself (os/os.h: OutputThatReplaces), looked
// at under the lock of the folder that the outputs are put in place in (CommitLock). Empty when
// none.
std::string OutputThatReplacesInput(const std::string& path, const OutputNames& names);

// The bones the animation file moves: the distinct nodes linked to the clusters of each mesh's
// first skin, among `meshes` (scene meshes).
size_t BoneCountOf(const Scene& scene, std::span<const int32_t> meshes);

// Number of whole frames at `framesPerSecond` from time 0 to the take's local stop time (the
// start is not subtracted), truncated toward zero.
int64_t FrameCountOf(int64_t localStop, int64_t importOffset,
                     int32_t framesPerSecond = kFramesPerSecond);

// ---- Takes --------------------------------------------------------------------------------------

// Which takes a conversion bakes: the first (the take diagnostic sent when the file does not
// have exactly one), the one of a name, or every take, each into a frame file of its own.
enum class TakeChoice : uint8_t { First, Named, All };

struct TakeOptions {
  TakeChoice choice = TakeChoice::First;
  std::string name;                            // Named: the take's name, matched exactly
  int32_t framesPerSecond = kFramesPerSecond;  // kFewestFramesPerSecond .. kMostFramesPerSecond
  bool fromStart = false;  // frames from the take's own start, counted from its length
};

// One take's frames as a conversion bakes them.
struct TakePlan {
  int32_t take = -1;  // index in the take list; -1 for a file without takes (no frame)
  std::string name;
  int64_t start = 0, stop = 0;  // the take's local time span
  std::string safeName;         // TakeChoice::All: the name its frame file is spelled with
  int32_t stack = -1;           // the stack that drives its evaluation (EvaluationStack)
  FrameTimes times;
};

// The take options of a request as the command line and the library's options hold it: a take by
// its name, every take, or (neither) the first; a rate and the start rule.
TakeOptions TakeOptionsOf(const std::optional<std::string>& take, bool allTakes,
                          int32_t framesPerSecond, bool fromStart);

// Why such a request cannot be baked whatever the file: a take named together with all takes, a
// rate outside 1 to 1000. Empty when it can.
std::string TakeRequestProblem(const std::optional<std::string>& take, bool allTakes,
                               int32_t framesPerSecond);

// Why `options` cannot be baked from the scene: a named take it does not hold ("no take "Run" in
// the file; its takes: "X", "Y""), a rate outside 1 to 1000. Empty when it can.
std::string TakeProblem(const Scene& scene, const TakeOptions& options);

// The takes of the scene that `options` bakes, in the take list's order: the first (or a plan
// without a take, for a file that has none), the named one, or all of them with their safe names
// (none for a file without takes). TakeProblem must be empty.
std::vector<TakePlan> PlanTakes(const Scene& scene, const TakeOptions& options);

// Take names made fit for a file name on Windows and Linux, each unique among them: the
// characters no file name there can hold (< > : " / \ | ? *), control characters and bytes that
// are not UTF-8 become "_", as does a leading dot; an empty name is "_". Names that come out the
// same, ignoring the case of ASCII letters (as Windows and macOS compare them), are told apart by
// "~2", "~3", ... after the first, skipping what another take is called already.
std::vector<std::string> SafeTakeNames(std::span<const std::string> names);

// The frame file of a take beside `animationPath` (an output set's .oaf): BASE@SAFE.oaf.
std::string TakeFramePath(std::string_view animationPath, std::string_view safeName);

// The frames of take 0 for `meshes` (scene meshes, in the order their matrices come), for the
// animation frame file and for memory alike: counted at once, computed (ComputeFrames) when they
// are written or kept. The scene and `meshes` must outlive it.
FrameSource FramesOf(const Scene& scene, std::span<const int32_t> meshes, int64_t frameCount);

// The same for the take of `plan`, which must outlive it too.
FrameSource FramesOf(const Scene& scene, std::span<const int32_t> meshes, const TakePlan& plan);

// A mesh as the mesh files take it (writers/writers.h): a welded one's vertices spelled out a
// chunk at a time, or vertices and indices held in memory, read where they are. The mesh must
// outlive it.
MeshSource MeshSourceOf(const WeldedMesh& mesh);
MeshSource MeshSourceOf(std::span<const Vertex> vertices, std::span<const uint32_t> indices);

// A time in seconds, to the microsecond, without trailing zeros: "0 s", "0.833333 s", "-2 s", as
// every front end spells a take's times.
std::string TimeText(int64_t time);

// ---- Progress ----------------------------------------------------------------------------------

// Told how far a conversion has come: the phase ("reading", "meshes", "animation") and the
// fraction of it done, from 0 to 1. Each phase is told 0 when it begins and 1 when it ends; the
// meshes in between, after each mesh, by their share of the scene's polygon corners. Called on the
// converting thread; a caller that shows it decides how often.
using ProgressFunction = std::function<void(std::string_view phase, double fraction)>;

// ---- Loading ------------------------------------------------------------------------------------

// Where a conversion reads its scene from: the file at `path`, or, when `bytes` is given, those
// bytes, with `path` naming them in messages (take files are then never opened).
struct ConvertInput {
  std::string path;
  std::optional<std::span<const uint8_t>> bytes;
};

// Loads the input into `scene` as LoadFbxScene (or LoadFbxSceneBytes) does (the "reading"
// phase), sharing the reading of large arrays with `worker` when one is given; false with the
// reader's refusal in `error`. The file and its arrays must fit in `memoryLimit`.
bool LoadInput(const ConvertInput& input, Scene& scene, FbxError& error,
               uint64_t memoryLimit = kNoMemoryLimit, const ProgressFunction& onProgress = {},
               Worker* worker = nullptr);

// ---- Converting ---------------------------------------------------------------------------------

// What a conversion hands its results to, in order: the mesh count; each scene mesh welded, in
// reading order (the mesh and the scene geometry it refers to hold during the call only); then the
// scene meshes in the order handed and the takes to bake (PlanTakes), for the animation. An empty
// function takes nothing; without `frames` the frames are not counted at all (and no take
// diagnostic is sent).
struct MeshConsumer {
  std::function<void(size_t meshCount)> begin;
  std::function<void(const WeldedMesh& mesh)> mesh;
  std::function<void(const Scene& scene, std::span<const int32_t> meshes,
                     std::span<const TakePlan> takes)>
      frames;
};

// What a conversion makes of the meshes without a skin that a node carries (the program's --place
// and --rigid). Skinned meshes are never touched: their matrices place them.
struct SceneLayout {
  // Their points carried into scene space at time 0 (the node's global transform with its
  // geometric offset) and their normals by the inverse transpose, made unit length again.
  bool place = false;
  // Each made a skin of one bone, its own node, bound at the node's transform at time 0, so that
  // the frames place and move it: every point weight 1 on bone 0.
  bool rigid = false;
};

// Lays the scene out as `layout` asks, before its meshes are converted: marks each mesh it places
// (SceneMesh::placed) and each skin it makes (SceneMesh::rigid).
void LayOutScene(Scene& scene, const SceneLayout& layout);

// ---- The facts of a conversion -------------------------------------------------------------------
//
// What the manifest and the library's baked scene say about the set (writers/writers.h:
// Manifest), gathered as a conversion goes.

// The input's facts (path, version, encoding, units and axes), the layout and the takes asked for.
void BeginFacts(Manifest& facts, const Scene& scene, const SceneLayout& layout,
                const TakeOptions& takes);

// The facts of scene mesh `mesh` (its names, skin and bones), converted into `welded`, appended
// after those of the meshes handed before it.
void AddMeshFacts(Manifest& facts, const Scene& scene, int32_t mesh, const WeldedMesh& welded);

// The take of `plan`, whose frames went into the frame file `file` (named without its folder):
// an unnamed one of no frames for a file that has none.
void AddTakeFacts(Manifest& facts, const TakePlan& plan, std::string_view file);

// Makes `diagnostics` add every diagnostic and note it is sent to `facts`, besides what it does
// already.
void RecordDiagnostics(Diagnostics& diagnostics, Manifest& facts);

struct SceneOptions {
  // The run's second thread, which large meshes share with this one (none: all on this one).
  Worker* worker = nullptr;
  // Each mesh's geometry is dropped from the scene once the consumer has had it (the skins and
  // clusters, which the animation needs, stay): a run then holds one mesh's geometry and
  // conversion at a time.
  bool releaseGeometry = true;
  ProgressFunction onProgress;
  // Which takes the frames are of (TakeProblem must be empty for them).
  TakeOptions takes;
  SceneLayout layout;
};

// Sends "CGFXのみ対応" for each material of the scene (in reading order) that no CGFX
// implementation is linked to. A conversion sends these before any diagnostic of its meshes.
void SendMaterialDiagnostics(const Scene& scene, Diagnostics& diagnostics);

// Converts a loaded scene into `consumer`: the scene laid out (LayOutScene), the material
// diagnostics, the meshes one at a time (`diagnostics.mesh` naming the one being converted, and a
// note for a skin of more clusters than 8-bit bone indices tell apart), a note per warning about the file
// ("warning: RECORD of OBJECT: PROBLEM"), then, for a consumer of frames, the take diagnostic when
// the first take is baked and the file does not have exactly one, and the takes' plans (take 0's
// frame count by default, 0 without a take).
void ConvertScene(Scene& scene, Diagnostics& diagnostics, const MeshConsumer& consumer,
                  const SceneOptions& options = {});

// What a conversion made, for the line that tells the user: the scene's meshes, their welded
// vertices and triangles, the distinct bones their first skins move and the frames sampled.
struct ConvertCounts {
  size_t meshes = 0;
  size_t vertices = 0;
  size_t triangles = 0;
  size_t bones = 0;
  int64_t frames = 0;
  // The takes baked: their names, the frame files' paths and frame counts, in the files' order.
  struct Take {
    std::string name;
    std::string path;
    int64_t frames = 0;
  };
  std::vector<Take> takes;
};

// ---- Writing the files --------------------------------------------------------------------------

// What a conversion into files makes besides the mesh files: which takes' frame files, the layout
// of the meshes without a skin, and the manifest.
struct WriteOptions {
  TakeOptions takes;
  SceneLayout layout;
  // The manifest (OutputNames::manifest), written last and put in place with the others.
  bool manifest = false;
};

// Converts a loaded scene into the three files named `names`, writing the meshes as they come
// (each mesh's geometry released once written), and puts the three in place together or not at
// all at the end (writers/writers.h: OutputSet), so that a conversion stopped on the way or
// failing anywhere leaves the older set whole and runs that put the same names in place never
// leave a mixed set. Every file is written even when an earlier one failed, so that each failure
// is told; one that cannot be written sends the writers' diagnostic and a note "cannot write
// PATH: REASON". True when all three were put in place. `counts`, when given, receives what was
// converted.
// With `takes` other than the first, the animation frame file is that of the named take, or,
// with all takes, there is one per take (TakeFramePath) instead, all of one output set with the
// mesh files.
bool WriteFiles(Scene& scene, const OutputNames& names, Diagnostics& diagnostics,
                Worker* worker = nullptr, const ProgressFunction& onProgress = {},
                ConvertCounts* counts = nullptr, const WriteOptions& options = {});

// One frame file of a conversion held in memory: where it goes and what it holds.
struct HeldFrameFile {
  std::string path;
  HeldFrames frames;
};

// The files of a conversion already held in memory (the library's baked scenes): the two mesh
// files of `names`, the meshes and the frame files (names.animation, or one per take), read where
// they are. Written and put in place as WriteFiles above does them, with a worker thread of their
// own. With `manifest`, that manifest is written last (its files' names made those written).
bool WriteHeldFiles(std::span<const BakedMesh> meshes, std::span<const HeldFrameFile> frames,
                    const OutputNames& names, Diagnostics& diagnostics,
                    const Manifest* manifest = nullptr);

// ---- The whole conversion of one input ----------------------------------------------------------

// How a conversion ended.
enum class ConvertStatus {
  Converted,     // what was made of the input is kept (its files put in place, or held)
  InputRefused,  // the input could not be read; nothing was written
  OutOfMemory,   // an allocation failed, or what is kept would not fit in the memory limit
  OutputFailed,  // an output could not be written (its diagnostics and notes say why)
  Failed,        // anything else the system refused
  TakeMissing,   // the take asked for is not in the input; nothing was written
};

struct ConvertResult {
  ConvertStatus status = ConvertStatus::Converted;
  // InputRefused: the reader's refusal, passed on to the library's caller as it is.
  FbxStatus readerStatus = FbxStatus::Ok;
  // Why, for a user, after the input's name: the reader's message for a refused input, what ran
  // out or what was refused otherwise. Empty when converted, and when the outputs said why.
  std::string reason;
};

// The end of a conversion into files: converted when all of them were put in place, else an
// output that failed (and has said why).
ConvertResult WrittenResult(bool written);

// The program's exit statuses for a file's conversion.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitInputRefused = 1;  // nothing was written
inline constexpr int kExitOutputFailed = 2;  // an output file could not be written

// What each front end makes of a conversion's end, from one table: the program's exit status
// (the run's is the worst of its files') and the library's status.
int ExitStatusOf(ConvertStatus status);
BakeStatus BakeStatusOf(const ConvertResult& result);

// How a whole conversion runs, whatever its consumer does with the scene.
struct ConvertOptions {
  // What the input may take: the file and its arrays must fit in it (LoadInput).
  uint64_t memoryLimit = kNoMemoryLimit;
  // Told the reading phase here; the consumer tells the phases of its own (ConvertScene).
  ProgressFunction onProgress;
};

// What a conversion does with the scene it has read, sharing the large meshes with `worker`:
// converts it (ConvertScene) into what it keeps, and says how that ended.
using SceneConsumer = std::function<ConvertResult(Scene& scene, Worker& worker)>;

// The whole conversion of one input: makes the run's worker thread, loads the input (LoadInput),
// hands the scene to `consumer`, and maps every way this can end (a refused input, an allocation
// that fails, an exception of the system's) to one result. Exceptions that are not the system's
// (a progress function's own) pass through, once every temporary output is gone.
ConvertResult ConvertFile(const ConvertInput& input, const SceneConsumer& consumer,
                          const ConvertOptions& options = {});

}  // namespace fbxbake::detail
