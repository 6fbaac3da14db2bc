// Per-corner attributes: corner list, positions, normals and texture coordinates.
#include <string_view>

#include "mesh/mesh.h"

namespace fbxbake {
namespace {

// Calls `visit(value)` for every corner, in corner order, with the element's value for it: the
// entry at the corner's position (its control point, or its running corner number), looked up
// through the index array unless the reference is direct. Returns false when the mapping is
// neither by control point nor by polygon vertex.
template <class Visit>
bool ForEachCornerValue(const Mesh& mesh, std::span<const int32_t> corners,
                        const LayerElement& element, Diagnostics& diagnostics, Visit visit) {
  if (element.reference != ReferenceMode::Direct &&
      element.reference != ReferenceMode::IndexToDirect) {
    // "Index" is read exactly like "IndexToDirect" after the warning.
    SendDiagnostic(diagnostics, kReferenceModeDiagnostic);
  }
  const bool indexed = element.reference != ReferenceMode::Direct;
  auto lookup = [&](int64_t j) {
    return ElementValue(element, indexed ? ElementIndex(element, j) : j);
  };
  if (element.mapping == MappingMode::ByControlPoint) {
    for (int32_t corner : corners) visit(lookup(corner));
    return true;
  }
  if (element.mapping == MappingMode::ByPolygonVertex) {
    // The running counter covers every corner of every polygon, as the element is laid out.
    int64_t n = 0;
    const int64_t polygonCount = PolygonCount(mesh);
    for (int64_t p = 0; p < polygonCount; ++p) {
      for (int64_t k = PolygonSize(mesh, p); k > 0; --k) visit(lookup(n++));
    }
    return true;
  }
  return false;
}

}  // namespace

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
  for (int32_t corner : corners) {
    const auto [x, y, z, w] = ControlPoint(mesh, corner);
    // A w that is not a number is "not zero" too, so it divides.
    if (w != 0) {
      positions.push_back({static_cast<float>(x / w), static_cast<float>(y / w),
                           static_cast<float>(z / w)});
    } else {
      positions.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    }
  }
  return positions;
}

std::vector<std::array<float, 3>> ExtractNormals(const Mesh& mesh,
                                                 std::span<const int32_t> corners,
                                                 Diagnostics& diagnostics) {
  if (NormalLayerCount(mesh) != 1) SendDiagnostic(diagnostics, kNormalCountDiagnostic);
  const LayerElement* element = FirstNormalElement(mesh);
  if (element == nullptr) return {};
  std::vector<std::array<float, 3>> normals;
  normals.reserve(corners.size());
  const bool mapped =
      ForEachCornerValue(mesh, corners, *element, diagnostics, [&](std::array<double, 4> v) {
        normals.push_back(
            {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])});
      });
  if (!mapped) return {};
  return normals;
}

std::vector<std::array<float, 2>> ExtractUVs(const Mesh& mesh, std::span<const int32_t> corners,
                                             Diagnostics& diagnostics) {
  const LayerElement* element = FirstUvElement(mesh);
  if (element == nullptr) {
    SendDiagnostic(diagnostics, kNoUvDiagnostic);
    return {};
  }
  std::vector<std::array<float, 2>> uvs;
  uvs.reserve(corners.size());
  const bool mapped =
      ForEachCornerValue(mesh, corners, *element, diagnostics, [&](std::array<double, 4> v) {
        // The flip is done in double precision, then rounded once.
        uvs.push_back({static_cast<float>(v[0]), static_cast<float>(1.0 - v[1])});
      });
  if (!mapped) return {};
  return uvs;
}

}  // namespace fbxbake
