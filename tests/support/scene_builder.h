// Builds the records of a whole FBX scene on top of the test-side writer, so that tests,
// benchmarks and the sample make scenes in a few lines:
//
//   SceneBuilder b;
//   int64_t bone = AddNode(b, "bone", "LimbNode");
//   int64_t node = AddNode(b, "body", "Mesh");
//   int64_t mesh = AddMesh(b, node, {.vertices = {...}, .polygons = {0, 1, -3}});
//   int64_t skin = AddSkin(b, mesh);
//   AddCluster(b, skin, bone, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
//   AddTake(b, "Take 001", 0, kTimeUnitsPerSecond);
//   std::vector<uint8_t> file = WriteBinaryScene(b);
//
// The builder writes "Definitions" (an "ObjectType" for every object type used, with the templates
// given), "Documents", "Objects", "Connections" and "Takes". Anything unusual is made by adding
// records to its lists directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/fbx_writer.h"

namespace fbxbake::detail::testing {

// A "P" record: P("Lcl Translation", "Lcl Translation", "", "A", {F64(1), F64(2), F64(3)}).
FbxRecord P(std::string name, std::string type, std::string label, std::string flags,
            std::vector<FbxValue> values = {});

// A "P" record of doubles with the type as its own label-less type name:
// PNumbers("Lcl Rotation", {0, 90, 0}) is P("Lcl Rotation", "Lcl Rotation", "", "A", ...).
FbxRecord PNumbers(std::string name, std::vector<double> values, std::string type = "",
                   std::string flags = "A");

// A "Properties70" record holding `properties`.
FbxRecord Properties70(std::vector<FbxRecord> properties);

struct MeshSpec {
  std::vector<double> vertices{};   // x, y, z per control point
  std::vector<int64_t> polygons{};  // "PolygonVertexIndex": the last corner of each is ~index
  std::vector<double> normals{};    // x, y, z per entry; no normal element when empty
  std::string normalMapping = "ByPolygonVertex";
  std::string normalReference = "Direct";
  std::vector<int64_t> normalIndex{};
  std::vector<double> uvs{};  // u, v per entry; no UV element when empty
  std::string uvMapping = "ByPolygonVertex";
  std::string uvReference = "IndexToDirect";
  std::vector<int64_t> uvIndex{};
};

// The records of a mesh's content: "GeometryVersion", "Vertices", "PolygonVertexIndex", the
// normal and UV elements and layer 0 placing them. Number lists as arrays, or with `lists` one
// value per number, as version-6 files write them.
std::vector<FbxRecord> MeshContent(const MeshSpec& spec, bool lists);

struct ClusterSpec {
  std::vector<int64_t> indices{};
  std::vector<double> weights{};
  std::array<double, 16> transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<double, 16> transformLink = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::string mode = "Normalize";
  std::string name = "cluster";  // in a version-7 scene; a version-6 one numbers its clusters
};

struct CurveSpec {
  float defaultValue = 0;
  std::vector<int64_t> times{};
  std::vector<double> values{};
  std::vector<int64_t> flags = {kCubicAuto};  // one attribute for all keys unless refCounts say
  std::vector<float> data = {0, 0, 0, 0};     // four words per attribute, as singles
  std::vector<int64_t> refCounts{};           // empty: every key uses attribute 0
  int32_t keyVersion = 4009;
  static constexpr int64_t kCubicAuto = 0x108;
};

struct TakeSpec {
  std::string name{};
  int64_t localStart = 0, localStop = 0;
  int64_t referenceStart = 0, referenceStop = 0;
  std::string fileName{};  // written as "FileName" when not empty
  std::string comments{};  // written as "Comments" when not empty
};

struct TemplateSpec {
  std::string type{};       // the object type it is declared under: "Model"
  std::string className{};  // "FbxNode"
  std::vector<FbxRecord> properties{};
};

// Curve data kept until the container is known: ASCII files of key version 4009 store the
// attribute words as integer bit patterns.
struct PendingCurve {
  size_t object = 0;  // index into SceneBuilder::objects
  CurveSpec spec;
};

struct SceneBuilder {
  int64_t nextId = 100000;
  int64_t documentId = 1;
  int32_t documentCount = 1;  // the "Count" under "Documents"
  std::string activeStack;    // the document's "ActiveAnimStackName", when not empty
  std::vector<TemplateSpec> templates;
  std::vector<std::string> declaredTypes;  // declared besides those of the objects
  std::vector<FbxRecord> objects;
  std::vector<PendingCurve> curves;
  std::vector<FbxRecord> connections;
  std::string currentTake;
  std::vector<TakeSpec> takes;
  bool writeTakes = true;  // a "Takes" record, even an empty one
};

// An object record "type: id, "Class::name", "subclass" { content }"; returns its id. `className`
// is the prefix of the raw name ("Model", "Geometry", "NodeAttribute", ...).
int64_t AddObject(SceneBuilder& b, std::string type, std::string className, std::string name,
                  std::string subclass, std::vector<FbxRecord> content);

// "C": "OO", source, destination — and its property forms.
void Connect(SceneBuilder& b, int64_t source, int64_t destination);
void ConnectToProperty(SceneBuilder& b, int64_t source, int64_t destination, std::string property);

// A "Model" node linked under `parent` (0: the root); `subclass` "LimbNode" or "Root" also
// makes and links a skeleton attribute of that subclass.
int64_t AddNode(SceneBuilder& b, std::string name, std::string subclass = "Null",
                std::vector<FbxRecord> properties = {}, int64_t parent = 0);

// A "Geometry" mesh linked to `node` (when not 0), with its normal and UV elements in layer 0.
int64_t AddMesh(SceneBuilder& b, int64_t node, const MeshSpec& spec, std::string name = "mesh");

// A material linked to `node` (when not 0), and an implementation linked to a material.
int64_t AddMaterial(SceneBuilder& b, std::string name, int64_t node);
int64_t AddImplementation(SceneBuilder& b, int64_t material, std::string shaderLanguage);

int64_t AddSkin(SceneBuilder& b, int64_t mesh);
int64_t AddCluster(SceneBuilder& b, int64_t skin, int64_t bone, const ClusterSpec& spec);

// Animation: a stack, a layer on it, a curve node animating `property` of `target` with channels
// d|X, d|Y, d|Z, and a curve driving one channel ("d|X").
int64_t AddStack(SceneBuilder& b, std::string name, int64_t localStart = 0, int64_t localStop = 0);
int64_t AddLayer(SceneBuilder& b, int64_t stack, std::string name = "BaseLayer");
int64_t AddCurveNode(SceneBuilder& b, int64_t layer, int64_t target, std::string property,
                     std::array<double, 3> values = {0, 0, 0});
int64_t AddCurve(SceneBuilder& b, int64_t curveNode, std::string channel, const CurveSpec& spec);

void AddTake(SceneBuilder& b, std::string name, int64_t localStart, int64_t localStop);

// Every top-level record of the scene, for the given container.
std::vector<FbxRecord> BuildSceneRecords(const SceneBuilder& b, bool ascii);

std::vector<uint8_t> WriteBinaryScene(const SceneBuilder& b, uint32_t version = 7400);
std::string WriteAsciiScene(const SceneBuilder& b, uint32_t version = 7400);

// ---- Version-6 scenes ---------------------------------------------------------------------------
//
// The same scene in the layout of version-6 files: objects named by their full names, a mesh
// written inside its model, "Properties60", "Connect" records by name and the animation in the
// takes' channels. Number lists are written one value per number.
//
//   SceneBuilder6 b;
//   std::string bone = AddNode(b, "bone", "LimbNode");   // "Model::bone"
//   std::string body = AddNode(b, "body", "Mesh");
//   AddMesh(b, body, {.vertices = {...}, .polygons = {0, 1, -3}});
//   std::string skin = AddSkin(b, body);
//   AddCluster(b, skin, bone, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
//   size_t take = AddTake(b, "Take 001", 0, kTimeUnitsPerSecond);
//   AddChannel(b, take, bone, "R", "Z", {.keys = {"0,0,L", "46186158000,90,L"}});
//   std::string file = WriteAsciiScene(b);

// A "Property" record of "Properties60": name, type, flags, then the value.
FbxRecord Property60(std::string name, std::string type, std::string flags,
                     std::vector<FbxValue> values = {});

// A "Property" record of doubles whose type is its name unless given:
// Property60Numbers("Lcl Rotation", {0, 90, 0}).
FbxRecord Property60Numbers(std::string name, std::vector<double> values, std::string type = "",
                            std::string flags = "A+");

// One component channel ("X", "Y" or "Z") of a take. Each key is written as an ASCII file writes
// it, "TIME,VALUE,MODE..." ("0,1.5,U,s,0,0,n"): the time becomes a 64-bit integer, one-letter
// words characters and the other numbers doubles.
struct ChannelSpec {
  double defaultValue = 0;
  bool writeDefault = true;
  std::vector<std::string> keys{};
  int32_t keyVersion = 4005;
  int64_t keyCount = -1;           // -1: the number of keys; -2: no "KeyCount" record
  std::vector<FbxRecord> extra{};  // more records of the channel ("Post-Extrapolation", ...)
};

// The values of one key text, as ChannelSpec writes them.
std::vector<FbxValue> KeyValues(const std::string& key);

struct Take6 {
  TakeSpec spec;
  std::vector<FbxRecord> models{};  // the take's "Model" records
};

struct SceneBuilder6 {
  std::vector<FbxRecord> objects;
  std::vector<FbxRecord> connections;
  std::string currentTake;
  std::vector<Take6> takes;
  bool writeTakes = true;
};

// A "Connect" record: Connect6(b, "OO", "Model::child", "Model::parent"), and the property forms
// with the property names where the kind puts them ("OP", source, destination, property).
void Connect6(SceneBuilder6& b, std::vector<std::string> values);

// A "Model" of `type` linked under `parent`; returns its full name "Model::name".
std::string AddNode(SceneBuilder6& b, std::string name, std::string type = "Null",
                    std::vector<FbxRecord> properties = {}, std::string parent = "Model::Scene");

// Writes the mesh into the model `model` (full name), with its normal and UV elements in layer 0.
void AddMesh(SceneBuilder6& b, const std::string& model, const MeshSpec& spec);

// A material linked to `model` (when not empty), and an implementation linked to a material.
std::string AddMaterial(SceneBuilder6& b, std::string name, const std::string& model);
std::string AddImplementation(SceneBuilder6& b, const std::string& material,
                              std::string shaderLanguage);

// A skin linked to the model of its mesh, and a cluster of it whose bone is the model `bone`
// (none when empty). The cluster writes "Mode" only when it is not "Normalize".
std::string AddSkin(SceneBuilder6& b, const std::string& model);
std::string AddCluster(SceneBuilder6& b, const std::string& skin, const std::string& bone,
                       const ClusterSpec& spec);

// A take; returns its index for AddChannel.
size_t AddTake(SceneBuilder6& b, std::string name, int64_t localStart, int64_t localStop);

// The component channel `component` of the channel `transform` ("T", "R" or "S") under
// "Transform", in take `take`, for the model `model` (full name).
void AddChannel(SceneBuilder6& b, size_t take, const std::string& model,
                const std::string& transform, const std::string& component,
                const ChannelSpec& spec);

std::vector<FbxRecord> BuildSceneRecords(const SceneBuilder6& b);
std::vector<uint8_t> WriteBinaryScene(const SceneBuilder6& b, uint32_t version = 6100);
std::string WriteAsciiScene(const SceneBuilder6& b, uint32_t version = 6100);

// The "Takes" record of version-6 and older files: "Current", then each take with its times and
// its models' channels.
FbxRecord TakesRecord(const std::string& currentTake, const std::vector<Take6>& takes);

// AddTake on a list of takes, whatever file layout holds them.
size_t AppendTake(std::vector<Take6>& takes, std::string name, int64_t localStart,
                  int64_t localStop);

// AddChannel on a list of takes, whatever file layout holds them.
void AddTakeChannel(std::vector<Take6>& takes, size_t take, const std::string& model,
                    const std::string& transform, const std::string& component,
                    const ChannelSpec& spec);

// ---- Files before version 6 ---------------------------------------------------------------------
//
// The same scene in the layout of files of versions 3.0 to 5.8: the "Model" records at the top
// level, each holding its mesh, materials and skin links ("Link"), naming its children in
// "Children" and, with a transform, holding it in the "Default"s of its own "Transform" channel
// (as 3.0 and 5.0 files do; 5.8 files give it only in the takes). The takes hold the animation as
// in version-6 files. From 5.8 on, models and materials are named "Model::name" and
// "Material::name"; before, by the name alone. 3.0 files have no header extension.
//
//   LegacyBuilder b{.version = 5000};
//   std::string root = AddModel(b, "Fbx_Root", "Null", LegacyTransform{.rotation = {-90, 0, 0}});
//   std::string bone = AddModel(b, "bone", "LimbNode", LegacyTransform{});
//   std::string body = AddModel(b, "body", "Mesh", LegacyTransform{});
//   AddMesh(b, body, {.vertices = {...}, .polygons = {0, 1, -3}, .normals = {...}});
//   AddLink(b, body, bone, {.indices = {0, 1, 2}, .weights = {1, 1, 1}});
//   AddChildren(b, root, {body, bone});
//   std::vector<uint8_t> file = WriteBinaryScene(b);

struct LegacyTransform {
  std::array<double, 3> translation = {0, 0, 0};
  std::array<double, 3> rotation = {0, 0, 0};
  std::array<double, 3> scaling = {1, 1, 1};
};

struct LegacyMeshSpec {
  std::vector<double> vertices{};   // x, y, z per control point
  std::vector<int64_t> polygons{};  // "PolygonVertexIndex": the last corner of each is ~index
  std::vector<double> normals{};    // "Normals": x, y, z per entry; none when empty
  std::vector<double> uvs{};        // "TextureUV": u, v per entry; no "GeometryUVInfo" when empty
  std::vector<int64_t> uvIndex{};   // "TextureUVVerticeIndex"
};

struct LegacyBuilder {
  uint32_t version = 5800;
  std::vector<FbxRecord> models{};
  std::string currentTake{};
  std::vector<Take6> takes{};
  bool writeTakes = true;
};

// A top-level "Model" of `type` ("Mesh" writes no "Type", as mesh models have none), with its
// own "Transform" channel when `transform` is given; returns its name as the file writes it.
std::string AddModel(LegacyBuilder& b, const std::string& name, const std::string& type = "Null",
                     std::optional<LegacyTransform> transform = std::nullopt);

// A "Children" record in the model `parent`, naming `children` as given.
void AddChildren(LegacyBuilder& b, const std::string& parent, std::vector<std::string> children);

// Writes the mesh into the model `model`.
void AddMesh(LegacyBuilder& b, const std::string& model, const LegacyMeshSpec& spec);

// A "Material" record in the model `model`; returns its name as the file writes it.
std::string AddMaterial(LegacyBuilder& b, const std::string& model, const std::string& name);

// A "Link" record in the mesh model `model`, naming the bone `bone` as given.
void AddLink(LegacyBuilder& b, const std::string& model, const std::string& bone,
             const ClusterSpec& spec);

size_t AddTake(LegacyBuilder& b, std::string name, int64_t localStart, int64_t localStop);
void AddChannel(LegacyBuilder& b, size_t take, const std::string& model,
                const std::string& transform, const std::string& component,
                const ChannelSpec& spec);

std::vector<FbxRecord> BuildSceneRecords(const LegacyBuilder& b);
std::vector<uint8_t> WriteBinaryScene(const LegacyBuilder& b);
std::string WriteAsciiScene(const LegacyBuilder& b);

}  // namespace fbxbake::detail::testing
