// Version-6 scenes for the scene builder: the layout of scene_builder.h's SceneBuilder6.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "support/scene_builder.h"

namespace fbxbake::detail::testing {
namespace {

// Each adding function turns its arguments into a tree of FbxRecords stored in the builder; the
// writing functions then wrap those trees in the top-level sections and hand them to the binary or
// ASCII writer. Objects are known by their full name, "Class::name", which the adding functions
// return and later calls use to link or extend the object. A model must be added before AddMesh
// can write into it, while links go into a separate list and their names are not checked. Takes
// are kept in a plain list of Take6, so the functions that fill and write them also serve
// LegacyBuilder.
std::vector<FbxValue> Doubles(const std::vector<double>& values) { return {F64List(values)}; }
std::vector<FbxValue> Integers(const std::vector<int64_t>& values) { return {I32List(values)}; }

// Marks the record as a block whatever its child count, so that one built without children, such
// as the "Properties60" of a skin, carries the flag too.
FbxRecord Block(std::string name, std::vector<FbxValue> values, std::vector<FbxRecord> children) {
  FbxRecord record = Rec(std::move(name), std::move(values), std::move(children));
  record.block = true;
  return record;
}

FbxRecord Properties60(std::vector<FbxRecord> properties) {
  return Block("Properties60", {}, std::move(properties));
}

// "Type: "Class::name", "subclass" { Version, Properties60, content }"; returns the full name.
std::string AddObject(SceneBuilder6& b, std::string type, const std::string& className,
                      const std::string& name, std::string subclass, int32_t version,
                      std::vector<FbxRecord> properties, std::vector<FbxRecord> content) {
  // The full name is the object's only identity here. Names are not checked for duplicates: adding
  // "bone" twice as a model returns "Model::bone" both times, and ObjectNamed then finds the
  // first.
  std::string fullName = className + "::" + name;
  std::vector<FbxRecord> children = {Rec("Version", {I32(version)}),
                                     Properties60(std::move(properties))};
  for (FbxRecord& record : content) children.push_back(std::move(record));
  b.objects.push_back(
      Block(std::move(type), {Text(fullName), Text(std::move(subclass))}, std::move(children)));
  return fullName;
}

// Searches in order of adding and returns the first match, skipping records without values. The
// reference points into `b.objects`, so it must not be kept across a call that adds an object, as
// the vector may move its elements.
FbxRecord& ObjectNamed(SceneBuilder6& b, const std::string& fullName) {
  for (FbxRecord& object : b.objects) {
    if (!object.values.empty() && object.values[0].bytes == fullName) return object;
  }
  std::abort();  // a test names an object it did not add
}

// The child block of `parent` named `name` whose first value is `text`, made when missing.
FbxRecord& ChildNamed(FbxRecord& parent, const std::string& name, const std::string& text) {
  for (FbxRecord& child : parent.children) {
    if (child.name == name && !child.values.empty() && child.values[0].bytes == text) return child;
  }
  // Growing the list may move the children already in it, so references to siblings obtained
  // earlier are no longer valid after this.
  return parent.children.emplace_back(Block(name, {Text(text)}, {}));
}

}  // namespace

// `currentTake` is written as given, even when empty, and is not compared with the names of the
// takes. Takes keep the order in which they were added.
FbxRecord TakesRecord(const std::string& currentTake, const std::vector<Take6>& takes) {
  std::vector<FbxRecord> children = {Rec("Current", {Text(currentTake)})};
  for (const Take6& take : takes) {
    std::vector<FbxRecord> content;
    if (!take.spec.fileName.empty()) content.push_back(Rec("FileName", {Text(take.spec.fileName)}));
    if (!take.spec.comments.empty()) content.push_back(Rec("Comments", {Text(take.spec.comments)}));
    content.push_back(Rec("LocalTime", {I64(take.spec.localStart), I64(take.spec.localStop)}));
    content.push_back(
        Rec("ReferenceTime", {I64(take.spec.referenceStart), I64(take.spec.referenceStop)}));
    for (const FbxRecord& model : take.models) content.push_back(model);
    children.push_back(Block("Take", {Text(take.spec.name)}, std::move(content)));
  }
  return Block("Takes", {}, std::move(children));
}

namespace {

// "Definitions" only counts the objects of each type.
FbxRecord DefinitionsRecord(const std::vector<FbxRecord>& objects) {
  // Types are collected in the order they first appear, which makes the output the same on each
  // run.
  std::vector<std::string> types;
  for (const FbxRecord& object : objects) {
    if (std::find(types.begin(), types.end(), object.name) == types.end()) {
      types.push_back(object.name);
    }
  }
  // The outer count covers all objects and the inner ones a single type. Two models, a skin and
  // the global settings give 4 here, then "Model" 2, "Deformer" 1 and "GlobalSettings" 1.
  std::vector<FbxRecord> children = {Rec("Version", {I32(100)}),
                                     Rec("Count", {I32(static_cast<int32_t>(objects.size()))})};
  for (const std::string& type : types) {
    const auto count = std::count_if(objects.begin(), objects.end(),
                                     [&](const FbxRecord& o) { return o.name == type; });
    children.push_back(
        Rec("ObjectType", {Text(type)}, {Rec("Count", {I32(static_cast<int32_t>(count))})}));
  }
  return Rec("Definitions", {}, std::move(children));
}

}  // namespace

FbxRecord Property60(std::string name, std::string type, std::string flags,
                     std::vector<FbxValue> values) {
  std::vector<FbxValue> all = {Text(std::move(name)), Text(std::move(type)),
                               Text(std::move(flags))};
  for (FbxValue& value : values) all.push_back(std::move(value));
  return Rec("Property", std::move(all));
}

FbxRecord Property60Numbers(std::string name, std::vector<double> values, std::string type,
                            std::string flags) {
  // The type has to be copied from the name before the name is moved away below.
  if (type.empty()) type = name;
  return Property60(std::move(name), std::move(type), std::move(flags), Doubles(values));
}

std::vector<FbxValue> KeyValues(const std::string& key) {
  std::vector<FbxValue> values;
  size_t start = 0;
  // The comparison includes the end of the text, so an empty last field still counts: "0,1," gives
  // three values, the last one 0, and an empty key gives the single time 0.
  while (start <= key.size()) {
    // The last field has no comma after it; find then returns npos, which min cuts down to the
    // length of the text.
    const size_t end = std::min(key.find(',', start), key.size());
    const std::string token = key.substr(start, end - start);
    start = end + 1;
    // The first field is the time and is read as a 64-bit integer, because times such as
    // 46186158000 do not fit in 32 bits. For "0,1.5,U,s,0,0,n" the result is the integer 0, the
    // double 1.5, the characters U and s, two doubles 0 and the character n.
    if (values.empty()) {
      values.push_back(I64(std::strtoll(token.c_str(), nullptr, 10)));
    } else if (token.size() == 1 && std::isalpha(static_cast<unsigned char>(token[0]))) {
      values.push_back(Char(token[0]));
    } else {
      values.push_back(F64(std::strtod(token.c_str(), nullptr)));
    }
  }
  return values;
}

// The names are not looked up among the objects, so a link may name something the builder does not
// hold, such as "Model::Scene", the default parent of a node.
void Connect6(SceneBuilder6& b, std::vector<std::string> values) {
  std::vector<FbxValue> texts;
  for (std::string& value : values) texts.push_back(Text(std::move(value)));
  b.connections.push_back(Rec("Connect", std::move(texts)));
}

std::string AddNode(SceneBuilder6& b, std::string name, std::string type,
                    std::vector<FbxRecord> properties, std::string parent) {
  std::vector<FbxRecord> content = {Rec("MultiLayer", {I32(0)}), Rec("MultiTake", {I32(0)}),
                                    Rec("Shading", {Char('Y')}),
                                    Rec("Culling", {Text("CullingOff")})};
  // This test has to come before the call below, which moves `type` away.
  if (type == "LimbNode" || type == "Limb" || type == "Root") {
    content.push_back(Rec("TypeFlags", {Text("Skeleton")}));
  }
  std::string node = AddObject(b, "Model", "Model", name, std::move(type), 232,
                               std::move(properties), std::move(content));
  Connect6(b, {"OO", node, std::move(parent)});
  return node;
}

void AddMesh(SceneBuilder6& b, const std::string& model, const MeshSpec& spec) {
  // The mesh becomes part of the model's own records, so it needs no link and has no name to
  // return. A second call for the same model appends a second set of records.
  std::vector<FbxRecord>& content = ObjectNamed(b, model).children;
  for (FbxRecord& record : MeshContent(spec, true)) content.push_back(std::move(record));
}

std::string AddMaterial(SceneBuilder6& b, std::string name, const std::string& model) {
  // The shading model is written in two places, as a property and as a record of the object
  // itself.
  std::string material =
      AddObject(b, "Material", "Material", name, "", 102,
                {Property60("ShadingModel", "KString", "", {Text("Phong")})},
                {Rec("ShadingModel", {Text("phong")}), Rec("MultiLayer", {I32(0)})});
  if (!model.empty()) Connect6(b, {"OO", material, model});
  return material;
}

std::string AddImplementation(SceneBuilder6& b, const std::string& material,
                              std::string shaderLanguage) {
  std::string implementation = AddObject(
      b, "Implementation", "Implementation", "implementation", "", 100,
      {Property60("ShaderLanguage", "KString", "", {Text(std::move(shaderLanguage))})}, {});
  // The link runs from the material to the implementation, so the new object is the destination
  // here, unlike in the other adding functions.
  Connect6(b, {"OO", material, implementation});
  return implementation;
}

std::string AddSkin(SceneBuilder6& b, const std::string& model) {
  // Takes the part after "::", so `model` must be a full name: "Model::body" gives the skin
  // "Deformer::Skin body".
  const std::string name = "Skin " + model.substr(model.find("::") + 2);
  std::string skin = AddObject(b, "Deformer", "Deformer", name, "Skin", 100, {},
                               {Rec("Link_DeformAcuracy", {F64(50)})});
  Connect6(b, {"OO", skin, model});
  return skin;
}

std::string AddCluster(SceneBuilder6& b, const std::string& skin, const std::string& bone,
                       const ClusterSpec& spec) {
  // The number is the count of objects before this one, which keeps cluster names distinct as long
  // as objects are only added. After two models and a skin the cluster is "SubDeformer::Cluster
  // 3". `spec.name` is not used in this layout.
  const std::string name = "Cluster " + std::to_string(b.objects.size());
  std::vector<FbxRecord> content = {Rec("UserData", {Text(""), Text("")})};
  if (spec.mode != "Normalize") content.push_back(Rec("Mode", {Text(spec.mode)}));
  // The indices decide for both lists: without them the weights are left out too. The lengths are
  // not compared, so a test can write lists that differ in length.
  if (!spec.indices.empty()) {
    content.push_back(Rec("Indexes", Integers(spec.indices)));
    content.push_back(Rec("Weights", Doubles(spec.weights)));
  }
  content.push_back(
      Rec("Transform", Doubles(std::vector<double>(spec.transform.begin(), spec.transform.end()))));
  content.push_back(Rec("TransformLink", Doubles(std::vector<double>(spec.transformLink.begin(),
                                                                     spec.transformLink.end()))));
  std::string cluster =
      AddObject(b, "Deformer", "SubDeformer", name, "Cluster", 100, {}, std::move(content));
  // Together with the link made by AddSkin this forms the chain bone, cluster, skin, model, each
  // the source of the link to the next.
  Connect6(b, {"OO", cluster, skin});
  if (!bone.empty()) Connect6(b, {"OO", bone, cluster});
  return cluster;
}

size_t AddTake(SceneBuilder6& b, std::string name, int64_t localStart, int64_t localStop) {
  return AppendTake(b.takes, std::move(name), localStart, localStop);
}

void AddChannel(SceneBuilder6& b, size_t take, const std::string& model,
                const std::string& transform, const std::string& component,
                const ChannelSpec& spec) {
  AddTakeChannel(b.takes, take, model, transform, component, spec);
}

size_t AppendTake(std::vector<Take6>& takes, std::string name, int64_t localStart,
                  int64_t localStop) {
  Take6& take = takes.emplace_back();
  take.spec.name = std::move(name);
  // The reference range starts out equal to the local one; a test that needs them to differ
  // changes the take's spec afterwards.
  take.spec.localStart = take.spec.referenceStart = localStart;
  take.spec.localStop = take.spec.referenceStop = localStop;
  return takes.size() - 1;
}

void AddTakeChannel(std::vector<Take6>& takes, size_t take, const std::string& model,
                    const std::string& transform, const std::string& component,
                    const ChannelSpec& spec) {
  // An index that did not come from AppendTake on this list makes at() throw std::out_of_range.
  std::vector<FbxRecord>& models = takes.at(take).models;
  auto found = std::find_if(models.begin(), models.end(), [&](const FbxRecord& record) {
    return record.values[0].bytes == model;
  });
  if (found == models.end()) {
    models.push_back(Block("Model", {Text(model)}, {Rec("Version", {F64(1.1)})}));
    // push_back may have moved the elements, so the iterator is taken again.
    found = models.end() - 1;
  }
  // The channels nest as "Transform", then T, R or S, then the component. The two outer levels are
  // reused between calls, but the component is always appended, so adding "X" twice writes it
  // twice.
  FbxRecord& axes = ChildNamed(ChildNamed(*found, "Channel", "Transform"), "Channel", transform);
  std::vector<FbxRecord> content;
  if (spec.writeDefault) content.push_back(Rec("Default", {F64(spec.defaultValue)}));
  content.push_back(Rec("KeyVer", {I32(spec.keyVersion)}));
  // With three keys, -1 writes 3, an explicit 5 writes 5 although it disagrees with the keys, and
  // -2 writes no count.
  if (spec.keyCount != -2) {
    const int64_t count =
        spec.keyCount == -1 ? static_cast<int64_t>(spec.keys.size()) : spec.keyCount;
    content.push_back(Rec("KeyCount", {I32(static_cast<int32_t>(count))}));
  }
  // All keys share one flat value list: "0,0,L" and "46186158000,90,L" make a single "Key" record
  // from six values.
  if (!spec.keys.empty()) {
    std::vector<FbxValue> list;
    for (const std::string& key : spec.keys) {
      for (FbxValue& value : KeyValues(key)) list.push_back(std::move(value));
    }
    content.push_back(Rec("Key", std::move(list)));
  }
  content.push_back(Rec("Color", {F64(1), F64(1), F64(1)}));
  for (const FbxRecord& record : spec.extra) content.push_back(record);
  axes.children.push_back(Block("Channel", {Text(component)}, std::move(content)));
}

std::vector<FbxRecord> BuildSceneRecords(const SceneBuilder6& b) {
  // The global settings go into a copy, so they are counted in "Definitions" while the builder
  // stays unchanged and can be extended or written again.
  std::vector<FbxRecord> objects = b.objects;
  objects.push_back(Block("GlobalSettings", {},
                          {Rec("Version", {I32(1000)}),
                           Properties60({Property60("UnitScaleFactor", "double", "", {F64(1)})})}));
  std::vector<FbxRecord> records;
  records.push_back(Rec("Document", {}, {Rec("Name", {Text("")})}));
  // The definitions must be made before the next line moves the objects away.
  records.push_back(DefinitionsRecord(objects));
  records.push_back(Block("Objects", {}, std::move(objects)));
  records.push_back(Block("Connections", {}, b.connections));
  if (b.writeTakes) records.push_back(TakesRecord(b.currentTake, b.takes));
  return records;
}

std::vector<uint8_t> WriteBinaryScene(const SceneBuilder6& b, uint32_t version) {
  BinaryWriteOptions options;
  // The version only reaches the writer; the records are the same for each version.
  options.version = version;
  return WriteBinaryFbx(BuildSceneRecords(b), options);
}

std::string WriteAsciiScene(const SceneBuilder6& b, uint32_t version) {
  AsciiWriteOptions options;
  options.version = version;
  return WriteAsciiFbx(BuildSceneRecords(b), options);
}

}  // namespace fbxbake::detail::testing
