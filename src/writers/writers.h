// The model file writers: the static mesh file (.smo), the skinned mesh file (.amo) and the
// animation frame file (.oaf).
//
// All three share one text convention: CR LF after every line, single spaces between values,
// counts and indices in plain decimal, and every float spelled by FormatFloat (five significant
// digits in the %g manner, a three-digit exponent). Each writer streams its file into a temporary
// file beside the target `path` and puts it in place when complete, so a failed write never
// leaves a truncated file behind and never touches an existing one. Given `uncommitted` (a file of
// an OutputSet), a writer writes into it and leaves it there, for the set to put in place with the
// others once all are written.
//
// A writer that cannot write its file sends "ファイル出力にエラーが発生しました" as a diagnostic,
// stops its work, and returns false; `uncommitted->Problem()` then says why.
#pragma once

#include <fbxbake/vertex.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "writers/text_file.h"

namespace fbxbake::detail {

class Worker;  // pipeline/pipeline.h

// ---- The mesh files ----------------------------------------------------------------------------
//
// The static mesh file holds the mesh count, then per mesh its vertex count, three lines per
// vertex (position, normal, texture coordinate), its index count and one line of indices, each
// followed by a space. The skinned mesh file is the same with two more lines per vertex: the four
// weights, and the four bone indices each followed by a space.

// The two mesh files written side by side, one mesh at a time, so that a run never holds more than
// one converted mesh: what the two files share (a vertex's first three lines, the index line) is
// spelled once, and, given the run's worker, the spelling and writing of a large mesh is shared
// with that thread (pipeline/pipeline.h). Either file may be absent (null); a failed file is no
// longer spelled.
struct MeshFiles {
  TextFile* staticMesh = nullptr;
  TextFile* skinnedMesh = nullptr;
  Worker* worker = nullptr;
};

// Appends the mesh count line to each file.
void AppendMeshCount(const MeshFiles& files, size_t meshCount);

// Fills `out` with the vertices numbered first .. first + out.size() - 1 of the mesh being
// written (the static file spells a vertex's first three arrays, the skinned file all five). May
// be called from either of the run's threads.
using VertexFill = std::function<void(size_t first, std::span<Vertex> out)>;

// One mesh as the mesh files take it: its vertex count, its vertices read a chunk at a time
// through `fill` (so that they need never be held all at once), and its indices.
struct MeshSource {
  size_t vertexCount = 0;
  VertexFill fill;
  std::span<const uint32_t> indices;
};

// Appends one mesh and its indices to each file.
void AppendMesh(const MeshFiles& files, const MeshSource& mesh);

// ---- The animation frame file -------------------------------------------------------------------

// The sixteen values of one bone matrix, in the order the file spells them.
using FrameMatrix = std::array<float, 16>;

// Takes one frame's matrices; false stops the frames there.
using FrameTaker = std::function<bool(std::span<const FrameMatrix> matrices)>;

// The frames of an animation frame file: the two counts, and `compute`, which hands every frame's
// matrices in file order to its taker (computing them as it goes, or from memory) until the
// taker stops it. Empty `compute`: no frame.
struct FrameSource {
  int64_t frameCount = 0;
  int64_t clusterCount = 0;
  uint64_t matricesPerFrame = 0;
  std::function<void(const FrameTaker& take)> compute;
};

// Writes the frame count, then the smallest cluster count among the meshes that have a skin (0
// when none has one), then for every frame from 0 to frameCount - 1, every mesh with a skin and
// every cluster of its first skin, one line of the sixteen values of the cluster's bone matrix.
// A file that cannot fit in the free space of its file system, even with every value one
// character long, fails before any frame is computed.
bool WriteAnimationFrameFile(const FrameSource& frames, const std::string& path,
                             Diagnostics& diagnostics, TextFile* uncommitted = nullptr);

// The content of an animation frame file computed before: the frame count, the smallest cluster
// count, and every frame's matrices in file order.
struct HeldFrames {
  int64_t frameCount = 0;
  int64_t clusterCount = 0;
  std::span<const FrameMatrix> matrices;
};

// Writes the animation frame file of frames held in memory: the two count lines, then one line
// per matrix.
bool WriteAnimationFrameFile(const HeldFrames& frames, const std::string& path,
                             Diagnostics& diagnostics, TextFile* uncommitted = nullptr);

// Puts a file that its writer completed in place (TextFile::Commit); when that fails, sends the
// writer's diagnostic and returns false. A file that its writer failed is only removed.
bool CommitOutput(TextFile& file, Diagnostics& diagnostics);

// ---- The manifest -------------------------------------------------------------------------------
//
// A JSON file (UTF-8, LF line ends) describing an output set: the input, its units and axes, the
// options, every mesh with its names and where its matrices sit in each frame of the frame files,
// the takes baked (a frame file each) and every diagnostic and note with its stable code
// (docs/manifest.schema.json gives its form; the README tells it). Numbers are spelled as JSON
// numbers: integers in plain decimal, other values as the shortest decimal that reads back as the
// same double (a value that is not finite, which JSON cannot spell, as null). Texts are UTF-8 as the file holds them;
// a byte that does not belong to a well-formed UTF-8 sequence is spelled as the program's messages
// show it, the four characters "\xc1", so that names differing in such bytes stay apart.

// One mesh of the set, in the mesh files' order.
struct ManifestMesh {
  std::string node;      // the node that carries it; empty with hasNode false when none does
  bool hasNode = false;
  std::string geometry;  // the geometry object's own name
  std::vector<std::string> materials;  // its node's, in link order
  uint64_t vertices = 0;
  uint64_t triangles = 0;
  bool skinned = false;  // it has a skin of the file's
  bool rigid = false;    // its one skin is its own node's
  bool placed = false;   // its points stand in scene space
  uint64_t clusters = 0;                  // of its first skin; also the matrices it has per frame
  std::vector<std::string> bones;         // the node of each cluster, in bone-index order
  std::vector<bool> boneLinked;           // false where a cluster has no node
  uint64_t firstMatrix = 0;               // its first matrix's place among a frame's matrices
};

// One take whose frames were baked into an animation file.
struct ManifestTake {
  std::string name;  // empty with hasName false when the file has no take
  bool hasName = false;
  int64_t start = 0;  // FBX time units
  int64_t stop = 0;
  int64_t rate = 60;  // frames per second
  int64_t frames = 0;
  std::string file;  // the animation file's name, without its folder
};

// One diagnostic or note, in the order sent.
struct ManifestEntry {
  WarningCode code = WarningCode::Record;
  std::string text;
  bool fixed = false;  // a fixed text (with its English gloss) rather than a note
  int32_t mesh = -1;   // the mesh it concerns; -1 for the file as a whole
};

// The scene's axes as its global settings give them: each an axis (0 x, 1 y, 2 z) and a sign.
struct ManifestAxes {
  int up = 1, upSign = 1;
  int front = 2, frontSign = 1;
  int coord = 0, coordSign = 1;
  bool stated = false;  // the file gives them (else the defaults above)
};

struct Manifest {
  std::string input;
  uint32_t version = 0;  // 7400 for 7.4
  bool ascii = false;
  double unitScaleFactor = 1;  // centimetres per unit of the file
  bool unitStated = false;
  ManifestAxes axes;
  bool place = false;
  bool rigid = false;
  bool allTakes = false;  // every take baked, a frame file each (else one take, first or named)
  int32_t framesPerSecond = 60;
  bool fromStart = false;  // frames from each take's own start rather than from time 0
  std::string staticMeshFile;  // the files' names, without their folder
  std::string skinnedMeshFile;
  uint64_t matricesPerFrame = 0;
  std::vector<ManifestMesh> meshes;
  std::vector<ManifestTake> takes;
  std::vector<ManifestEntry> diagnostics;
};

// The manifest's text.
std::string ManifestText(const Manifest& manifest);

// Writes the manifest into `uncommitted` (or its own file at `path`, put in place when complete).
bool WriteManifestFile(const Manifest& manifest, const std::string& path, Diagnostics& diagnostics,
                       TextFile* uncommitted = nullptr);

// ---- The output set ----------------------------------------------------------------------------

// The model files of one input: its output base followed by each suffix, in the order the files
// are written and put in place.
inline constexpr std::array<std::string_view, 3> kModelFileSuffixes = {".smo", ".amo", ".oaf"};
enum ModelFile : size_t { kStaticMeshFile, kSkinnedMeshFile, kAnimationFile };
// The manifest's suffix; it is written after the model files (all the frame files), when asked
// for.
inline constexpr std::string_view kManifestSuffix = ".json";

// The paths of the model files of the output base `base`, in kModelFileSuffixes' order.
std::vector<std::string> ModelFilePaths(std::string_view base);

// The files of one input, put in place together or not at all. Each is written into a temporary
// file beside its path (TextFile); once all are complete, Commit puts them in place under the
// folder's lock (CommitLock) with the signals that end a run held off (os/os.h:
// HoldEndingSignals), each older file kept aside under a hidden name until all are in place. A
// failure at any point puts the older files back, so that the paths hold the whole old set (or
// nothing, where there was none) or the whole new one, never a mix, and no temporary file stays.
class OutputSet {
 public:
  // The set of `paths`, one file each, all in one folder; none is opened yet.
  explicit OutputSet(std::vector<std::string> paths);

  size_t FileCount() const { return files_.size(); }
  TextFile& File(size_t file) { return files_[file]; }
  const std::string& PathOf(size_t file) const { return paths_[file]; }

  // Opens file `file` for its writer (TextFile::Open). One that cannot be opened discards what is
  // appended and says so when it is completed.
  void Open(size_t file);

  // Completes file `file` (TextFile::Complete); when it failed, to open or to write, sends the
  // writers' diagnostic and the note "cannot write PATH: REASON", and returns false.
  bool Complete(size_t file, Diagnostics& diagnostics);

  // The note alone, for a file that its writer opened, completed and reported itself: nothing when
  // it did not fail.
  void NoteFailure(size_t file, Diagnostics& diagnostics) const;

  // Puts every file in place, in order, through `place` (a test's seam; RenameOver otherwise).
  // Every file must have been completed; when any failed, none is put in place. A file that
  // cannot be put in place sends the writers' diagnostic and its note, and the files put in place
  // before it are taken back: the older ones return, new ones with no older file go. True when
  // all are in place.
  bool Commit(Diagnostics& diagnostics, const PlaceFile& place = RenameOver);

 private:
  std::vector<std::string> paths_;
  std::vector<TextFile> files_;
};

}  // namespace fbxbake::detail
