/*
 * Builds FBX scenes in memory for tests and writes them as binary or ASCII bytes. The Add
 * functions append object records to a SceneBuilder and return the new id, which later calls take
 * to connect one object to another, so an object has to be added before those that refer to it by
 * id. Curves are held back as specs, because their records differ between the two formats.
 * BuildSceneRecords then fills in the curves, counts the objects for the definitions and puts the
 * top-level records in order, and the two Write functions pass the result to the matching writer.
 */
#include "support/scene_builder.h"

#include <algorithm>
#include <bit>

namespace fbxbake::detail::testing {
namespace {

FbxValue MatrixValue(const std::array<double, 16>& m) {
  return F64Array(std::vector<double>(m.begin(), m.end()));
}

// A number list as an array, or with `lists` one value per number.
FbxValue Doubles(std::vector<double> v, bool lists) {
  return lists ? F64List(std::move(v)) : F64Array(std::move(v));
}
FbxValue Integers(std::vector<int64_t> v, bool lists) {
  return lists ? I32List(std::move(v)) : I32Array(std::move(v));
}

// Builds one layer element, always numbered 0, the number LayerEntry refers to. `values` and
// `indexName` name the records that hold the data and its index.
FbxRecord LayerElement(std::string name, std::string mapping, std::string reference,
                       std::string values, std::vector<double> data, std::string indexName,
                       std::vector<int64_t> index, bool lists) {
  std::vector<FbxRecord> children = {Rec("Version", {I32(101)}), Rec("Name", {Text("")}),
                                     Rec("MappingInformationType", {Text(std::move(mapping))}),
                                     Rec("ReferenceInformationType", {Text(std::move(reference))}),
                                     Rec(std::move(values), {Doubles(std::move(data), lists)})};
  // An empty index leaves the index record out altogether, whatever `reference` says, so a test
  // can build an element that promises an index and has none.
  if (!index.empty()) {
    children.push_back(Rec(std::move(indexName), {Integers(std::move(index), lists)}));
  }
  return Rec(std::move(name), {I32(0)}, std::move(children));
}

FbxRecord LayerEntry(std::string type) {
  return Rec("LayerElement", {},
             {Rec("Type", {Text(std::move(type))}), Rec("TypedIndex", {I32(0)})});
}

FbxRecord CurveRecord(const CurveSpec& spec, bool ascii) {
  std::vector<FbxRecord> children = {
      Rec("Default", {F64(spec.defaultValue)}),    Rec("KeyVer", {I32(spec.keyVersion)}),
      Rec("KeyTime", {I64Array(spec.times)}),      Rec("KeyValueFloat", {F32Array(spec.values)}),
      Rec("KeyAttrFlags", {I32Array(spec.flags)}),
  };
  // In ASCII, key versions other than 4007 get the bit pattern of each float as a 32-bit integer:
  // 1.0f goes out as 1065353216. Binary scenes, and ASCII ones of version 4007, get the floats
  // themselves.
  if (ascii && spec.keyVersion != 4007) {
    std::vector<int64_t> patterns;
    for (float word : spec.data) patterns.push_back(std::bit_cast<int32_t>(word));
    children.push_back(Rec("KeyAttrDataFloat", {I32Array(patterns)}));
  } else {
    children.push_back(Rec("KeyAttrDataFloat",
                           {F32Array(std::vector<double>(spec.data.begin(), spec.data.end()))}));
  }
  std::vector<int64_t> refCounts = spec.refCounts;
  // Without counts of its own, a curve has one attribute entry shared by all its keys: three key
  // times give a single count of 3.
  if (refCounts.empty()) refCounts = {static_cast<int64_t>(spec.times.size())};
  children.push_back(Rec("KeyAttrRefCount", {I32Array(refCounts)}));
  return Rec("AnimationCurve", {}, std::move(children));
}

FbxRecord TakesRecord(const SceneBuilder& b) {
  std::vector<FbxRecord> children = {Rec("Current", {Text(b.currentTake)})};
  for (const TakeSpec& take : b.takes) {
    std::vector<FbxRecord> content;
    // An empty file name or comment gives no record rather than one with empty text. The two time
    // spans are written even when they are zero.
    if (!take.fileName.empty()) content.push_back(Rec("FileName", {Text(take.fileName)}));
    if (!take.comments.empty()) content.push_back(Rec("Comments", {Text(take.comments)}));
    content.push_back(Rec("LocalTime", {I64(take.localStart), I64(take.localStop)}));
    content.push_back(Rec("ReferenceTime", {I64(take.referenceStart), I64(take.referenceStop)}));
    children.push_back(Rec("Take", {Text(take.name)}, std::move(content)));
  }
  FbxRecord takes = Rec("Takes", {}, std::move(children));
  takes.block = true;
  return takes;
}

// Lists each object type with the number of objects of that type, and its templates. Types come in
// the order of `declaredTypes`, then as first met among the objects, then among the templates.
// With "Material" declared and the objects Model, Geometry, Model, the counts are Material 0,
// Model 2, Geometry 1.
FbxRecord DefinitionsRecord(const SceneBuilder& b, const std::vector<FbxRecord>& objects) {
  std::vector<std::string> types = b.declaredTypes;
  auto declare = [&](const std::string& type) {
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  };
  for (const FbxRecord& object : objects) declare(object.name);
  for (const TemplateSpec& t : b.templates) declare(t.type);
  std::vector<FbxRecord> children = {Rec("Version", {I32(100)})};
  for (const std::string& type : types) {
    int64_t count = std::count_if(objects.begin(), objects.end(),
                                  [&](const FbxRecord& o) { return o.name == type; });
    std::vector<FbxRecord> content = {Rec("Count", {I32(static_cast<int32_t>(count))})};
    // Several templates of one type all go into that type's single entry, in the order they were
    // added.
    for (const TemplateSpec& t : b.templates) {
      if (t.type != type) continue;
      content.push_back(Rec("PropertyTemplate", {Text(t.className)}, {Properties70(t.properties)}));
    }
    children.push_back(Rec("ObjectType", {Text(type)}, std::move(content)));
  }
  return Rec("Definitions", {}, std::move(children));
}

}  // namespace

FbxRecord P(std::string name, std::string type, std::string label, std::string flags,
            std::vector<FbxValue> values) {
  std::vector<FbxValue> all = {Text(std::move(name)), Text(std::move(type)), Text(std::move(label)),
                               Text(std::move(flags))};
  for (FbxValue& value : values) all.push_back(std::move(value));
  return Rec("P", std::move(all));
}

FbxRecord PNumbers(std::string name, std::vector<double> values, std::string type,
                   std::string flags) {
  // The type falls back to the name, as in "Lcl Translation", which is its own type. This has to
  // happen before `name` is moved from below.
  if (type.empty()) type = name;
  std::vector<FbxValue> doubles;
  for (double value : values) doubles.push_back(F64(value));
  return P(std::move(name), std::move(type), "", std::move(flags), std::move(doubles));
}

FbxRecord Properties70(std::vector<FbxRecord> properties) {
  FbxRecord record = Rec("Properties70", {}, std::move(properties));
  record.block = true;
  return record;
}

// Appends an object under the next free id and connects it to nothing. The new record is the last
// in `b.objects` on return, which AddCurve relies on.
int64_t AddObject(SceneBuilder& b, std::string type, std::string className, std::string name,
                  std::string subclass, std::vector<FbxRecord> content) {
  int64_t id = b.nextId++;
  FbxRecord record =
      Rec(std::move(type), {I64(id), Text(className + "::" + name), Text(std::move(subclass))},
          std::move(content));
  record.block = true;
  b.objects.push_back(std::move(record));
  return id;
}

// The source is the child and the destination its parent or user: a node to its parent node, a
// skin to its mesh, a bone to its cluster.
void Connect(SceneBuilder& b, int64_t source, int64_t destination) {
  b.connections.push_back(Rec("C", {Text("OO"), I64(source), I64(destination)}));
}

void ConnectToProperty(SceneBuilder& b, int64_t source, int64_t destination, std::string property) {
  b.connections.push_back(
      Rec("C", {Text("OP"), I64(source), I64(destination), Text(std::move(property))}));
}

// A "LimbNode" or "Root" also gets a skeleton attribute, created first and so taking the lower id:
// with `nextId` at 100, the attribute is 100 and the node 101. A parent of 0 is the scene root,
// the id the document gives as its RootNode.
int64_t AddNode(SceneBuilder& b, std::string name, std::string subclass,
                std::vector<FbxRecord> properties, int64_t parent) {
  int64_t attribute = 0;
  if (subclass == "LimbNode" || subclass == "Root") {
    attribute = AddObject(b, "NodeAttribute", "NodeAttribute", name, subclass,
                          {Rec("TypeFlags", {Text("Skeleton")})});
  }
  int64_t node = AddObject(b, "Model", "Model", std::move(name), std::move(subclass),
                           {Rec("Version", {I32(232)}), Properties70(std::move(properties))});
  // Zero stands for no attribute, so `nextId` must not hand out 0 as an id.
  if (attribute != 0) Connect(b, attribute, node);
  Connect(b, node, parent);
  return node;
}

// Polygons are stored as given, so the caller complements the last corner of each: {0, 1, ~2} is
// written as 0, 1, -3. With `lists`, numbers become separate values of a record instead of one
// array.
std::vector<FbxRecord> MeshContent(const MeshSpec& spec, bool lists) {
  std::vector<FbxRecord> content = {Rec("GeometryVersion", {I32(124)}),
                                    Rec("Vertices", {Doubles(spec.vertices, lists)}),
                                    Rec("PolygonVertexIndex", {Integers(spec.polygons, lists)})};
  std::vector<FbxRecord> layer = {Rec("Version", {I32(100)})};
  if (!spec.normals.empty()) {
    content.push_back(LayerElement("LayerElementNormal", spec.normalMapping, spec.normalReference,
                                   "Normals", spec.normals, "NormalsIndex", spec.normalIndex,
                                   lists));
    // Each element needs its entry in the Layer record as well; both are added or neither.
    layer.push_back(LayerEntry("LayerElementNormal"));
  }
  if (!spec.uvs.empty()) {
    content.push_back(LayerElement("LayerElementUV", spec.uvMapping, spec.uvReference, "UV",
                                   spec.uvs, "UVIndex", spec.uvIndex, lists));
    layer.push_back(LayerEntry("LayerElementUV"));
  }
  content.push_back(Rec("Layer", {I32(0)}, std::move(layer)));
  return content;
}

int64_t AddMesh(SceneBuilder& b, int64_t node, const MeshSpec& spec, std::string name) {
  int64_t mesh =
      AddObject(b, "Geometry", "Geometry", std::move(name), "Mesh", MeshContent(spec, false));
  // A node of 0 leaves the mesh unconnected, for scenes where it hangs from nothing or is
  // connected later by hand.
  if (node != 0) Connect(b, mesh, node);
  return mesh;
}

int64_t AddMaterial(SceneBuilder& b, std::string name, int64_t node) {
  int64_t material = AddObject(b, "Material", "Material", std::move(name), "",
                               {Rec("Version", {I32(102)}), Rec("ShadingModel", {Text("phong")})});
  if (node != 0) Connect(b, material, node);
  return material;
}

int64_t AddImplementation(SceneBuilder& b, int64_t material, std::string shaderLanguage) {
  int64_t implementation =
      AddObject(b, "Implementation", "Implementation", "implementation", "",
                {Properties70({P("ShaderLanguage", "KString", "", "", {Text(shaderLanguage)})})});
  // The material is the source here, the other way round from AddMaterial, where it is connected
  // to a node.
  Connect(b, material, implementation);
  return implementation;
}

int64_t AddSkin(SceneBuilder& b, int64_t mesh) {
  int64_t skin = AddObject(b, "Deformer", "Deformer", "skin", "Skin",
                           {Rec("Version", {I32(101)}), Rec("Link_DeformAcuracy", {F64(50)})});
  Connect(b, skin, mesh);
  return skin;
}

// Clusters share the record type "Deformer" with skins and differ by class name and subclass, so
// the definitions count them together: one skin with two clusters gives 3.
int64_t AddCluster(SceneBuilder& b, int64_t skin, int64_t bone, const ClusterSpec& spec) {
  std::vector<FbxRecord> content = {Rec("Version", {I32(100)}), Rec("Mode", {Text(spec.mode)}),
                                    Rec("UserData", {Text(""), Text("")})};
  // Without indices the weights are dropped too, even if the spec has some. Lists of unequal
  // length are written as they are.
  if (!spec.indices.empty()) {
    content.push_back(Rec("Indexes", {I32Array(spec.indices)}));
    content.push_back(Rec("Weights", {F64Array(spec.weights)}));
  }
  content.push_back(Rec("Transform", {MatrixValue(spec.transform)}));
  content.push_back(Rec("TransformLink", {MatrixValue(spec.transformLink)}));
  int64_t cluster =
      AddObject(b, "Deformer", "SubDeformer", spec.name, "Cluster", std::move(content));
  Connect(b, cluster, skin);
  // A bone of 0 makes a cluster that belongs to a skin but moves with no node.
  if (bone != 0) Connect(b, bone, cluster);
  return cluster;
}

// Adds only the stack object. The Takes record comes from AddTake, so the two can disagree on
// names and times when a test wants that.
int64_t AddStack(SceneBuilder& b, std::string name, int64_t localStart, int64_t localStop) {
  return AddObject(b, "AnimationStack", "AnimStack", std::move(name), "",
                   {Properties70({P("LocalStart", "KTime", "Time", "", {I64(localStart)}),
                                  P("LocalStop", "KTime", "Time", "", {I64(localStop)})})});
}

int64_t AddLayer(SceneBuilder& b, int64_t stack, std::string name) {
  int64_t layer = AddObject(b, "AnimationLayer", "AnimLayer", std::move(name), "", {});
  Connect(b, layer, stack);
  return layer;
}

// `values` are what the three channels hold where no curve drives them. The object is named "T"
// whatever the property; the connection to the target names the property, and a target of 0 leaves
// it out.
int64_t AddCurveNode(SceneBuilder& b, int64_t layer, int64_t target, std::string property,
                     std::array<double, 3> values) {
  int64_t curveNode = AddObject(b, "AnimationCurveNode", "AnimCurveNode", "T", "",
                                {Properties70({P("d|X", "Number", "", "A", {F64(values[0])}),
                                               P("d|Y", "Number", "", "A", {F64(values[1])}),
                                               P("d|Z", "Number", "", "A", {F64(values[2])})})});
  Connect(b, curveNode, layer);
  if (target != 0) ConnectToProperty(b, curveNode, target, std::move(property));
  return curveNode;
}

// `channel` is the curve node's property that the curve drives, such as "d|X".
int64_t AddCurve(SceneBuilder& b, int64_t curveNode, std::string channel, const CurveSpec& spec) {
  int64_t curve = AddObject(b, "AnimationCurve", "AnimCurve", "", "", {});
  // The curve is remembered by its position in `b.objects`, so objects must not be removed or
  // reordered before the scene is written.
  b.curves.push_back({b.objects.size() - 1, spec});
  ConnectToProperty(b, curve, curveNode, std::move(channel));
  return curve;
}

// Gives the local and reference spans the same times; a test that needs them to differ changes the
// entry in `b.takes` afterwards.
void AddTake(SceneBuilder& b, std::string name, int64_t localStart, int64_t localStop) {
  TakeSpec take;
  take.name = std::move(name);
  take.localStart = take.referenceStart = localStart;
  take.localStop = take.referenceStop = localStop;
  b.takes.push_back(std::move(take));
}

std::vector<FbxRecord> BuildSceneRecords(const SceneBuilder& b, bool ascii) {
  // Works on a copy, so the builder stays as it was and one scene can be written in both formats.
  std::vector<FbxRecord> objects = b.objects;
  for (const PendingCurve& curve : b.curves) {
    // Only the children are replaced: the id, name and subclass that AddObject gave the curve
    // stay.
    objects[curve.object].children = CurveRecord(curve.spec, ascii).children;
  }

  std::vector<FbxRecord> documentContent;
  if (!b.activeStack.empty()) {
    documentContent.push_back(
        Properties70({P("ActiveAnimStackName", "KString", "", "", {Text(b.activeStack)})}));
  }
  documentContent.push_back(Rec("RootNode", {I64(0)}));

  std::vector<FbxRecord> records;
  records.push_back(Rec("GlobalSettings", {}, {Rec("Version", {I32(1000)})}));
  records.push_back(
      Rec("Documents", {},
          {Rec("Count", {I32(b.documentCount)}),
           Rec("Document", {I64(b.documentId), Text(""), Text("Scene")}, documentContent)}));
  // The definitions count `objects`, so they are built before the list is moved into the Objects
  // record below.
  records.push_back(DefinitionsRecord(b, objects));
  FbxRecord objectsRecord = Rec("Objects", {}, std::move(objects));
  objectsRecord.block = true;
  records.push_back(std::move(objectsRecord));
  FbxRecord connections = Rec("Connections", {}, b.connections);
  connections.block = true;
  records.push_back(std::move(connections));
  if (b.writeTakes) records.push_back(TakesRecord(b));
  return records;
}

// The version goes to the writer alone; the records are the same for every version.
std::vector<uint8_t> WriteBinaryScene(const SceneBuilder& b, uint32_t version) {
  BinaryWriteOptions options;
  options.version = version;
  return WriteBinaryFbx(BuildSceneRecords(b, false), options);
}

std::string WriteAsciiScene(const SceneBuilder& b, uint32_t version) {
  AsciiWriteOptions options;
  options.version = version;
  return WriteAsciiFbx(BuildSceneRecords(b, true), options);
}

}  // namespace fbxbake::detail::testing
