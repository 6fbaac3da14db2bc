// The object layer of files before version 6 (3.0 to 5.8). Their top level holds the "Model"
// records themselves, each named by its first value exactly as the rest of the file names it
// ("Box01"; from 5.8 on "Model::Box01"). A model's block holds its mesh, its materials, its
// skin's links ("Link", one per bone) and the names of its children ("Children"). Before 5.8 the
// model's transform is the "Default"s of its own "Transform" channel; from 5.8 on only the takes
// hold it. The takes keep the animation in the version-6 form.
//
// Each model becomes a node with its node attribute or its mesh, as a version-6 model does, and
// what these files never write (pivots, offsets, rotation order, inherit type) takes the
// version-7 class defaults, so the scene is the one a version-6 file of the same scene gives.
#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fbx/scene/detail/scene_reading.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// The "Default"s of a "Transform" channel, per channel and component, where written.
using TransformDefaults = std::array<std::array<std::optional<double>, 3>, 3>;

// A model as its record gave it, until every model is read.
struct LegacyModel {
  int32_t object = -1;                // the node's object
  std::string name;                   // as written
  std::vector<std::string> children;  // as "Children" names them
};

// A skin link's bone, named before its model may have been read.
struct BoneLink {
  int32_t cluster = -1;
  std::string bone;
  std::string mesh;  // the model that holds the link, as written
};

struct LegacyReader {
  FbxReader& reader;
  Scene& scene;
  FbxError& error;
  ObjectNames models;             // a model's name as written, to its node object
  ObjectNames materials;          // a material's name as written, to its material index
  std::vector<LegacyModel> read;  // in file order
  std::vector<BoneLink> links;
  std::vector<bool> transformed;  // by node: its transform has been read
};

// The name without the class prefix that 5.8 files write ("Model::Box01" is "Box01").
std::string_view PlainName(std::string_view written, std::string_view className) {
  if (written.size() > className.size() + 2 && written.starts_with(className) &&
      written.substr(className.size(), 2) == "::") {
    return written.substr(className.size() + 2);
  }
  return written;
}

int32_t AppendObject(Scene& scene, std::string_view type, std::string_view name,
                     std::string_view subclass, ObjectKind kind) {
  SceneObject& object = scene.objects.emplace_back();
  object.name = name;
  // As messages name objects of the later versions; the model's mesh is given its model's below.
  object.label = std::string(type) + "::" + std::string(name);
  object.type = type;
  object.subclass = subclass;
  object.kind = kind;
  return static_cast<int32_t>(scene.objects.size() - 1);
}

// ---- Transforms ---------------------------------------------------------------------------------

// Reads the "Default"s of the component channels "X", "Y", "Z" of the open "T", "R" or "S" block;
// of a component written twice, the first counts.
bool ReadComponentDefaults(FbxReader& reader, std::array<std::optional<double>, 3>& values,
                           FbxError& error) {
  std::array<bool, 3> seen{};
  const int count = RecordCount(reader, "Channel");
  for (int i = 0; i < count; ++i) {
    FindRecordAt(reader, "Channel", i);
    const std::string name = ReadText(reader);
    const auto component = std::find(kComponents.begin(), kComponents.end(), name);
    if (component == kComponents.end()) continue;
    const auto c = static_cast<size_t>(component - kComponents.begin());
    if (seen[c]) continue;
    seen[c] = true;
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock || !FindRecord(reader, "Default")) continue;
    values[c] = ReadDouble(reader);
    FinishRecord(reader);
  }
  return true;
}

// Reads the first "Transform" channel of the open block (a model's, or a model's in a take), and
// in it the first "T", "R" and "S" channels.
bool ReadTransformDefaults(FbxReader& reader, TransformDefaults& defaults, FbxError& error) {
  const int count = RecordCount(reader, "Channel");
  for (int i = 0; i < count; ++i) {
    FindRecordAt(reader, "Channel", i);
    if (ReadText(reader) != "Transform") continue;
    const EnteredBlock transform(reader, error);
    if (transform.entry != BlockEntry::Entered) return transform.entry == BlockEntry::NoBlock;
    std::array<bool, 3> seen{};
    const int channels = RecordCount(reader, "Channel");
    for (int j = 0; j < channels; ++j) {
      FindRecordAt(reader, "Channel", j);
      const std::string name = ReadText(reader);
      const auto channel =
          std::find_if(kTransformChannels.begin(), kTransformChannels.end(),
                       [&](const TransformChannel& candidate) { return candidate.name == name; });
      if (channel == kTransformChannels.end()) continue;
      const auto t = static_cast<size_t>(channel - kTransformChannels.begin());
      if (seen[t]) continue;
      seen[t] = true;
      const EnteredBlock block(reader, error);
      if (block.entry == BlockEntry::Failed) return false;
      if (block.entry == BlockEntry::NoBlock) continue;
      if (!ReadComponentDefaults(reader, defaults[t], error)) return false;
    }
    return true;
  }
  return true;
}

bool AnyDefault(const TransformDefaults& defaults) {
  return std::any_of(defaults.begin(), defaults.end(), [](const auto& components) {
    return std::any_of(components.begin(), components.end(),
                       [](const std::optional<double>& value) { return value.has_value(); });
  });
}

// Sets the node's transform properties to the defaults given; components not given keep the
// class defaults.
void ApplyTransformDefaults(Scene& scene, int32_t nodeObject, const TransformDefaults& defaults) {
  for (size_t t = 0; t < kTransformChannels.size(); ++t) {
    const auto& components = defaults[t];
    if (std::none_of(components.begin(), components.end(),
                     [](const std::optional<double>& value) { return value.has_value(); })) {
      continue;
    }
    const PropertyChain chain = ObjectPropertyChain(scene, scene.objects[nodeObject]);
    ObjectProperty& property =
        OwnProperty(scene, chain, kTransformChannels[t].property, kTransformChannels[t].property);
    for (size_t c = 0; c < components.size(); ++c) {
      if (components[c]) property.numbers[c] = *components[c];
    }
  }
}

// ---- Models -------------------------------------------------------------------------------------

// The "Material" records of the open model block: each a material of the scene, linked to the
// node in record order. A material's name names one material, so a later model's record of the
// same name links the material read first.
bool ReadMaterials(LegacyReader& r, int32_t node) {
  FbxReader& reader = r.reader;
  Scene& scene = r.scene;
  const int count = RecordCount(reader, "Material");
  for (int i = 0; i < count; ++i) {
    FindRecordAt(reader, "Material", i);
    const std::string name = ReadText(reader);
    if (const auto known = r.materials.find(name); known != r.materials.end()) {
      scene.nodes[node].materials.push_back(known->second);
      continue;
    }
    const EnteredBlock block(reader, r.error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    const int32_t object =
        AppendObject(scene, "Material", PlainName(name, "Material"), "", ObjectKind::Material);
    if (!ReadObjectContent(reader, scene, object, r.error)) return false;
    const int32_t material = scene.objects[object].index;
    r.materials.emplace(name, material);
    scene.nodes[node].materials.push_back(material);
  }
  return true;
}

// The "Link" records of the open mesh model block: a skin of the mesh, made with its first link,
// and a cluster per link in record order, holding what a version-6 cluster holds.
bool ReadLinks(LegacyReader& r, int32_t mesh, const LegacyModel& model) {
  FbxReader& reader = r.reader;
  Scene& scene = r.scene;
  int32_t skin = -1;
  const int count = RecordCount(reader, "Link");
  for (int i = 0; i < count; ++i) {
    FindRecordAt(reader, "Link", i);
    std::string bone = ReadText(reader);
    const EnteredBlock block(reader, r.error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    if (skin < 0) {
      skin = static_cast<int32_t>(scene.skins.size());
      const std::string name = "Skin " + std::string(PlainName(model.name, "Model"));
      const int32_t object = AppendObject(scene, "Deformer", name, "Skin", ObjectKind::Skin);
      scene.objects[object].index = skin;
      scene.skins.emplace_back().object = object;
      scene.meshes[mesh].skins.push_back(skin);
    }
    const int32_t object =
        AppendObject(scene, "Deformer", PlainName(bone, "Model"), "Cluster", ObjectKind::Cluster);
    if (!ReadObjectContent(reader, scene, object, r.error)) return false;
    const int32_t cluster = scene.objects[object].index;
    scene.skins[skin].clusters.push_back(cluster);
    r.links.push_back({cluster, std::move(bone), model.name});
  }
  return true;
}

// A model's node attribute: its mesh, read from the model's own block, for a model that has
// "Vertices"; else a node attribute of its "Type", so that skeleton questions are answered as for
// version-6 files.
bool ReadModelAttribute(LegacyReader& r, const LegacyModel& model, bool hasMesh) {
  Scene& scene = r.scene;
  const std::string name = scene.objects[model.object].name;
  const std::string type = scene.objects[model.object].subclass;
  const int32_t node = scene.objects[model.object].index;
  if (!hasMesh) {
    const int32_t attribute =
        AppendObject(scene, "NodeAttribute", name, type, ObjectKind::NodeAttribute);
    scene.nodes[node].attributes.push_back(attribute);
    return true;
  }
  const int32_t object = AppendObject(scene, "Geometry", name, "Mesh", ObjectKind::Mesh);
  // Written inside its model, a mesh's records are the model's, and so is the name they go by.
  scene.objects[object].label = scene.objects[model.object].label;
  const auto mesh = static_cast<int32_t>(scene.meshes.size());
  scene.objects[object].index = mesh;
  scene.meshes.emplace_back().object = object;
  scene.meshes[mesh].node = node;
  scene.nodes[node].attributes.push_back(object);
  return ReadLegacyMeshContent(r.reader, scene.meshes[mesh].mesh, r.error) &&
         ReadLinks(r, mesh, model);
}

// Reads top-level model record `index`. A model without a block gives nothing. A name names one
// model: a later model of a name already taken stays in the scene, but no child list, link or
// take reaches it.
bool ReadModel(LegacyReader& r, int index) {
  FbxReader& reader = r.reader;
  Scene& scene = r.scene;
  FindRecordAt(reader, "Model", index);
  LegacyModel model;
  model.name = ReadText(reader);
  const EnteredBlock block(reader, r.error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;

  const bool hasMesh = FindRecord(reader, "Vertices");
  // A mesh model writes no "Type"; a camera writes a second, numeric one further down.
  const std::string type = hasMesh ? "Mesh" : ReadNamed(reader, "Type", std::string(), ReadText);
  model.object =
      AppendObject(scene, "Model", PlainName(model.name, "Model"), type, ObjectKind::Node);
  if (!ReadObjectContent(reader, scene, model.object, r.error)) return false;
  r.models.emplace(model.name, model.object);
  const int32_t node = scene.objects[model.object].index;
  r.transformed.resize(scene.nodes.size(), false);

  if (!ReadMaterials(r, node) || !ReadModelAttribute(r, model, hasMesh)) return false;
  TransformDefaults defaults;
  if (!ReadTransformDefaults(reader, defaults, r.error)) return false;
  if (AnyDefault(defaults)) {
    ApplyTransformDefaults(scene, model.object, defaults);
    r.transformed[node] = true;
  }
  const int lists = RecordCount(reader, "Children");
  for (int i = 0; i < lists; ++i) {
    FindRecordAt(reader, "Children", i);
    while (ValuesLeft(reader) > 0) model.children.push_back(ReadText(reader));
  }
  r.read.push_back(std::move(model));
  return true;
}

// ---- Links between models -----------------------------------------------------------------------

int32_t TreeRoot(std::vector<int32_t>& treeOf, int32_t node) {
  while (treeOf[node] != node) {
    treeOf[node] = treeOf[treeOf[node]];
    node = treeOf[node];
  }
  return node;
}

// Hangs each model under the model whose "Children" names it, and the models that none names
// under the root, in file order. A model listed twice keeps its first parent, and a list that
// would make a model its own ancestor is not followed; a name that is no model's is a damaged
// file's.
bool LinkParents(LegacyReader& r) {
  std::vector<Node>& nodes = r.scene.nodes;
  // Union-find over the nodes: which tree a node's parent chain is in.
  std::vector<int32_t> treeOf(nodes.size());
  std::iota(treeOf.begin(), treeOf.end(), 0);
  for (const LegacyModel& model : r.read) {
    const int32_t parent = r.scene.objects[model.object].index;
    for (const std::string& name : model.children) {
      const auto found = r.models.find(name);
      if (found == r.models.end()) {
        r.error = Refused(Refusal::InvalidScene, "the model \"" + model.name +
                                                     "\" lists a child \"" + name +
                                                     "\" that no model of the file is named");
        return false;
      }
      const int32_t child = r.scene.objects[found->second].index;
      // An unparented child is the root of its own tree, so the link closes a loop exactly when
      // the parent's tree is the child's.
      if (nodes[child].parent >= 0 || TreeRoot(treeOf, parent) == child) continue;
      treeOf[child] = parent;
      nodes[child].parent = parent;
      nodes[parent].children.push_back(child);
    }
  }
  for (const LegacyModel& model : r.read) {
    const int32_t node = r.scene.objects[model.object].index;
    if (nodes[node].parent >= 0) continue;
    nodes[node].parent = 0;
    nodes[0].children.push_back(node);
  }
  return true;
}

// Gives each cluster the model its link names; a name that is no model's leaves the cluster
// without a bone, at its bind pose.
void LinkBones(LegacyReader& r) {
  for (const BoneLink& link : r.links) {
    const auto found = r.models.find(link.bone);
    if (found != r.models.end()) {
      r.scene.clusters[link.cluster].link = r.scene.objects[found->second].index;
      continue;
    }
    r.reader.warnings.push_back({"Link", link.mesh,
                                 "names the bone \"" + link.bone +
                                     "\", which no model of the file is named: its cluster "
                                     "stays at its bind pose",
                                 WarningCode::BoneLink});
  }
}

// ---- Transforms held by the takes ---------------------------------------------------------------

// Reads the transform of each model that its own block did not give from the "Default"s of its
// block in a take: the current take's first, then the others in file order.
bool ReadTransformsFromTakes(LegacyReader& r) {
  FbxReader& reader = r.reader;
  Scene& scene = r.scene;
  if (std::all_of(r.transformed.begin() + 1, r.transformed.end(), [](bool done) { return done; })) {
    return true;
  }
  if (!FindRecord(reader, "Takes")) return true;
  const EnteredBlock takes(reader, r.error);
  if (takes.entry != BlockEntry::Entered) return takes.entry == BlockEntry::NoBlock;
  const int count = RecordCount(reader, "Take");
  int current = -1;
  for (int i = 0; i < count && current < 0; ++i) {
    FindRecordAt(reader, "Take", i);
    if (ReadText(reader) == scene.currentTakeName) current = i;
  }
  std::vector<int> order;
  if (current >= 0) order.push_back(current);
  for (int i = 0; i < count; ++i) {
    if (i != current) order.push_back(i);
  }
  for (int take : order) {
    FindRecordAt(reader, "Take", take);
    const EnteredBlock block(reader, r.error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    const int models = RecordCount(reader, "Model");
    for (int m = 0; m < models; ++m) {
      FindRecordAt(reader, "Model", m);
      const auto found = r.models.find(ReadText(reader));
      if (found == r.models.end()) continue;
      const int32_t node = scene.objects[found->second].index;
      if (r.transformed[node]) continue;
      const EnteredBlock model(reader, r.error);
      if (model.entry == BlockEntry::Failed) return false;
      if (model.entry == BlockEntry::NoBlock) continue;
      TransformDefaults defaults;
      if (!ReadTransformDefaults(reader, defaults, r.error)) return false;
      if (!AnyDefault(defaults)) continue;
      ApplyTransformDefaults(scene, found->second, defaults);
      r.transformed[node] = true;
    }
  }
  return true;
}

}  // namespace

bool ReadLegacyScene(FbxReader& reader, Scene& scene, FbxError& error) {
  LegacyReader r{reader, scene, error, {}, {}, {}, {}, {}};
  const int count = RecordCount(reader, "Model");
  // Nodes and meshes are large: room for all of them is made once.
  scene.nodes.reserve(scene.nodes.size() + static_cast<size_t>(count));
  scene.meshes.reserve(static_cast<size_t>(count));
  scene.objects.reserve(scene.objects.size() + 2 * static_cast<size_t>(count));
  r.read.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (!ReadModel(r, i)) return false;
  }
  r.transformed.resize(scene.nodes.size(), false);
  if (!LinkParents(r)) return false;
  LinkBones(r);
  return ReadTransformsFromTakes(r) &&
         ReadTakeChannels(reader, scene, r.models, kOldestLegacyKeyVersion, error);
}

}  // namespace fbxbake::detail
