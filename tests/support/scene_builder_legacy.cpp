// Scenes in the layout of files before version 6 for the scene builder: scene_builder.h's
// LegacyBuilder.
#include <algorithm>
#include <cstdlib>

#include "support/scene_builder.h"

namespace fbxbake::detail::testing {
namespace {

// Builds a list of top-level "Model" records and writes them between a "Media" and a "Settings"
// record, with the takes after the models. There are no links or ids: a mesh, material or skin
// link is nested in its model, and children and bones are referred to by name. A model has to be
// added before anything can be written into it, but the names given for children and bones are not
// checked. The version should be set before the first model is added, because it decides how names
// are stored at that moment and is read again when the file is written.
FbxRecord Block(std::string name, std::vector<FbxValue> values, std::vector<FbxRecord> children) {
  FbxRecord record = Rec(std::move(name), std::move(values), std::move(children));
  record.block = true;
  return record;
}

// The name of an object of class `className` as a file of this version writes it.
std::string WrittenName(const LegacyBuilder& b, const std::string& className,
                        const std::string& name) {
  // With version 5800 the model "bone" is stored as "Model::bone", with 5000 as "bone". Callers
  // must use the returned name in later calls, since the lookup compares whole names.
  return b.version >= 5800 ? className + "::" + name : name;
}

// Returns the first model with this name. Each record in `models` must have a value, including
// those a test adds by hand. The reference is valid only until another model is added.
FbxRecord& ModelNamed(LegacyBuilder& b, const std::string& written) {
  for (FbxRecord& model : b.models) {
    if (model.values[0].bytes == written) return model;
  }
  std::abort();  // a test names a model it did not add
}

// A "Channel" block holding `children`.
FbxRecord Channel(const std::string& name, std::vector<FbxRecord> children) {
  return Block("Channel", {Text(name)}, std::move(children));
}

// Gives constant values without keys: a rotation of {-90, 0, 0} becomes channel "R" with "X" at
// -90 and "Y" and "Z" at 0.
FbxRecord TransformChannel(const LegacyTransform& t) {
  const auto axes = [](const std::array<double, 3>& values, int32_t layerType) {
    std::vector<FbxRecord> children;
    for (size_t c = 0; c < 3; ++c) {
      // Picks one letter from the literal and makes a one-character string of it, so component 0
      // is "X".
      children.push_back(Channel(std::string(1, "XYZ"[c]), {Rec("Default", {F64(values[c])})}));
    }
    children.push_back(Rec("LayerType", {I32(layerType)}));
    return children;
  };
  return Channel("Transform",
                 {Channel("T", axes(t.translation, 1)), Channel("R", axes(t.rotation, 2)),
                  Channel("S", axes(t.scaling, 3))});
}

std::vector<FbxValue> Doubles(const std::vector<double>& values) { return {F64List(values)}; }
std::vector<FbxValue> Integers(const std::vector<int64_t>& values) { return {I32List(values)}; }

}  // namespace

std::string AddModel(LegacyBuilder& b, const std::string& name, const std::string& type,
                     std::optional<LegacyTransform> transform) {
  std::string written = WrittenName(b, "Model", name);
  std::vector<FbxRecord> content = {Rec("Version", {I32(194)}), Rec("MultiLayer", {I32(0)}),
                                    Rec("MultiTake", {I32(1)}), Rec("Shading", {Char('T')}),
                                    Rec("Culling", {Text("CullingOff")})};
  if (type != "Mesh") content.push_back(Rec("Type", {Text(type)}));
  // Without a transform the "Visibility" channel is left out as well, and the model's animation
  // can come only from the takes.
  if (transform) {
    content.push_back(TransformChannel(*transform));
    content.push_back(Channel("Visibility", {Rec("Default", {F64(100)})}));
  }
  b.models.push_back(Block("Model", {Text(written)}, std::move(content)));
  return written;
}

void AddChildren(LegacyBuilder& b, const std::string& parent, std::vector<std::string> children) {
  std::vector<FbxValue> names;
  for (std::string& child : children) names.push_back(Text(std::move(child)));
  // Each call adds a record of its own, so all children of a parent are best named in one call.
  ModelNamed(b, parent).children.push_back(Rec("Children", std::move(names)));
}

void AddMesh(LegacyBuilder& b, const std::string& model, const LegacyMeshSpec& spec) {
  std::vector<FbxRecord>& content = ModelNamed(b, model).children;
  content.push_back(Rec("GeometryVersion", {I32(123)}));
  content.push_back(Rec("Vertices", Doubles(spec.vertices)));
  if (!spec.normals.empty()) content.push_back(Rec("Normals", Doubles(spec.normals)));
  // The whole mesh is assigned material index 0, and this is written even when the model has no
  // "Material" record.
  content.push_back(Rec("MaterialAssignation", {Text("AllSame")}));
  content.push_back(Rec("Materials", {I32(0)}));
  content.push_back(Rec("PolygonVertexIndex", Integers(spec.polygons)));
  // The UV block is the last part of the mesh, so returning here skips nothing else. Records that
  // do not depend on UVs have to be added above this line.
  if (spec.uvs.empty()) return;
  content.push_back(Block(
      "GeometryUVInfo", {},
      {Rec("Version", {I32(240)}), Rec("MappingInformationType", {Text("ByPolygon")}),
       Rec("TextureUV", Doubles(spec.uvs)), Rec("TextureUVVerticeIndex", Integers(spec.uvIndex))}));
}

std::string AddMaterial(LegacyBuilder& b, const std::string& model, const std::string& name) {
  std::string written = WrittenName(b, "Material", name);
  ModelNamed(b, model).children.push_back(
      Block("Material", {Text(written)},
            {Rec("Version", {I32(100)}), Rec("ShadingModel", {Text("phong")}),
             Rec("Diffuse", {F64(0.5), F64(0.5), F64(0.5)})}));
  return written;
}

void AddLink(LegacyBuilder& b, const std::string& model, const std::string& bone,
             const ClusterSpec& spec) {
  // Only the index and weight lists and the two matrices are taken from `spec`; its mode and name
  // are not written in this layout.
  std::vector<FbxRecord> content = {Rec("UserData", {Text(""), Text("")})};
  // Empty indices leave out the weights too, giving a link that has a bone and matrices but
  // affects no points.
  if (!spec.indices.empty()) {
    content.push_back(Rec("Indexes", Integers(spec.indices)));
    content.push_back(Rec("Weights", Doubles(spec.weights)));
  }
  content.push_back(
      Rec("Transform", Doubles(std::vector<double>(spec.transform.begin(), spec.transform.end()))));
  content.push_back(Rec("TransformLink", Doubles(std::vector<double>(spec.transformLink.begin(),
                                                                     spec.transformLink.end()))));
  ModelNamed(b, model).children.push_back(Block("Link", {Text(bone)}, std::move(content)));
}

size_t AddTake(LegacyBuilder& b, std::string name, int64_t localStart, int64_t localStop) {
  return AppendTake(b.takes, std::move(name), localStart, localStop);
}

void AddChannel(LegacyBuilder& b, size_t take, const std::string& model,
                const std::string& transform, const std::string& component,
                const ChannelSpec& spec) {
  AddTakeChannel(b.takes, take, model, transform, component, spec);
}

std::vector<FbxRecord> BuildSceneRecords(const LegacyBuilder& b) {
  std::vector<FbxRecord> records = {Block("Media", {}, {Block("Video", {}, {})})};
  // The models are copied, so the builder can be extended and written again.
  records.insert(records.end(), b.models.begin(), b.models.end());
  if (b.writeTakes) records.push_back(TakesRecord(b.currentTake, b.takes));
  records.push_back(Block("Settings", {}, {Rec("TimeMode", {I32(3)})}));
  return records;
}

std::vector<uint8_t> WriteBinaryScene(const LegacyBuilder& b) {
  BinaryWriteOptions options;
  options.version = b.version;
  // Version 3000 gets no header extension, while 5000 and 5800 do. WriteAsciiScene uses the same
  // limit, and the two must agree for both containers to describe the same scene.
  options.headerExtension = b.version >= 5000;
  return WriteBinaryFbx(BuildSceneRecords(b), options);
}

std::string WriteAsciiScene(const LegacyBuilder& b) {
  AsciiWriteOptions options;
  options.version = b.version;
  options.headerExtension = b.version >= 5000;
  return WriteAsciiFbx(BuildSceneRecords(b), options);
}

}  // namespace fbxbake::detail::testing
