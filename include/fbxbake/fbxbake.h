// fbxbake: FBX scenes (binary or ASCII, versions 3.0 to 7.x) baked into meshes and bone matrices,
// in the caller's process.
//
//   fbxbake::BakeResult result = fbxbake::Bake("walk.fbx");
//   if (!result.ok()) { report(result.error().message); return; }
//   const fbxbake::BakedScene& scene = result.scene();   // meshes, frames, matrices
//   fbxbake::WriteFiles(scene, "walk");                  // walk.smo, walk.amo, walk.oaf
//
// Every value is the one the fbxbake program writes: WriteFiles gives the program's bytes, and
// puts the three files in place together or not at all; a scene's diagnostics are what the
// program reports about the file. The functions throw
// nothing of their own: a refused input, a file that cannot be written and an allocation that
// fails are all values. Nothing is held from one call to the next, so that calls may run side by
// side on several threads; each Bake starts one helper thread of its own for its large meshes.
//
// Cost: Bake holds the whole result in memory, where the program writes its files as it goes.
// While it reads, it holds the file (as read, and its decoded arrays); the result then takes 52
// bytes per vertex, 4 per index and 64 per matrix (frames × the clusters of every skinned mesh).
// The animation's matrices are counted before any is computed: when they cannot fit in the
// memory limit the bake is refused (BakeStatus::OutOfMemory). For inputs of gigabytes, run the
// program, which holds one mesh at a time and streams the frames to its file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vertex.h"

// The functions the shared library exports, and nothing else of it.
#if defined(_WIN32)
#if defined(FBXBAKE_BUILDING_SHARED)
#define FBXBAKE_API __declspec(dllexport)
#else
#define FBXBAKE_API
#endif
#else
#define FBXBAKE_API __attribute__((visibility("default")))
#endif

namespace fbxbake {

// The library's version, "MAJOR.MINOR.PATCH", as the program's --version gives it.
FBXBAKE_API const char* Version();

struct BakeOptions {
  // The memory the input, its arrays and the baked result may use, in bytes; 0 for the machine's
  // budget as the program takes it (its physical memory, or less under the process's limits and,
  // on Linux, its control group's memory limit: the whole limit, whatever the caller already
  // holds of it; a caller that holds much gives what is left here). An input over it is refused
  // as the program refuses it (BakeStatus::OutOfMemory, "PATH: not enough memory: ...").
  uint64_t memoryLimit = 0;
  // Told how far the bake has come: the phase ("reading", "meshes", "animation") and the fraction
  // of it done, 0 to 1. Each phase is told 0 when it begins and 1 when it ends; the meshes in
  // between after each mesh, by their share of the scene's polygon corners. Called on the calling
  // thread. An exception it throws stops the bake and reaches the caller as it was thrown (nothing
  // is left behind): a way to cancel.
  std::function<void(std::string_view phase, double fraction)> onProgress{};
  // What BakeBytes calls its input in messages (Bake names the path).
  std::string name = "FBX bytes";
  // The take to bake, by its exact name (the animation stack of the same name drives it); none
  // for the file's first take, as the program bakes it. A name the file does not hold refuses
  // the bake (BakeStatus::TakeNotFound, the message naming the takes it has). With a take named,
  // or with allTakes, the take diagnostic ("アニメーション情報が含まれておりません。") is not sent.
  std::optional<std::string> take{};
  // Every take, each into a frame set of its own (BakedScene::takes), instead of one take; not
  // together with `take` (BakeStatus::Failed).
  bool allTakes = false;
  // The frame rate, 1 to 1000 (else BakeStatus::Failed): frame k is sampled at k / rate seconds,
  // to the nearest FBX time unit (a half unit rounds up); the frame count is the take's stop time
  // times the rate, truncated toward zero. At 60 every value is the one of the program's default.
  int32_t framesPerSecond = 60;
  // Frames from the take's own start time instead of time 0, counted from its length (stop minus
  // start, truncated toward zero as above: negative when it stops before it starts).
  bool fromStart = false;
  // The program's --place: every mesh without a skin has its vertices in scene space, where its
  // node puts it at time 0 (the node's global transform with its geometric offset; normals by the
  // inverse transpose, unit length). Skinned meshes keep their own space: their matrices place
  // them.
  bool place = false;
  // The program's --rigid: every mesh without a skin that a node carries becomes a skin of one
  // bone, its node, bound at the node's transform at time 0 (weights 1, 0, 0, 0 on bone 0), so
  // that its matrices place and move it; with `place` too, its vertices are the placed ones and
  // its matrices move them from there.
  bool rigid = false;
};

// One take of the file and its frames' timing at a rate.
struct BakedTake {
  std::string name;     // as the file spells it; empty also when the file has no take at all
  bool inFile = false;  // false when the file has no take (nothing is then baked: 0 frames)
  int64_t start = 0;    // its local time span, in FBX time units (46186158000 to the second)
  int64_t stop = 0;
  int32_t framesPerSecond = 60;
  bool fromStart = false;  // frame 0 is at `start` rather than at time 0
  int64_t frameCount = 0;  // the frames at that rate (may be negative)
  // Where the frames of this take go with all takes: the name in BASE@NAME.oaf, made safe for
  // every file system and unique among the file's takes (ListTakes and allTakes give it).
  std::string fileName;
};

// The frames of one take, as one animation frame file holds them (BakedScene's own fields).
struct BakedFrames {
  BakedTake take;
  int32_t clusterCount = 0;
  std::vector<std::array<float, 16>> matrices;
};

// One mesh: its distinct vertices in order of first use and three indices per triangle, and what
// the scene says of it. Names are the file's bytes as the scene holds them (the manifest spells a
// byte that is not UTF-8 as the program's messages show it, "\xc1").
struct BakedMesh {
  // Its name as the program names it in notes (its node's, else its own), as the file spells it.
  std::string name{};
  std::vector<Vertex> vertices{};
  std::vector<uint32_t> indices{};
  // The node that carries it (none for a mesh no node carries), and the geometry's own name.
  std::optional<std::string> node{};
  std::string geometry{};
  // Its node's materials, in link order.
  std::vector<std::string> materials{};
  bool skinned = false;  // it has a skin of the file's
  bool rigid = false;    // its one skin is its own node (BakeOptions::rigid)
  bool placed = false;   // its vertices stand in scene space (BakeOptions::place)
  // The node of each cluster of its first skin, in bone-index order (none for a cluster without
  // one); their count is the matrices the mesh has in each frame.
  std::vector<std::optional<std::string>> bones{};
  // Where its matrices start among each frame's: frame k's matrices for this mesh are
  // matrices[k * matricesPerFrame + firstMatrix] and the bones.size() - 1 after it.
  uint64_t firstMatrix = 0;
};

// The scene's axes as its global settings give them: each 0 (x), 1 (y) or 2 (z) with a sign of 1
// or -1; the defaults below when the file gives none (`stated` false).
struct SceneAxes {
  int up = 1, upSign = 1;
  int front = 2, frontSign = 1;
  int coord = 0, coordSign = 1;
  bool stated = false;
};

// One thing the program reports about the file (it prints it after the file's name, the mesh's
// number and name, and a mark, with an English gloss after a fixed text): a fixed text (for
// diagnostics, "スキンが存在しません。" and the others listed in the README), or a note about a
// value of the file ("warning: Weights of SubDeformer::Hand: holds 2 values that are not a number,
// counted as 0"). A note names objects as the file spells them, whatever bytes that is (a line
// feed, an escape sequence, bytes that are not UTF-8): a caller that prints it to a terminal or a
// log escapes what it must, as the program does (control characters, DEL and bytes that are not
// UTF-8 shown as "\x1b", C1 controls as "\u009b").
struct Diagnostic {
  std::string text;
  int32_t mesh = -1;  // the index in BakedScene::meshes it is about; -1 when about no one mesh
  // Its stable code, as the README lists them and the program's --strict=CODE names them:
  // "no-skin", "empty-mesh", "array-count", "many-clusters", ... Never changes for a kind of
  // diagnostic.
  std::string code;
  // True for a note that says the file is as expected ("no-skin", "no-cgfx"), which the program
  // counts rather than prints; false for one that says something was lost or replaced.
  bool expected = false;
};

struct BakedScene {
  // The mesh files' meshes, in their order (every mesh of the scene, in reading order).
  std::vector<BakedMesh> meshes;
  // The animation file's first line: whole frames at the rate (60 unless asked otherwise) from
  // time 0 (or the take's start) to the end of the take baked, the first unless named (0 without
  // a take; may be negative).
  int64_t frameCount = 0;
  // Its second line: the smallest cluster count among the meshes with a skin (0 when none has).
  int32_t clusterCount = 0;
  // Its matrix lines, in order: per frame 0 .. frameCount - 1, per mesh with a skin, per cluster
  // of its first skin. Element (r, c) at index 4r + c; rows 0-2 the images of the axes, row 3 the
  // translation. A vertex v (a row vector (x, y, z, 1)) goes to sum of weight_k * (v × M[bones_k]).
  std::vector<std::array<float, 16>> matrices;
  // Which take the frames above are of, and when they were sampled.
  BakedTake take;
  // Baked with allTakes: one frame set per take of the file, in the take list's order (none for
  // a file without takes); the frames above are then empty, and `take` says nothing.
  bool allTakes = false;
  std::vector<BakedFrames> takes;
  // How many matrices each frame holds (of `matrices` or of any take's): the bones of every mesh,
  // in mesh order (BakedMesh::firstMatrix).
  uint64_t matricesPerFrame = 0;
  // The input: its path (or BakeOptions::name), its version (7400 for 7.4), encoding, the
  // centimetres one of its units stands for ("UnitScaleFactor"; 1 with `unitStated` false when the
  // file does not say) and its axes.
  std::string input;
  uint32_t fileVersion = 0;
  bool ascii = false;
  double unitScaleFactor = 1;
  bool unitStated = false;
  SceneAxes axes{};
  // The layout options it was baked with.
  bool placed = false;
  bool rigid = false;
  // The fixed diagnostics, in the order they were sent; the program prints each on a line of its
  // own (and sends it, as it stands, to the debugger output channel on Windows).
  std::vector<Diagnostic> diagnostics;
  // The notes about the file's values, each with the mesh it is about (-1: a record of the file
  // as a whole), in the order they were sent; the program prints them as "fbxbake: PATH: " +
  // text, with 'mesh K "NAME": ' before the text of a note about a mesh, escaped.
  std::vector<Diagnostic> notes;
};

enum class BakeStatus : uint8_t {
  Ok = 0,
  Unreadable = 1,          // cannot be opened or read, or is enciphered
  NotFbx = 2,              // starts with neither FBX header (binary or text): another kind of file
  UnsupportedVersion = 6,  // below 3.0 or from 8.0 on, or no version at all
  Corrupted = 7,           // a block cannot be read, or the file is cut off
  TakeNotFound = 8,        // the take named in BakeOptions::take is not in the file
  OutOfMemory = 100,       // the input, its arrays or the baked scene do not fit in the memory
                           // limit, or an allocation failed
  Failed = 101,            // anything else the system refused (a path it cannot take)
};

struct BakeError {
  BakeStatus status = BakeStatus::Ok;
  // One line, "PATH: REASON": the input as it is spelled, whatever bytes that is, and the reason
  // in the words the program prints after "fbxbake: PATH: error: " (both escaped as a note is),
  // which the README lists ("not an FBX file: ...", "the FBX file is damaged: ...").
  std::string message;
};

// A baked scene, or the reason there is none.
class BakeResult {
 public:
  explicit BakeResult(BakedScene scene) : scene_(std::move(scene)) {}
  explicit BakeResult(BakeError error) : error_(std::move(error)) {}

  bool ok() const { return error_.status == BakeStatus::Ok; }
  // The reason of a failed bake; status Ok and no message after a bake that succeeded.
  const BakeError& error() const { return error_; }
  // The baked scene; an empty one after a failed bake.
  const BakedScene& scene() const { return scene_; }
  BakedScene& scene() { return scene_; }

 private:
  BakedScene scene_;
  BakeError error_;
};

// Bakes the FBX file at `fbx`. Take files named by its takes are read from its folder as the
// program reads them.
FBXBAKE_API BakeResult Bake(const std::filesystem::path& fbx, const BakeOptions& options = {});

// Bakes an FBX file held in memory (it need not outlive the call); its take files are never
// opened. The same bytes as a file give the same scene as Bake.
FBXBAKE_API BakeResult BakeBytes(std::span<const std::byte> fbx, const BakeOptions& options = {});

// The takes of the file at `fbx`, in the take list's order, with their frame counts at the rate
// and start rule of `options` (its take choice aside) and the names their frame files get with
// all takes; read, not baked (no mesh is converted, no frame computed). Take files are read as
// Bake reads them.
struct TakeListResult {
  std::vector<BakedTake> takes;
  BakeError error;  // status Ok when listed
  bool ok() const { return error.status == BakeStatus::Ok; }
};
FBXBAKE_API TakeListResult ListTakes(const std::filesystem::path& fbx,
                                     const BakeOptions& options = {});

// Writes `base`.smo, `base`.amo and `base`.oaf (with all takes, instead of `base`.oaf, one
// `base`@NAME.oaf per take, NAME its BakedTake::fileName), with the bytes the program writes for
// the same scene and options. Each file is written beside its target under a hidden temporary name,
// and the files are put in place together or not at all: only once all are complete are they
// renamed into place, the older files kept aside until all are there. When any file fails (a
// full disk, a file size limit, too little free space for the frames, a folder or a program holding
// one of the names), the older files stay as they were, byte for byte (or none, where there
// were none), and no temporary file is left. While the files are renamed, the signals that end a
// process (SIGINT, SIGTERM, SIGHUP, SIGPIPE) are blocked on the calling thread and delivered
// after; the caller's other threads are the caller's to keep from them. False when any file could
// not be written, with `problem` (when given) saying which and why ("cannot write
// out/walk.smo: No such file or directory"; several joined by "; ").
// With `manifest`, `base`.json (the manifest, as the program's --manifest writes it) is written and
// put in place with the other files, listing every take baked with its frame file.
FBXBAKE_API bool WriteFiles(const BakedScene& scene, const std::filesystem::path& base,
                            std::string* problem = nullptr, bool manifest = false);

}  // namespace fbxbake
