// Per-corner attributes: corner list, positions, normals and texture coordinates.
#include <string_view>

#include "mesh/detail/whole_mesh.h"
#include "mesh/mesh.h"

namespace fbxbake::detail {
namespace {

// How `element` gives a corner its value, after sending the reference-mode diagnostic its reading
// calls for; no element when its mapping is neither by control point nor by polygon vertex.
CornerValues ReadThrough(const LayerElement& element, Diagnostics& diagnostics) {
  if (element.reference != ReferenceMode::Direct &&
      element.reference != ReferenceMode::IndexToDirect) {
    // "Index" is read exactly like "IndexToDirect" after the warning.
    SendDiagnostic(diagnostics, kReferenceModeDiagnostic);
  }
  if (element.mapping != MappingMode::ByControlPoint &&
      element.mapping != MappingMode::ByPolygonVertex) {
    return {};
  }
  return {&element, element.mapping == MappingMode::ByControlPoint,
          element.reference != ReferenceMode::Direct};
}

// Calls `visit(value)` for every corner of a triangulated mesh, in corner order: `corners` gives
// the control points, and a corner's own number is its place in the polygons' running count.
template <class Visit>
void ForEachCornerValue(const Mesh& mesh, std::span<const int32_t> corners,
                        const CornerValues& values, Visit visit) {
  if (values.byControlPoint) {
    for (int32_t point : corners) visit(CornerValue(values, -1, point));
    return;
  }
  // The running counter covers every corner of every polygon, as the element is laid out.
  int64_t n = 0;
  const int64_t polygonCount = PolygonCount(mesh);
  for (int64_t p = 0; p < polygonCount; ++p) {
    for (int64_t k = PolygonSize(mesh, p); k > 0; --k, ++n) visit(CornerValue(values, n, -1));
  }
}

}  // namespace

CornerValues NormalValues(const Mesh& mesh, Diagnostics& diagnostics) {
  if (NormalLayerCount(mesh) != 1) SendDiagnostic(diagnostics, kNormalCountDiagnostic);
  const LayerElement* element = FirstNormalElement(mesh);
  if (element == nullptr) return {};
  return ReadThrough(*element, diagnostics);
}

CornerValues UvValues(const Mesh& mesh, Diagnostics& diagnostics) {
  const LayerElement* element = FirstUvElement(mesh);
  if (element == nullptr) {
    SendDiagnostic(diagnostics, kNoUvDiagnostic);
    return {};
  }
  return ReadThrough(*element, diagnostics);
}

std::vector<int32_t> ExtractCorners(const Mesh& mesh) {
  const int64_t polygonCount = PolygonCount(mesh);
  std::vector<int32_t> corners;
  corners.reserve(static_cast<size_t>(polygonCount) * 3);
  for (int64_t p = 0; p < polygonCount; ++p) {
    for (int64_t k = 0; k < 3; ++k) corners.push_back(PolygonVertex(mesh, p, k));
  }
  return corners;
}

std::vector<std::array<float, 3>> ExtractPositions(const Mesh& mesh,
                                                   std::span<const int32_t> corners) {
  std::vector<std::array<float, 3>> positions;
  positions.reserve(corners.size());
  for (int32_t corner : corners) positions.push_back(PointPosition(mesh, corner));
  return positions;
}

std::vector<std::array<float, 3>> ExtractNormals(const Mesh& mesh, std::span<const int32_t> corners,
                                                 Diagnostics& diagnostics) {
  const CornerValues values = NormalValues(mesh, diagnostics);
  if (values.element == nullptr) return {};
  std::vector<std::array<float, 3>> normals;
  normals.reserve(corners.size());
  ForEachCornerValue(mesh, corners, values,
                     [&](const std::array<double, 4>& v) { normals.push_back(NormalOf(v)); });
  return normals;
}

std::vector<std::array<float, 2>> ExtractUVs(const Mesh& mesh, std::span<const int32_t> corners,
                                             Diagnostics& diagnostics) {
  const CornerValues values = UvValues(mesh, diagnostics);
  if (values.element == nullptr) return {};
  std::vector<std::array<float, 2>> uvs;
  uvs.reserve(corners.size());
  ForEachCornerValue(mesh, corners, values,
                     [&](const std::array<double, 4>& v) { uvs.push_back(UvOf(v)); });
  return uvs;
}

}  // namespace fbxbake::detail
