// Counts that disagree: the arrays of a mesh that its corners read past, told once per array.
#include <algorithm>
#include <string>
#include <string_view>

#include "mesh/mesh.h"

namespace fbxbake::detail {
namespace {

bool Outside(int64_t j, int64_t size) { return j < 0 || j >= size; }

// The corners that read past one array: how many, and the first of them with what it read there.
struct PastTheEnd {
  int64_t count = 0;
  int64_t corner = -1;
  int32_t point = -1;
  int64_t read = 0;

  void Add(int64_t at, int32_t atPoint, int64_t what, int64_t corners = 1) {
    if (count == 0) {
      corner = at;
      point = atPoint;
      read = what;
    }
    count += corners;
  }
};

// What the corners read past of one normal or UV element: its values read directly, the entries
// its index array names, and the index array itself.
struct ElementReads {
  PastTheEnd values;
  PastTheEnd named;
  PastTheEnd indexes;
};

// The corners `first` .. `end` - 1 (of polygons that make triangles) against one element, each
// mode in a loop of its own: this runs for every corner of the mesh.
void CheckCorners(const Mesh& mesh, const CornerValues& values, int64_t entries, int64_t first,
                  int64_t end, ElementReads& reads) {
  const int32_t* points = mesh.polygonVertices.data();
  const std::vector<int32_t>& index = values.element->index;
  const auto indexes = static_cast<int64_t>(index.size());
  if (values.byControlPoint) {
    for (int64_t corner = first; corner < end; ++corner) {
      const int32_t point = points[corner];
      if (!values.indexed) {
        if (Outside(point, entries)) reads.values.Add(corner, point, point);
      } else if (Outside(point, indexes)) {
        reads.indexes.Add(corner, point, point);
      } else if (Outside(index[static_cast<size_t>(point)], entries)) {
        reads.named.Add(corner, point, index[static_cast<size_t>(point)]);
      }
    }
    return;
  }
  // By polygon vertex a corner reads at its own number: only the end of an array can be passed.
  const int64_t covered = values.indexed ? indexes : entries;
  if (end > covered) {
    const int64_t past = std::max(first, covered);
    (values.indexed ? reads.indexes : reads.values).Add(past, points[past], past, end - past);
  }
  if (!values.indexed) return;
  for (int64_t corner = first; corner < std::min(end, indexes); ++corner) {
    const int32_t named = index[static_cast<size_t>(corner)];
    if (Outside(named, entries)) reads.named.Add(corner, points[corner], named);
  }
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
    SendWarning(diagnostics, WarningCode::IndexRange, record, label,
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
             " of " + std::to_string(values.element->index.size()),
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
  // The corners `first` .. `end` - 1 of consecutive polygons of three corners or more.
  const auto checkRun = [&](int64_t first, int64_t end) {
    for (int64_t corner = first; corner < end; ++corner) {
      const int32_t point = mesh.polygonVertices[static_cast<size_t>(corner)];
      if (Outside(point, points)) pointsPast.Add(corner, point, point);
    }
    if (source.normals.element) {
      CheckCorners(mesh, source.normals, normalEntries, first, end, normals);
    }
    if (source.uvs.element) CheckCorners(mesh, source.uvs, uvEntries, first, end, uvs);
    notes.corners += end - first;
  };
  const std::vector<int64_t>& starts = mesh.polygonStarts;
  const auto cornerCount = static_cast<int64_t>(mesh.polygonVertices.size());
  int64_t runStart = 0, runEnd = 0;
  for (size_t p = 0; p < starts.size(); ++p) {
    const int64_t start = starts[p];
    const int64_t end = p + 1 < starts.size() ? starts[p + 1] : cornerCount;
    // Fewer corners make no triangle, and nothing of them is read.
    if (end - start < 3) continue;
    if (start != runEnd) {
      checkRun(runStart, runEnd);
      runStart = start;
    }
    runEnd = end;
  }
  checkRun(runStart, runEnd);

  notes.Send("PolygonVertexIndex", pointsPast,
             "corner " + std::to_string(pointsPast.corner) + " names point " +
                 std::to_string(pointsPast.read) + " of " + std::to_string(points),
             source.influences.empty() ? "(0, 0, 0)" : "(0, 0, 0), unskinned");
  if (source.normals.element) {
    notes.SendElement(source.normals, normalEntries, normals, kNormalWords);
  }
  if (source.uvs.element) notes.SendElement(source.uvs, uvEntries, uvs, kUvWords);

  if (sceneMesh.skins.empty()) return;
  const SceneSkin& skin = scene.skins[static_cast<size_t>(sceneMesh.skins[0])];
  for (const IndexesOutside& dropped : outside) {
    const SceneCluster& cluster =
        scene.clusters[static_cast<size_t>(skin.clusters[static_cast<size_t>(dropped.cluster)])];
    SendWarning(diagnostics, WarningCode::ClusterIndex, "Indexes", scene.objects[static_cast<size_t>(cluster.object)].label,
                "index " + std::to_string(dropped.first) + " names point " +
                    std::to_string(dropped.point) + " of " + std::to_string(points) + " (" +
                    std::to_string(dropped.count) + " of " +
                    std::to_string(cluster.cluster.indices.size()) + " indexes; dropped)");
  }
}

}  // namespace fbxbake::detail
