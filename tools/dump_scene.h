// Private to fbxdump: the scene view, what fbxbake makes of a file gathered from the one
// conversion (convert/convert.h) kept in memory, and spelled as lines or as one JSON document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "diagnostics/diagnostics.h"

namespace fbxbake::detail {

// One diagnostic the conversion raises: a fixed text (with its English gloss) or a note.
struct DumpDiagnostic {
  WarningCode code = WarningCode::Record;
  std::string text;
  std::string_view english;  // empty for a note
};

struct DumpCluster {
  std::optional<std::string> bone;  // the link node's name; none when no node is linked
  std::string_view mode;
  size_t indices = 0;
};

struct DumpMesh {
  std::optional<std::string> node;  // none for a mesh linked to no node
  std::vector<std::string> path;    // node names from below the root down to the mesh's node
  size_t controlPoints = 0, polygons = 0;
  size_t vertices = 0, triangles = 0;  // as the mesh files get them
  std::string normals, uvs;            // the first element's mapping/reference, or "none"
  std::vector<std::string> materials;  // of the mesh's node, in link order
  size_t skins = 0;
  std::vector<DumpCluster> clusters;  // of the first skin
  std::vector<DumpDiagnostic> diagnostics;
};

struct DumpStack {
  std::string name;
  size_t layers = 0, curveNodes = 0, curves = 0;
};

struct DumpTake {
  std::string name;
  int64_t start = 0, stop = 0;  // time units
  int64_t frames = 0;           // the frames a frame file of the take holds, at 60 fps
};

struct DumpAxis {
  int64_t axis = 0, sign = 1;
};

struct SceneFacts {
  std::string container;  // "binary" or "ASCII"
  uint32_t version = 0;
  std::optional<double> unitScaleFactor;  // what the file says; none when it says nothing
  std::optional<DumpAxis> up, front, coord;
  std::vector<DumpMesh> meshes;
  std::vector<DumpStack> stacks;
  std::vector<DumpTake> takes;
  std::vector<DumpDiagnostic> diagnostics;  // about the file as a whole
  size_t materials = 0, bones = 0;
};

// Reads and converts the input as fbxbake would (the first take's frames counted at 60 fps, none
// computed) and gathers what it made. A result other than converted says why nothing was.
ConvertResult GatherScene(const std::string& path, uint64_t memoryLimit, SceneFacts& facts);

// The facts as lines (names shown as tokens, escaped) and as one JSON document (UTF-8; each name
// as the lines show it between quotes: bytes that are not UTF-8 and control characters as \xHH).
std::string SceneText(const SceneFacts& facts);
std::string SceneJson(const std::string& path, const SceneFacts& facts);

}  // namespace fbxbake::detail
