// Mesh content: control points, polygons, normal and UV layer elements, layers; and the
// mesh-local queries.
#include "fbx/scene/geometry.h"

#include <algorithm>
#include <string>
#include <utility>

#include "fbx/scene/detail/geometry_read.h"
#include "fbx/scene/detail/scene_reading.h"
#include "os/os.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

constexpr std::string_view kNormalElementName = "LayerElementNormal";

// Tells the user about an array of tuples (`width` values each: "points" of x, y, z) whose last
// tuple is incomplete; the reader drops it.
void WarnAboutIncompleteTuple(FbxReader& reader, std::string_view record, size_t held,
                              size_t width, std::string_view tuples) {
  if (held % width == 0) return;
  WarnAboutRecord(reader, WarningCode::ArrayCount, std::string(record),
                  "holds " + std::to_string(held) + " values, not a whole number of " +
                      std::string(tuples) + " (" + std::to_string(width) +
                      " values each); the last " + std::to_string(held % width) + " not read");
}

// The mapping and reference fields every layer element starts with.
void ReadElementHeader(FbxReader& reader, LayerElement& element, int32_t& version) {
  version = ReadNamed(reader, "Version", int32_t{0}, ReadInt32);
  if (version > 100) element.name = ReadNamed(reader, "Name", std::string(), ReadText);
  element.mapping =
      ParseMappingMode(ReadNamed(reader, "MappingInformationType", std::string(), ReadText));
  element.reference =
      ParseReferenceMode(ReadNamed(reader, "ReferenceInformationType", std::string(), ReadText));
}

// The arrays of a mesh's block, and of its normal and texture elements, that ReadMeshContent
// reads, and how.
constexpr std::array<RecordToReadAhead, 8> kMeshArrays = {{{"Vertices", false},
                                                           {"PolygonVertexIndex", false},
                                                           {"Edges", false},
                                                           {"Normals", true},
                                                           {"NormalsW", true},
                                                           {"NormalsIndex", false},
                                                           {"UV", false},
                                                           {"UVIndex", false}}};

LayerElement ReadNormalElement(FbxReader& reader) {
  LayerElement element;
  element.stride = 3;
  int32_t version = 0;
  ReadElementHeader(reader, element, version);
  const bool hasNormals = FindRecord(reader, "Normals");
  // A character's normals are given per corner: often the mesh's largest array, read straight
  // into single precision.
  std::vector<float> xyz;
  if (hasNormals) {
    xyz = ReadSingleList(reader);
    FinishRecord(reader);
  }
  const std::vector<float> w =
      version > 101 && hasNormals
          ? ReadNamed(reader, "NormalsW", std::vector<float>(), ReadSingleList)
          : std::vector<float>();
  // Only a file that gives w needs room for it. An incomplete last normal is dropped.
  WarnAboutIncompleteTuple(reader, "Normals", xyz.size(), 3, "normals");
  const size_t count = xyz.size() / 3;
  element.stride = w.empty() ? 3 : 4;
  if (w.empty()) {
    xyz.resize(3 * count);
    element.singles = std::move(xyz);
  } else {
    element.singles = LargePagedVector(4 * count, 0.0f);
    for (size_t k = 0; k < count; ++k) {
      std::copy_n(xyz.data() + 3 * k, 3, element.singles.data() + 4 * k);
      element.singles[4 * k + 3] = k < w.size() ? w[k] : 0.0f;
    }
  }
  if (element.reference != ReferenceMode::Direct) {
    element.index = ReadNamed(reader, "NormalsIndex", std::vector<int32_t>(), ReadInt32List);
  }
  return element;
}

LayerElement ReadUvElement(FbxReader& reader) {
  LayerElement element;
  element.stride = 2;
  int32_t version = 0;
  ReadElementHeader(reader, element, version);
  element.direct = ReadNamed(reader, "UV", std::vector<double>(), ReadDoubleList);
  WarnAboutIncompleteTuple(reader, "UV", element.direct.size(), 2, "UVs");
  element.direct.resize(element.direct.size() / 2 * 2);  // an incomplete last pair is dropped
  // Unlike normals, a UV element in "Index" mode carries no index array.
  if (element.reference == ReferenceMode::IndexToDirect) {
    element.index = ReadNamed(reader, "UVIndex", std::vector<int32_t>(), ReadInt32List);
  }
  return element;
}

// Fills `list` with one element per record named `name` that has a block, in file order.
bool ReadElements(FbxReader& reader, std::string_view name, std::vector<LayerElement>& list,
                  LayerElement (*read)(FbxReader&), FbxError& error) {
  return ForEachBlock(reader, name, error, [&](int) {
    list.push_back(read(reader));
    return true;
  });
}

bool InRange(int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// Puts element `typedIndex` of kind `type` into layer `layerNumber`. Layers are expected in order
// 0, 1, 2, ...: naming the next layer creates it, naming one further out places nothing.
void PlaceElement(Mesh& mesh, int32_t layerNumber, std::string_view type, int32_t typedIndex) {
  if (layerNumber < 0 || static_cast<size_t>(layerNumber) > mesh.layers.size()) return;
  if (static_cast<size_t>(layerNumber) == mesh.layers.size()) mesh.layers.emplace_back();
  Layer& layer = mesh.layers[static_cast<size_t>(layerNumber)];
  if (type == kNormalElementName) {
    if (InRange(typedIndex, mesh.normals.size())) layer.normal = typedIndex;
    return;
  }
  for (size_t channel = 0; channel < kUvChannelRecordNames.size(); ++channel) {
    if (type != kUvChannelRecordNames[channel]) continue;
    if (InRange(typedIndex, mesh.uvs[channel].size())) {
      layer.uv[channel] = typedIndex;
    }
    return;
  }
}

bool ReadLayers(FbxReader& reader, Mesh& mesh, FbxError& error) {
  const int layerCount = RecordCount(reader, "Layer");
  for (int i = 0; i < layerCount; ++i) {
    if (!FindRecordAt(reader, "Layer", i)) break;
    const int32_t layerNumber = ReadInt32(reader);
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    const bool read = ForEachBlock(reader, "LayerElement", error, [&](int) {
      const std::string type = ReadNamed(reader, "Type", std::string(), ReadText);
      const int32_t typedIndex = ReadNamed(reader, "TypedIndex", int32_t{0}, ReadInt32);
      PlaceElement(mesh, layerNumber, type, typedIndex);
      return true;
    });
    if (!read) return false;
  }
  return true;
}

// "PolygonVertexIndex": a negative entry v closes its polygon after corner ~v. Entries after the
// last negative one still form a polygon, left open, as the files' own SDK begins one there.
void ReadPolygons(FbxReader& reader, Mesh& mesh) {
  mesh.polygonVertices =
      ReadNamed(reader, "PolygonVertexIndex", std::vector<int32_t>(), ReadInt32List);
  // Counted first: growing the starts by copies would fault every page in again.
  const auto closed = std::count_if(mesh.polygonVertices.begin(), mesh.polygonVertices.end(),
                                    [](int32_t v) { return v < 0; });
  const bool lastOpen = !mesh.polygonVertices.empty() && mesh.polygonVertices.back() >= 0;
  ReserveLargePages(mesh.polygonStarts, static_cast<size_t>(closed) + (lastOpen ? 1 : 0));
  bool polygonOpen = false;
  for (size_t corner = 0; corner < mesh.polygonVertices.size(); ++corner) {
    if (!polygonOpen) {
      mesh.polygonStarts.push_back(static_cast<int64_t>(corner));
      polygonOpen = true;
    }
    int32_t& v = mesh.polygonVertices[corner];
    if (v < 0) {
      v = ~v;
      polygonOpen = false;
    }
  }
}

}  // namespace

MappingMode ParseMappingMode(std::string_view token) {
  if (token == "ByVertice") return MappingMode::ByControlPoint;
  if (token == "ByPolygonVertex") return MappingMode::ByPolygonVertex;
  if (token == "ByPolygon") return MappingMode::ByPolygon;
  if (token == "ByEdge") return MappingMode::ByEdge;
  if (token == "AllSame") return MappingMode::AllSame;
  return MappingMode::None;
}

ReferenceMode ParseReferenceMode(std::string_view token) {
  if (token == "Index") return ReferenceMode::Index;
  if (token == "IndexToDirect") return ReferenceMode::IndexToDirect;
  return ReferenceMode::Direct;
}

void ReadPointsAndPolygons(FbxReader& reader, Mesh& mesh) {
  mesh.controlPoints = ReadNamed(reader, "Vertices", std::vector<double>(), ReadDoubleList);
  WarnAboutIncompleteTuple(reader, "Vertices", mesh.controlPoints.size(), 3, "points");
  mesh.controlPoints.resize(mesh.controlPoints.size() / 3 * 3);  // drop an incomplete last point
  ReadPolygons(reader, mesh);
}

bool ReadMeshContent(FbxReader& reader, Mesh& mesh, FbxError& error) {
  // Most of a character file's bytes, read on the run's second thread while the rest of the mesh
  // is read here.
  const ArraysReadAhead ahead(reader, kMeshArrays);
  ReadPointsAndPolygons(reader, mesh);
  mesh.edges = ReadNamed(reader, "Edges", std::vector<int32_t>(), ReadInt32List);

  // Every element is read before any "Layer" record places it, so a layer may name an element
  // written after it.
  if (!ReadElements(reader, kNormalElementName, mesh.normals, ReadNormalElement, error)) {
    return false;
  }
  for (size_t channel = 0; channel < kUvChannelRecordNames.size(); ++channel) {
    if (!ReadElements(reader, kUvChannelRecordNames[channel], mesh.uvs[channel], ReadUvElement,
                      error)) {
      return false;
    }
  }
  return ReadLayers(reader, mesh, error);
}

int64_t ControlPointCount(const Mesh& mesh) {
  return static_cast<int64_t>(mesh.controlPoints.size() / 3);
}

std::array<double, 4> ControlPoint(const Mesh& mesh, int64_t index) {
  if (index < 0 || index >= ControlPointCount(mesh)) return {0, 0, 0, 0};
  const double* p = mesh.controlPoints.data() + 3 * index;
  return {p[0], p[1], p[2], 0};
}

int64_t PolygonCount(const Mesh& mesh) { return static_cast<int64_t>(mesh.polygonStarts.size()); }

int64_t PolygonSize(const Mesh& mesh, int64_t p) {
  const int64_t count = PolygonCount(mesh);
  if (p < 0 || p >= count) return 0;
  const int64_t end = p + 1 < count ? mesh.polygonStarts[static_cast<size_t>(p + 1)]
                                    : static_cast<int64_t>(mesh.polygonVertices.size());
  return end - mesh.polygonStarts[static_cast<size_t>(p)];
}

int32_t PolygonVertex(const Mesh& mesh, int64_t p, int64_t k) {
  if (k < 0 || k >= PolygonSize(mesh, p)) return -1;
  return mesh.polygonVertices[static_cast<size_t>(mesh.polygonStarts[static_cast<size_t>(p)] + k)];
}

int64_t NormalLayerCount(const Mesh& mesh) {
  return std::count_if(mesh.layers.begin(), mesh.layers.end(), [&](const Layer& layer) {
    return InRange(layer.normal, mesh.normals.size());
  });
}

const LayerElement* FirstNormalElement(const Mesh& mesh) {
  for (const Layer& layer : mesh.layers) {
    if (InRange(layer.normal, mesh.normals.size())) {
      return &mesh.normals[static_cast<size_t>(layer.normal)];
    }
  }
  return nullptr;
}

int64_t UvSetCount(const Mesh& mesh) {
  int64_t count = 0;
  for (const Layer& layer : mesh.layers) {
    for (size_t channel = 0; channel < layer.uv.size(); ++channel) {
      count += InRange(layer.uv[channel], mesh.uvs[channel].size()) ? 1 : 0;
    }
  }
  return count;
}

const LayerElement* FirstUvElement(const Mesh& mesh) {
  for (const Layer& layer : mesh.layers) {
    for (size_t channel = 0; channel < layer.uv.size(); ++channel) {
      if (InRange(layer.uv[channel], mesh.uvs[channel].size())) {
        return &mesh.uvs[channel][static_cast<size_t>(layer.uv[channel])];
      }
    }
  }
  return nullptr;
}

}  // namespace fbxbake::detail
