// Counts that disagree: the arrays of a mesh that its corners read past, told once per array.
#include <string>
#include <string_view>

#include "mesh/mesh.h"

namespace fbxbake {
namespace {

bool Outside(int64_t j, int64_t size) { return j < 0 || j >= size; }

// The corners that read past one array: how many, and the first of them with what it read there.
struct PastTheEnd {
  int64_t count = 0;
  int64_t corner = -1;
  int32_t point = -1;
  int64_t read = 0;

  void Add(int64_t at, int32_t atPoint, int64_t what) {
    if (count++ == 0) {
      corner = at;
      point = atPoint;
      read = what;
    }
  }
};

// What the corners read past of one normal or UV element: its values read directly, the entries
// its index array names, and the index array itself.
struct ElementReads {
  PastTheEnd values;
  PastTheEnd named;
  PastTheEnd indexes;
};

void CheckCorner(const CornerValues& values, int64_t entries, int64_t corner, int32_t point,
                 ElementReads& reads) {
  const int64_t j = values.byControlPoint ? point : corner;
  if (!values.indexed) {
    if (Outside(j, entries)) reads.values.Add(corner, point, j);
    return;
  }
  const std::vector<int32_t>& index = values.element->index;
  if (Outside(j, static_cast<int64_t>(index.size()))) {
    reads.indexes.Add(corner, point, j);
    return;
  }
  const int32_t named = index[static_cast<size_t>(j)];
  if (Outside(named, entries)) reads.named.Add(corner, point, named);
}

// What the arrays of one element are called, and what a corner gets in place of its value.
struct ElementWords {
  std::string_view values;  // the values' record: "Normals"
  std::string_view index;   // the index array's: "NormalsIndex"
  std::string_view entry;   // one value: "normal"
  std::string_view zero;    // the value a corner reads past the values: "(0, 0, 0)"
};

constexpr ElementWords kNormalWords = {"Normals", "NormalsIndex", "normal", "(0, 0, 0)"};
constexpr ElementWords kUvWords = {"UV", "UVIndex", "UV", "(0, 0)"};

// Where the notes of one mesh go, and what they name it by.
struct MeshNotes {
  Diagnostics& diagnostics;
  std::string_view label;
  int64_t corners = 0;  // corners looked at

  // "corner 3" — by point for elements that map by control point: "corner 3 (point 6)".
  static std::string Corner(const PastTheEnd& past, bool byPoint) {
    std::string text = "corner " + std::to_string(past.corner);
    if (byPoint) text += " (point " + std::to_string(past.point) + ")";
    return text;
  }

  void Send(std::string_view record, const PastTheEnd& past, const std::string& first,
            std::string_view takenAs) {
    if (past.count == 0) return;
    SendWarning(diagnostics, record, label,
                first + " (" + std::to_string(past.count) + " of " + std::to_string(corners) +
                    " corners; taken as " + std::string(takenAs) + ")");
  }

  void SendElement(const CornerValues& values, int64_t entries, const ElementReads& reads,
                   const ElementWords& words) {
    const bool byPoint = values.byControlPoint;
    const std::string of = " of " + std::to_string(entries);
    const std::string entry(words.entry);
    Send(words.values, reads.values,
         Corner(reads.values, byPoint) + " reads " + entry + " " +
             std::to_string(reads.values.read) + of,
         words.zero);
    Send(words.index, reads.named,
         Corner(reads.named, byPoint) + " names " + entry + " " + std::to_string(reads.named.read) +
             of,
         words.zero);
    Send(words.index, reads.indexes,
         Corner(reads.indexes, byPoint) + " reads index " + std::to_string(reads.indexes.read) +
             " of " + std::to_string(values.element ? values.element->index.size() : 0),
         "index 0");
  }
};

}  // namespace

void NoteCountsThatDisagree(const Scene& scene, int32_t meshIndex, const VertexSource& source,
                            std::span<const IndexesOutside> outside, Diagnostics& diagnostics) {
  const SceneMesh& sceneMesh = scene.meshes[static_cast<size_t>(meshIndex)];
  const Mesh& mesh = *source.mesh;
  const bool named =
      sceneMesh.object >= 0 && static_cast<size_t>(sceneMesh.object) < scene.objects.size();
  MeshNotes notes{diagnostics, named ? std::string_view(scene.objects[sceneMesh.object].label)
                                     : std::string_view()};

  const int64_t points = ControlPointCount(mesh);
  const int64_t normalEntries =
      source.normals.element ? ElementEntryCount(*source.normals.element) : 0;
  const int64_t uvEntries = source.uvs.element ? ElementEntryCount(*source.uvs.element) : 0;
  PastTheEnd pointsPast;
  ElementReads normals, uvs;
  const int64_t polygonCount = PolygonCount(mesh);
  for (int64_t p = 0; p < polygonCount; ++p) {
    const int64_t size = PolygonSize(mesh, p);
    // Fewer corners make no triangle, and nothing of them is read.
    if (size < 3) continue;
    const int64_t start = mesh.polygonStarts[static_cast<size_t>(p)];
    for (int64_t corner = start; corner < start + size; ++corner) {
      const int32_t point = mesh.polygonVertices[static_cast<size_t>(corner)];
      if (Outside(point, points)) pointsPast.Add(corner, point, point);
      if (source.normals.element)
        CheckCorner(source.normals, normalEntries, corner, point, normals);
      if (source.uvs.element) CheckCorner(source.uvs, uvEntries, corner, point, uvs);
    }
    notes.corners += size;
  }

  notes.Send("PolygonVertexIndex", pointsPast,
             "corner " + std::to_string(pointsPast.corner) + " names point " +
                 std::to_string(pointsPast.read) + " of " + std::to_string(points),
             source.influences.empty() ? "(0, 0, 0)" : "(0, 0, 0), unskinned");
  if (source.normals.element)
    notes.SendElement(source.normals, normalEntries, normals, kNormalWords);
  if (source.uvs.element) notes.SendElement(source.uvs, uvEntries, uvs, kUvWords);

  if (sceneMesh.skins.empty()) return;
  const SceneSkin& skin = scene.skins[static_cast<size_t>(sceneMesh.skins[0])];
  for (const IndexesOutside& dropped : outside) {
    const SceneCluster& cluster =
        scene.clusters[static_cast<size_t>(skin.clusters[static_cast<size_t>(dropped.cluster)])];
    SendWarning(diagnostics, "Indexes", scene.objects[static_cast<size_t>(cluster.object)].label,
                "index " + std::to_string(dropped.first) + " names point " +
                    std::to_string(dropped.point) + " of " + std::to_string(points) + " (" +
                    std::to_string(dropped.count) + " of " +
                    std::to_string(cluster.cluster.indices.size()) + " indexes; dropped)");
  }
}

}  // namespace fbxbake
