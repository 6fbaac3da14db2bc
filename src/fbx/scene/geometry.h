// Mesh, material, skin, cluster and pose content as the scene holds it, and the mesh-local queries
// the converter asks of a mesh. Plain data: the readers that fill it from an object record's block
// are the scene reader's own (detail/scene_reading.h), and serve version-6 files too, whose
// objects hold the same records with their number lists written one value per number.
//
// What the file leaves out takes the defaults below; short arrays are completed with zeros where a
// reader of these files would.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fbx/scene/scene_types.h"

namespace fbxbake::detail {

// ---- Layer elements -----------------------------------------------------------------------------

// How a layer element's entries attach to the mesh ("MappingInformationType"; tokens compared
// exactly, anything unknown is None).
enum class MappingMode : uint8_t {
  None = 0,             // any other token
  ByControlPoint = 1,   // "ByVertice"
  ByPolygonVertex = 2,  // "ByPolygonVertex"
  ByPolygon = 3,        // "ByPolygon"
  ByEdge = 4,           // "ByEdge"
  AllSame = 5,          // "AllSame"
};

// Whether a position reads the direct array itself or through the index array
// ("ReferenceInformationType"; tokens compared exactly, anything unknown is Direct).
enum class ReferenceMode : uint8_t {
  Direct = 0,         // "Direct" and any other token
  Index = 1,          // "Index"
  IndexToDirect = 2,  // "IndexToDirect"
};

MappingMode ParseMappingMode(std::string_view token);
ReferenceMode ParseReferenceMode(std::string_view token);

// One normal or UV element, holding `stride` values per entry. A UV set holds u, v (stride 2) as
// doubles in `direct`, since the converter flips v in double precision. A normal element holds x,
// y, z (stride 3), or x, y, z, w when the file gives "NormalsW" (stride 4; w 0 past its end), as
// singles in `singles`: the converter writes normals in single precision, and a mesh's normals
// are often its largest array. ElementValue reads either kind alike.
struct LayerElement {
  std::string name;
  MappingMode mapping = MappingMode::None;
  ReferenceMode reference = ReferenceMode::Direct;
  int stride = 4;
  std::vector<double> direct;
  std::vector<float> singles;
  std::vector<int32_t> index;
};

// The 17 texture channels; channel 0 is the plain "LayerElementUV".
inline constexpr int kUvChannelCount = 17;

// The record name of each channel's UV element, in channel order (also the "Type" a "Layer" names
// it by).
inline constexpr std::array<std::string_view, kUvChannelCount> kUvChannelRecordNames = {
    "LayerElementUV",
    "LayerElementDiffuseFactorUV",
    "LayerElementEmissiveUV",
    "LayerElementEmissiveFactorUV",
    "LayerElementAmbientUV",
    "LayerElementAmbientFactorUV",
    "LayerElementSpecularUV",
    "LayerElementSpecularFactorUV",
    "LayerElementShininessUV",
    "LayerElementNormalMapUV",
    "LayerElementBumpUV",
    "LayerElementTransparentUV",
    "LayerElementTransparencyFactorUV",
    "LayerElementReflectionUV",
    "LayerElementReflectionFactorUV",
    "LayerElementDisplacementUV",
    "LayerElementVectorDisplacementUV",
};

// What one layer holds of the elements the converter reads: positions in the mesh's typed lists,
// -1 where the layer has none.
struct Layer {
  int32_t normal = -1;                            // into Mesh::normals
  std::array<int32_t, kUvChannelCount> uv = [] {  // uv[ch] into Mesh::uvs[ch]
    std::array<int32_t, kUvChannelCount> none{};
    none.fill(-1);
    return none;
  }();
};

// ---- Mesh ---------------------------------------------------------------------------------------

// A polygon mesh. Polygon p owns the corners polygonStarts[p] up to the next polygon's start (the
// last one up to the end of polygonVertices); each corner holds a control-point index as written
// in the file, unchecked.
struct Mesh {
  std::vector<double> controlPoints;     // x, y, z per point; w is 0 for points read from a file
  std::vector<int32_t> polygonVertices;  // control-point index of every corner, polygon by polygon
  std::vector<int64_t> polygonStarts;    // first corner of each polygon, ascending
  std::vector<int32_t> edges;
  std::vector<LayerElement> normals;                           // in file order
  std::array<std::vector<LayerElement>, kUvChannelCount> uvs;  // per channel, in file order
  std::vector<Layer> layers;
};

// Number of control points.
int64_t ControlPointCount(const Mesh& mesh);

// Control point `index` as (x, y, z, w); all zeros when the index is negative or past the end.
std::array<double, 4> ControlPoint(const Mesh& mesh, int64_t index);

// Number of polygons, and the number of corners of polygon `p` (0 outside the polygon range).
int64_t PolygonCount(const Mesh& mesh);
int64_t PolygonSize(const Mesh& mesh, int64_t p);

// Control-point index at corner `k` of polygon `p`; -1 when `p` or `k` is outside the polygon.
int32_t PolygonVertex(const Mesh& mesh, int64_t p, int64_t k);

// Number of layers that carry a normal element, and the normal element of the lowest such layer
// (nullptr when none has one).
int64_t NormalLayerCount(const Mesh& mesh);
const LayerElement* FirstNormalElement(const Mesh& mesh);

// Number of UV sets placed in the mesh's layers (over all layers and channels), and the first one
// found scanning layers from 0 upward and, within a layer, channels 0 to 16 (nullptr when none).
int64_t UvSetCount(const Mesh& mesh);
const LayerElement* FirstUvElement(const Mesh& mesh);

// Entry `j` of the element's values (`direct` or `singles`): its `stride` values followed by zeros
// (a normal gives x, y, z, w; a UV u, v, 0, 0). All zeros when `j` is outside the array.
// Inline: the converter reads every corner through it.
inline std::array<double, 4> ElementValue(const LayerElement& element, int64_t j) {
  std::array<double, 4> value{};
  const int64_t stride = std::clamp(element.stride, 1, 4);
  const auto copyEntry = [&](const auto& values) {
    // Compared without dividing: j is a corner or point number, far from overflowing.
    if (j < 0 || (j + 1) * stride > static_cast<int64_t>(values.size())) return;
    const auto* entry = values.data() + j * stride;
    // Copies of fixed sizes rather than a loop of `stride` steps: this runs for every corner.
    switch (stride) {
      case 4:
        value[3] = entry[3];
        [[fallthrough]];
      case 3:
        value[2] = entry[2];
        [[fallthrough]];
      case 2:
        value[1] = entry[1];
        [[fallthrough]];
      default:
        value[0] = entry[0];
    }
  };
  if (element.singles.empty()) {
    copyEntry(element.direct);
  } else {
    copyEntry(element.singles);
  }
  return value;
}

// Number of whole entries of the element's values: the positions ElementValue reads from the file
// rather than as zeros.
inline int64_t ElementEntryCount(const LayerElement& element) {
  const int64_t stride = std::clamp(element.stride, 1, 4);
  const size_t held = element.singles.empty() ? element.direct.size() : element.singles.size();
  return static_cast<int64_t>(held) / stride;
}

// Entry `j` of the element's index array; 0 when `j` is outside the array.
inline int32_t ElementIndex(const LayerElement& element, int64_t j) {
  if (j < 0 || j >= static_cast<int64_t>(element.index.size())) return 0;
  return element.index[static_cast<size_t>(j)];
}

// ---- Material -----------------------------------------------------------------------------------

enum class MaterialKind : uint8_t {
  Surface,  // a shading model without a class of its own; the text is kept
  Phong,    // "Phong" or "Blinn"
  Lambert,  // "Lambert"
};

struct Material {
  int32_t version = 100;
  std::string shadingModel;
  bool multiLayer = false;
  MaterialKind kind = MaterialKind::Surface;
};

// ---- Skin and cluster ---------------------------------------------------------------------------

enum class SkinningType : uint8_t { Rigid = 0, Linear = 1, DualQuaternion = 2, Blend = 3 };

struct Skin {
  int32_t version = 100;
  double deformAccuracy = 50;
  SkinningType skinningType = SkinningType::Rigid;
  std::vector<int32_t> blendIndices;  // "Indexes", blend skins only
  std::vector<double> blendWeights;   // one per blend index, zeros where the file has none
};

enum class LinkMode : uint8_t { Normalize = 0, Additive = 1, TotalOne = 2 };

struct Cluster {
  int32_t version = 100;
  LinkMode linkMode = LinkMode::Normalize;
  std::string userDataId;
  std::string userData;
  std::vector<int32_t> indices;  // control points this cluster moves
  std::vector<double> weights;   // exactly one per index; zeros where the file has none
  // TransformLink x file Transform (see ClusterTransformProduct): what the converter reads as the
  // cluster's transform. Identity x identity when both records are absent.
  Matrix4 transform;
  Matrix4 transformLink;        // the bone's global matrix at bind time
  Matrix4 associateModel;       // TransformLink x AssociateModel's "Transform"
  Matrix4 transformParent{{}};  // as written, zeros where absent
};

// The full 4x4 product of `link` ("TransformLink") and `transform` (the file's "Transform"):
// P(r, c) = ((T(r,0)·L(0,c) + T(r,1)·L(1,c)) + T(r,2)·L(2,c)) + T(r,3)·L(3,c), summed in that
// order, so that the cluster matrix rounds exactly as the files' writers expect.
Matrix4 ClusterTransformProduct(const Matrix4& link, const Matrix4& transform);

// ---- Pose ---------------------------------------------------------------------------------------

struct PoseEntry {
  int64_t node = 0;      // the node's identifier as written; the scene reader resolves it
  std::string nodeName;  // instead, in version-6 files: the node's full name ("Model::X")
  Matrix4 matrix;
  bool local = false;  // rest poses only
};

struct Pose {
  bool bindPose = false;
  std::vector<PoseEntry> entries;
};

}  // namespace fbxbake::detail
