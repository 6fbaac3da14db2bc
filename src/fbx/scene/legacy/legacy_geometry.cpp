// The mesh of a model in files before version 6: the model's own block holds "Vertices" and
// "PolygonVertexIndex" as version-6 meshes do, then "Normals" without a layer element, and the
// texture coordinates in "GeometryUVInfo". Both become the layer elements that a version-6 file
// writes for the same mesh, placed in layer 0, so that the corners read them alike.
#include <cmath>
#include <string>
#include <vector>

#include "fbx/scene/detail/scene_reading.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// From 5.8 on the exporters write one normal per polygon corner; before, one per control point.
constexpr uint32_t kFirstVersionWithCornerNormals = 5800;

std::string CountText(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Normals summed over a control point's faces are as long as the faces made them (1.73 on a cube's
// corner): scaled to unit length. A normal of no length, or not finite, stays as written.
void Normalize(std::vector<float>& xyz) {
  for (size_t k = 0; k + 3 <= xyz.size(); k += 3) {
    const double x = xyz[k], y = xyz[k + 1], z = xyz[k + 2];
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0) || !std::isfinite(length)) continue;
    xyz[k] = static_cast<float>(x / length);
    xyz[k + 1] = static_cast<float>(y / length);
    xyz[k + 2] = static_cast<float>(z / length);
  }
}

// The "Normals" record of the open model block as a normal element: one normal per polygon
// corner or per control point, whichever its count is (the version decides when the mesh has as
// many corners as points). False, with a warning, when the count is neither.
bool ReadNormals(FbxReader& reader, uint32_t version, const Mesh& mesh, LayerElement& element) {
  if (!FindRecord(reader, "Normals")) return false;
  std::vector<float> xyz = ReadSingleList(reader);
  FinishRecord(reader);
  const size_t count = xyz.size() / 3;
  const size_t corners = mesh.polygonVertices.size();
  const auto points = static_cast<size_t>(ControlPointCount(mesh));
  const bool byCorner =
      count == corners && (count != points || version >= kFirstVersionWithCornerNormals);
  if (!byCorner && count != points) {
    WarnAboutRecord(reader, WarningCode::IndexRange, "Normals",
                    "holds " + CountText(count, "normal", "normals") + " for " +
                        CountText(points, "control point", "control points") + " and " +
                        CountText(corners, "polygon corner", "polygon corners") +
                        ": the mesh is read without normals");
    return false;
  }
  xyz.resize(3 * count);  // an incomplete last normal is dropped
  if (!byCorner) Normalize(xyz);
  element.stride = 3;
  element.mapping = byCorner ? MappingMode::ByPolygonVertex : MappingMode::ByControlPoint;
  element.reference = ReferenceMode::Direct;
  element.singles = std::move(xyz);
  return true;
}

// "GeometryUVInfo" of the open model block as a UV element. Its "TextureUVVerticeIndex" holds,
// whatever "MappingInformationType" says ("ByPolygon"), one index per polygon corner into the
// "TextureUV" pairs; an index list of another length is taken at the word of its mapping text,
// with a warning.
bool ReadUvs(FbxReader& reader, const Mesh& mesh, LayerElement& element, FbxError& error,
             bool& read) {
  read = false;
  if (!FindRecord(reader, "GeometryUVInfo")) return true;
  std::string mapping;
  {
    const EnteredBlock block(reader, error);
    if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
    element.stride = 2;
    element.direct = ReadNamed(reader, "TextureUV", std::vector<double>(), ReadDoubleList);
    element.direct.resize(element.direct.size() / 2 * 2);  // an incomplete last pair is dropped
    element.index =
        ReadNamed(reader, "TextureUVVerticeIndex", std::vector<int32_t>(), ReadInt32List);
    mapping = ReadNamed(reader, "MappingInformationType", std::string(), ReadText);
  }
  read = true;
  element.reference = ReferenceMode::IndexToDirect;
  const size_t corners = mesh.polygonVertices.size();
  if (element.index.size() == corners) {
    element.mapping = MappingMode::ByPolygonVertex;
    return true;
  }
  // Told once the block is left, so that the warning names the model.
  element.mapping = ParseMappingMode(mapping);
  WarnAboutRecord(reader, WarningCode::IndexRange, "TextureUVVerticeIndex",
                  "holds " + CountText(element.index.size(), "index", "indices") + " for " +
                      CountText(corners, "polygon corner", "polygon corners") +
                      ": read as its mapping \"" + mapping + "\" says");
  return true;
}

}  // namespace

bool ReadLegacyMeshContent(FbxReader& reader, Mesh& mesh, FbxError& error) {
  ReadPointsAndPolygons(reader, mesh);
  Layer layer;
  LayerElement normals;
  if (ReadNormals(reader, reader.version, mesh, normals)) {
    layer.normal = 0;
    mesh.normals.push_back(std::move(normals));
  }
  LayerElement uvs;
  bool hasUvs = false;
  if (!ReadUvs(reader, mesh, uvs, error, hasUvs)) return false;
  if (hasUvs) {
    layer.uv[0] = 0;
    mesh.uvs[0].push_back(std::move(uvs));
  }
  if (!mesh.normals.empty() || hasUvs) mesh.layers.push_back(layer);
  return true;
}

}  // namespace fbxbake::detail
