// The scene reader: the top-level sections in their fixed order, the class templates, the objects
// by type and subclass, and the links of "Connections".
#include <cassert>
#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "fbx/scene/detail/object_table.h"
#include "fbx/scene/detail/scene_reading.h"
#include "os/os.h"

namespace fbxbake::detail {

using namespace detail;

namespace {

// ---- Object classes -----------------------------------------------------------------------------

// What an object record becomes; `skip` when it creates nothing.
struct Dispatch {
  // Checked before the object is made, so a skipped record adds nothing to `objects` and its
  // identifier stays unregistered.
  bool skip = false;
  ObjectKind kind = ObjectKind::Other;
};

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The comparisons are exact, case included. The kind picks both the content reader in
// ReadObjectContent and the rules in RelateObjects, so a new kind needs attention in both. A
// "Geometry" of subclass "Shape", for example, becomes OtherGeometry: it can be attached to a node
// but gets no mesh entry.
Dispatch DispatchObject(std::string_view type, std::string_view subclass) {
  if (type == "SceneInfo") return {true};
  if (type == "Model") return {false, ObjectKind::Node};
  if (type == "NodeAttribute") return {false, ObjectKind::NodeAttribute};
  if (type == "Geometry") {
    return {false, subclass == "Mesh" ? ObjectKind::Mesh : ObjectKind::OtherGeometry};
  }
  if (type == "Material") return {false, ObjectKind::Material};
  if (type == "Deformer") {
    if (subclass == "Skin") return {false, ObjectKind::Skin};
    if (subclass == "Cluster") return {false, ObjectKind::Cluster};
    return {false, ObjectKind::OtherDeformer};
  }
  if (type == "Pose") {
    // A pose of any other subclass creates no object. "CharacterPose" keeps its object and
    // properties, but no ScenePose entry.
    if (subclass == "BindPose" || subclass == "RestPose") return {false, ObjectKind::Pose};
    if (subclass == "CharacterPose") return {false, ObjectKind::Other};
    return {true};
  }
  if (type == "AnimationStack") return {false, ObjectKind::AnimStack};
  if (type == "AnimationLayer") return {false, ObjectKind::AnimLayer};
  if (type == "AnimationCurveNode") return {false, ObjectKind::AnimCurveNode};
  if (type == "AnimationCurve") return {false, ObjectKind::AnimCurve};
  if (type == "Implementation") return {false, ObjectKind::Implementation};
  return {false, ObjectKind::Other};
}

// Object types that belong to a scene and are not read for other documents.
bool SceneOnlyType(std::string_view type) {
  // ReadObjectRecord drops records of these types when they name a document other than the first;
  // other types are kept whichever document they name.
  return IsOneOf(type,
                 {"Deformer", "Pose", "Container", "ControlSetPlug", "Cache", "GlobalSettings"});
}

// Several subclasses share one class, so "Limb" and "Effector" both start from the "FbxSkeleton"
// template. The skeleton list is the same as the one IsSkeletonNode tests.
std::string_view NodeAttributeClass(std::string_view subclass) {
  if (IsOneOf(subclass, {"Root", "Limb", "LimbNode", "Effector"})) return "FbxSkeleton";
  if (IsOneOf(subclass, {"Optical", "Marker", "OpticalMarker", "IKEffector", "FKEffector"})) {
    return "FbxMarker";
  }
  if (subclass == "Null") return "FbxNull";
  if (subclass == "Light") return "FbxLight";
  if (subclass == "Camera") return "FbxCamera";
  if (subclass == "CameraStereo") return "FbxCameraStereo";
  if (subclass == "CameraSwitcher") return "FbxCameraSwitcher";
  if (subclass == "LodGroup") return "FbxLODGroup";
  if (subclass == "CachedEffect") return "FbxCachedEffect";
  return {};
}

// The class whose template an object starts from.
std::string_view TemplateClass(const Scene& scene, const SceneObject& object) {
  switch (object.kind) {
    case ObjectKind::Node:
      return "FbxNode";
    case ObjectKind::NodeAttribute:
      return NodeAttributeClass(object.subclass);
    case ObjectKind::Mesh:
      return "FbxMesh";
    case ObjectKind::Material:
      // The class follows the material kind that reading the content settled, not the record's
      // subclass. This indexes `materials`, so it may run only after ReadObjectContent has set
      // `object.index`.
      switch (scene.materials[object.index].material.kind) {
        case MaterialKind::Phong:
          return "FbxSurfacePhong";
        case MaterialKind::Lambert:
          return "FbxSurfaceLambert";
        case MaterialKind::Surface:
          return "FbxSurfaceMaterial";
      }
      return {};
    case ObjectKind::Skin:
      return "FbxSkin";
    case ObjectKind::Cluster:
      return "FbxCluster";
    case ObjectKind::Pose:
      return "FbxPose";
    case ObjectKind::AnimStack:
      return "FbxAnimStack";
    case ObjectKind::AnimLayer:
      return "FbxAnimLayer";
    case ObjectKind::AnimCurveNode:
      return "FbxAnimCurveNode";
    case ObjectKind::AnimCurve:
      return "FbxAnimCurve";
    case ObjectKind::Implementation:
      return "FbxImplementation";
    // Kinds without a vector of their own are told apart by their record name instead.
    default:
      if (object.type == "Texture") return "FbxFileTexture";
      if (object.type == "Video") return "FbxVideo";
      if (object.type == "BindingTable") return "FbxBindingTable";
      if (object.type == "BindingOperator") return "FbxBindingOperator";
      return {};
  }
}

// ---- Reading ------------------------------------------------------------------------------------

struct SceneReader {
  // The reader, scene and error belong to the caller and must outlive this struct. The two maps
  // serve only the load and are gone when it ends.
  FbxReader& reader;
  Scene& scene;
  FbxError& error;
  std::unordered_map<int64_t, int32_t> documentIds;  // identifier to document index
  std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> templateOf;  // by class
};

// The result is an index into `Scene::templates`, which stays valid as that vector grows; a
// pointer to the element would not.
int32_t FindTemplate(const SceneReader& r, std::string_view className) {
  auto it = r.templateOf.find(className);
  return it == r.templateOf.end() ? -1 : it->second;
}

// A scene without documents; the text names no file, unlike the container's.
bool InvalidScene(FbxError& error) {
  // It returns false so that a caller can set the error and fail in one statement.
  error = Refused(Refusal::InvalidScene, "it holds no document");
  return false;
}

// The document's three values precede its block and are read in their written order. A record
// without a block still counts as a document, with no root node and no properties.
bool ReadDocument(SceneReader& r, int index) {
  FindRecordAt(r.reader, "Document", index);
  SceneDocument& document = r.scene.documents.emplace_back();
  document.id = ReadInt64(r.reader);
  document.name = ReadText(r.reader);
  document.className = ReadText(r.reader);
  // Registered before the root node check below, so a document that names itself as its root node
  // adds no alias. Of two documents with one identifier, the first keeps it.
  r.documentIds.emplace(document.id, static_cast<int32_t>(r.scene.documents.size() - 1));
  const EnteredBlock block(r.reader, r.error);
  if (block.entry == BlockEntry::Failed) return false;
  if (block.entry == BlockEntry::NoBlock) return true;
  document.rootNode = ReadNamed(r.reader, "RootNode", int64_t{-1}, ReadInt64);
  // The document has no class template, so its own values rest directly on the class defaults;
  // these must have been built before any document is read.
  PropertyChain chain{&document.properties, nullptr,
                      &r.scene.classDefaults[static_cast<int>(ClassDefaults::Document)]};
  if (!ReadProperties70(r.reader, r.scene, chain, r.error)) return false;
  // The scene's root node answers to the identifier its document names as well as to 0.
  if (r.scene.documents.size() == 1 && document.rootNode != -1 &&
      !r.documentIds.contains(document.rootNode)) {
    // After this, a link to the root node works with either number: if the document names 5000,
    // both 0 and 5000 lead to object 0. Since it happens before "Objects", a later object 5000
    // cannot take the identifier over.
    r.scene.objectIds.emplace(document.rootNode, 0);
  }
  return true;
}

// A missing section is accepted, but one that is present must have a block and a positive "Count".
bool ReadDocuments(SceneReader& r) {
  if (!FindRecord(r.reader, "Documents")) return true;
  const EnteredBlock block(r.reader, r.error);
  if (block.entry == BlockEntry::Failed) return false;
  if (block.entry == BlockEntry::NoBlock) return InvalidScene(r.error);
  // "Count" only has to be positive; the number of "Document" records present sets how many are
  // read. With "Count" 5 and two records, two documents are read; with none, the list stays empty
  // and the load goes on.
  if (ReadNamed(r.reader, "Count", 0, ReadInt32) <= 0) return InvalidScene(r.error);
  int count = RecordCount(r.reader, "Document");
  for (int i = 0; i < count; ++i) {
    if (!ReadDocument(r, i)) return false;
  }
  return true;
}

bool ReadTemplate(SceneReader& r, int index) {
  FindRecordAt(r.reader, "PropertyTemplate", index);
  std::string className = ReadText(r.reader);
  const EnteredBlock block(r.reader, r.error);
  // A template record without a block is passed over before the class is registered, so it neither
  // creates an entry nor clears an earlier one.
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  int32_t found = FindTemplate(r, className);
  if (found < 0) {
    found = static_cast<int32_t>(r.scene.templates.size());
    r.scene.templates.push_back({className, {}});
    r.templateOf.emplace(className, found);
  }
  // A later template of the same class replaces the earlier one.
  PropertySet& properties = r.scene.templates[found].properties;
  // The entry is emptied but keeps its index, so `templateOf` stays right. Values of the earlier
  // template do not show through where the later one leaves them out.
  properties = {};
  ClassDefaults defaults = ClassDefaultsOfClass(className);
  // Classes with built-in defaults get them as the last link of the chain; for other classes the
  // template stands alone.
  PropertyChain chain{&properties, nullptr,
                      defaults == ClassDefaults::None
                          ? nullptr
                          : &r.scene.classDefaults[static_cast<int>(defaults)]};
  if (!ReadProperties70(r.reader, r.scene, chain, r.error)) return false;
  return true;
}

// Brings the declared object types into reading order: attributes, nodes and materials first,
// constraints and timeline types last.
void OrderObjectTypes(std::vector<std::string>& types) {
  // Each name found moves to the very front, so the last one listed ends up first. From Geometry,
  // Model, Material, the step for "Material" gives Material, Geometry, Model, and the step for
  // "Model" gives Model, Material, Geometry. Types not listed keep their order among themselves.
  for (std::string_view front :
       {"Video", "Texture", "ProceduralTexture", "Material", "Model", "NodeAttribute"}) {
    auto it = std::find(types.begin(), types.end(), front);
    if (it != types.end()) std::rotate(types.begin(), it, it + 1);
  }
  // Here each name found moves to the very end, so these types end up in the order of this list,
  // with "Folder" last.
  for (std::string_view back : {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"}) {
    auto it = std::find(types.begin(), types.end(), back);
    if (it != types.end()) std::rotate(it, it + 1, types.end());
  }
}

// The type list and the templates are gathered in one pass. Without the section, both stay empty
// and the load goes on.
bool ReadDefinitions(SceneReader& r) {
  std::vector<std::string>& types = r.scene.objectTypes;
  std::unordered_set<std::string> declared;  // lower-cased
  if (FindRecord(r.reader, "Definitions")) {
    const EnteredBlock definitions(r.reader, r.error);
    if (definitions.entry == BlockEntry::Failed) return false;
    if (definitions.entry == BlockEntry::Entered) {
      int count = RecordCount(r.reader, "ObjectType");
      for (int i = 0; i < count; ++i) {
        FindRecordAt(r.reader, "ObjectType", i);
        std::string type = ReadText(r.reader);
        // Renamed before the duplicate check, so a file declaring both "Character" and
        // "Constraint" gets a single "Constraint" entry.
        if (type == "Character") type = "Constraint";
        // Records are found ignoring case, so types that differ only in case would read the same
        // records again (and a file of many such spellings would take quadratic time).
        if (declared.insert(LowerAscii(type)).second) types.push_back(type);
        const EnteredBlock objectType(r.reader, r.error);
        if (objectType.entry == BlockEntry::Failed) return false;
        // The type was already listed above; having no block only means that it brings no
        // templates.
        if (objectType.entry == BlockEntry::NoBlock) continue;
        int templates = RecordCount(r.reader, "PropertyTemplate");
        for (int j = 0; j < templates; ++j) {
          if (!ReadTemplate(r, j)) return false;
        }
      }
    }
  }
  OrderObjectTypes(types);
  return true;
}

}  // namespace

// The function that reads the property records is passed in, so the caller picks the one that fits
// its file; the version-7 path passes ReadProperties70. Neither template nor defaults stand behind
// these properties, so a setting the file leaves out stays absent.
bool ReadGlobalSettings(FbxReader& reader, Scene& scene, PropertiesReader readProperties,
                                FbxError& error) {
  if (!FindRecord(reader, "GlobalSettings")) return true;
  const EnteredBlock block(reader, error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  PropertyChain chain{&scene.globalSettings, nullptr, nullptr};
  return readProperties(reader, scene, chain, error);
}

// Expects the cursor inside the object's block and `kind` and `subclass` already set. In each kind
// with a vector, the index is that vector's size before the new entry goes in: the fourth mesh
// gets 3. The reference to the object holds only because nothing here adds to `objects`. On
// failure the new entry stays behind, and the load as a whole fails.
bool ReadObjectContent(FbxReader& reader, Scene& scene, int32_t objectIndex,
                               FbxError& error) {
  assert(objectIndex >= 0 && static_cast<size_t>(objectIndex) < scene.objects.size());
  SceneObject& object = scene.objects[objectIndex];
  switch (object.kind) {
    case ObjectKind::Node: {
      object.index = static_cast<int32_t>(scene.nodes.size());
      Node& node = scene.nodes.emplace_back();
      node.object = objectIndex;
      // A model without the record counts as version 100, which CorrectLegacyInheritType treats as
      // an old one.
      node.modelVersion = ReadNamed(reader, "Version", 100, ReadInt32);
      return true;
    }
    case ObjectKind::Mesh: {
      object.index = static_cast<int32_t>(scene.meshes.size());
      SceneMesh& mesh = scene.meshes.emplace_back();
      mesh.object = objectIndex;
      return ReadMeshContent(reader, mesh.mesh, error);
    }
    case ObjectKind::Material: {
      object.index = static_cast<int32_t>(scene.materials.size());
      SceneMaterial& material = scene.materials.emplace_back();
      material.object = objectIndex;
      return ReadMaterialContent(reader, object.subclass, material.material, error);
    }
    case ObjectKind::Skin: {
      object.index = static_cast<int32_t>(scene.skins.size());
      SceneSkin& skin = scene.skins.emplace_back();
      skin.object = objectIndex;
      return ReadSkinContent(reader, skin.skin, error);
    }
    case ObjectKind::Cluster: {
      object.index = static_cast<int32_t>(scene.clusters.size());
      SceneCluster& cluster = scene.clusters.emplace_back();
      cluster.object = objectIndex;
      return ReadClusterContent(reader, cluster.cluster, error);
    }
    case ObjectKind::Pose: {
      object.index = static_cast<int32_t>(scene.poses.size());
      ScenePose& pose = scene.poses.emplace_back();
      pose.object = objectIndex;
      return ReadPoseContent(reader, object.subclass, pose.pose, error);
    }
    case ObjectKind::AnimStack:
      // Only the entry is made here. Its layers arrive with the links, and its remaining fields
      // are settled after all sections are read.
      object.index = static_cast<int32_t>(scene.stacks.size());
      scene.stacks.emplace_back().object = objectIndex;
      return true;
    case ObjectKind::AnimLayer:
      object.index = static_cast<int32_t>(scene.layers.size());
      scene.layers.emplace_back().object = objectIndex;
      return true;
    case ObjectKind::AnimCurveNode:
      // The channels are built once all objects are read and before the links, because
      // ReadConnections attaches curves to channels that already exist.
      object.index = static_cast<int32_t>(scene.curveNodes.size());
      scene.curveNodes.emplace_back().object = objectIndex;
      return true;
    case ObjectKind::AnimCurve: {
      object.index = static_cast<int32_t>(scene.curves.size());
      SceneCurve& curve = scene.curves.emplace_back();
      curve.object = objectIndex;
      return ReadCurveContent(reader, curve.curve, error);
    }
    // These kinds keep index -1, so code must check `kind` before using `index` on any vector.
    default:
      return true;
  }
}

namespace {

// Reads the object record under the cursor of group `type`.
bool ReadObjectRecord(SceneReader& r, const std::string& type) {
  // The values stand in a fixed order: identifier, raw name, subclass, then optionally a "Doc"
  // marker with a document identifier. Each read moves the cursor on, so the reads cannot be
  // reordered. The block is entered only after the record has passed the checks on them.
  FbxReader& reader = r.reader;
  Scene& scene = r.scene;
  int64_t id = ReadInt64(reader);
  std::string rawName = ReadText(reader);
  std::string subclass = ReadText(reader);
  bool sceneDocument = true;
  if (ValuesLeft(reader) > 0) {
    std::string marker = ReadText(reader);
    // One other value may stand before the marker; it is passed over. Further values are not
    // searched.
    if (marker != "Doc" && ValuesLeft(reader) > 0) marker = ReadText(reader);
    if (marker == "Doc") {
      auto document = r.documentIds.find(ReadInt64(reader));
      // Index 0 is the scene itself. A document identifier that names no known document also
      // counts as the scene, so the object is kept.
      sceneDocument = document == r.documentIds.end() || document->second == 0;
    }
  }

  Dispatch dispatch = DispatchObject(type, subclass);
  if (dispatch.skip) return true;
  if (!sceneDocument && SceneOnlyType(type)) return true;
  // Identifier 0 is the root node's, so links could never name such an attribute.
  if (dispatch.kind == ObjectKind::NodeAttribute && id == 0) return true;
  // A repeated material is dropped entirely, unlike other kinds, whose repeats still become
  // objects. Since 0 is registered for the root node, a material with identifier 0 is dropped as
  // well.
  if (dispatch.kind == ObjectKind::Material && scene.objectIds.contains(id)) return true;

  const EnteredBlock block(reader, r.error);
  // A record without a block is passed over without an error and leaves no object; only a block
  // that cannot be read fails the load.
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;

  size_t separator = rawName.find("::");
  SceneObject& object = scene.objects.emplace_back();
  object.id = id;
  // Only the first "::" separates, so "Model::a::b" gives the name "a::b". A name without the
  // separator is kept whole.
  object.name = separator == std::string::npos ? rawName : rawName.substr(separator + 2);
  object.label = std::move(rawName);
  object.type = type;
  object.subclass = std::move(subclass);
  object.kind = dispatch.kind;
  if (!ReadObjectContent(reader, scene, static_cast<int32_t>(scene.objects.size() - 1), r.error)) {
    return false;
  }
  // Must come after the content, which settles a material's kind and thereby its class, and before
  // the properties, whose chain is built from this object.
  object.classTemplate = FindTemplate(r, TemplateClass(scene, object));
  if (!ReadProperties70(reader, scene, ObjectPropertyChain(scene, object), r.error)) return false;

  // A later object with an identifier already in use keeps its place in the scene but cannot be
  // named by a link: the first registration stands.
  if (!r.documentIds.contains(id)) {
    // An identifier that a document already uses is not registered either; such an object exists
    // but no link reaches it.
    scene.objectIds.emplace(id, static_cast<int32_t>(scene.objects.size() - 1));
  }
  return true;
}

bool ReadObjects(SceneReader& r) {
  // Without the section the scene holds just its root node, which was made beforehand.
  if (!FindRecord(r.reader, "Objects")) return true;
  const EnteredBlock block(r.reader, r.error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  return ReadObjectTable(r.reader, r.scene, /*modelsBringAnObject=*/false,
                         [&r](const std::string& type) { return ReadObjectRecord(r, type); });
}

// ---- Connections --------------------------------------------------------------------------------

struct LinkKey {
  // All five parts take part in the comparison, so one curve node linked to two properties of the
  // same object makes two separate links.
  LinkKind kind;
  int32_t source, destination, sourceProperty, destinationProperty;
  bool operator==(const LinkKey&) const = default;
};

struct LinkKeyHash {
  size_t operator()(const LinkKey& k) const {
    uint64_t h = static_cast<uint64_t>(k.kind);
    for (int32_t v : {k.source, k.destination, k.sourceProperty, k.destinationProperty}) {
      // The cast to 32 bits without a sign turns -1, used for "no property", into 0xFFFFFFFF, so
      // it does not spread ones over the upper half of the hash.
      h = (h ^ static_cast<uint32_t>(v)) * 0x100000001b3ull;
      h ^= h >> 29;
    }
    return static_cast<size_t>(h);
  }
};

struct Linker {
  // State shared by all links of one "Connections" section. `treeOf` has one entry per node and
  // `channelOf` covers the channels present at the start, so no nodes or channels may be added
  // while links are being made.
  Scene& scene;
  std::unordered_set<LinkKey, LinkKeyHash> made;
  std::vector<int32_t> treeOf;  // union-find over nodes: which tree a node's parent chain is in
  std::unordered_map<uint64_t, int32_t> channelOf;  // (curve node, property name) to channel
};

// The curve node fills the upper 32 bits and the name index the lower: curve node 2 with name 5
// gives 0x0000000200000005. Different pairs therefore never share a key.
uint64_t ChannelKey(int32_t curveNode, int64_t name) {
  return static_cast<uint64_t>(static_cast<uint32_t>(curveNode)) << 32 |
         static_cast<uint32_t>(name);
}

// Follows the entries up to the one that names itself, shortening the path on the way. With 3 to 2
// to 1 to 0, a call for 3 points 3 at 1, steps to 1 and returns 0. Without the shortening, long
// parent chains would be walked in full for each link.
int32_t TreeRoot(std::vector<int32_t>& treeOf, int32_t node) {
  while (treeOf[node] != node) {
    treeOf[node] = treeOf[treeOf[node]];
    node = treeOf[node];
  }
  return node;
}

int32_t ObjectOfId(const Scene& scene, int64_t id) {
  // Identifier 0 is answered without the map, so the root node can be linked to before anything
  // else is known.
  if (id == 0) return 0;
  auto it = scene.objectIds.find(id);
  return it == scene.objectIds.end() ? -1 : it->second;
}

// The property `name` of an object, looked up without creating it: its name index, or -1.
int32_t ExistingProperty(const Scene& scene, int32_t object, std::string_view name) {
  // It is not enough that the name occurs somewhere in the scene: this object must have the
  // property itself or through its template or class defaults. Otherwise the link is dropped.
  if (FindObjectProperty(scene, object, name) == nullptr) return -1;
  return static_cast<int32_t>(FindPropertyName(scene.propertyNames, name));
}

// A node takes its first parent; a link that would make the node its own ancestor is dropped, so
// the node links never form a cycle.
void LinkParent(Linker& l, int32_t child, int32_t parent) {
  std::vector<Node>& nodes = l.scene.nodes;
  // The scene's root never gets a parent, and later parent links of a node change nothing in the
  // tree, though MakeLink still lists them in `connections`.
  if (child == 0 || nodes[child].parent >= 0) return;
  // Equal roots mean that the child already stands above the parent, or that both are one node.
  // Once B is under A, a link putting A under B finds A as the root of both and is dropped.
  if (TreeRoot(l.treeOf, parent) == TreeRoot(l.treeOf, child)) return;
  l.treeOf[child] = parent;  // child is the root of its own tree until now
  nodes[child].parent = parent;
  nodes[parent].children.push_back(child);
}

// What a link means depends on the kinds at both ends; pairs not handled here have no effect
// beyond their entry in `connections`. The lists grow in record order, which later decides things
// such as a node's default attribute.
void RelateObjects(Linker& l, int32_t source, int32_t destination) {
  Scene& scene = l.scene;
  const SceneObject& s = scene.objects[source];
  const SceneObject& d = scene.objects[destination];
  switch (d.kind) {
    case ObjectKind::Node: {
      Node& node = scene.nodes[d.index];
      if (s.kind == ObjectKind::Node) {
        LinkParent(l, s.index, d.index);
      } else if (s.kind == ObjectKind::Material) {
        // Materials are stored by material index, whereas the attributes below are stored by
        // object index, since they can be of several kinds.
        node.materials.push_back(s.index);
      } else if (s.kind == ObjectKind::NodeAttribute || s.kind == ObjectKind::Mesh ||
                 s.kind == ObjectKind::OtherGeometry) {
        node.attributes.push_back(source);
        // A mesh linked to several nodes is an attribute of each, but its own `node` stays the
        // first.
        if (s.kind == ObjectKind::Mesh && scene.meshes[s.index].node < 0) {
          scene.meshes[s.index].node = d.index;
        }
      }
      return;
    }
    case ObjectKind::Mesh:
      if (s.kind == ObjectKind::Skin) scene.meshes[d.index].skins.push_back(s.index);
      return;
    case ObjectKind::Skin:
      if (s.kind == ObjectKind::Cluster) scene.skins[d.index].clusters.push_back(s.index);
      return;
    case ObjectKind::Cluster:
      // The node at the source is the cluster's bone; further nodes linked to it are ignored.
      if (s.kind == ObjectKind::Node && scene.clusters[d.index].link < 0) {
        scene.clusters[d.index].link = s.index;
      }
      return;
    case ObjectKind::AnimStack:
      if (s.kind == ObjectKind::AnimLayer) scene.stacks[d.index].layers.push_back(s.index);
      return;
    case ObjectKind::AnimLayer:
      if (s.kind == ObjectKind::AnimCurveNode) scene.layers[d.index].curveNodes.push_back(s.index);
      return;
    // Material and implementation may be linked in either direction, and both end up in the
    // material's list. The two directions are different links to MakeLink, so a file with both
    // lists the implementation twice.
    case ObjectKind::Implementation:
      if (s.kind == ObjectKind::Material)
        scene.materials[s.index].implementations.push_back(destination);
      return;
    case ObjectKind::Material:
      if (s.kind == ObjectKind::Implementation)
        scene.materials[d.index].implementations.push_back(source);
      return;
    default:
      return;
  }
}

void RelateToProperty(Linker& l, int32_t source, int32_t destination, int32_t property) {
  Scene& scene = l.scene;
  const SceneObject& s = scene.objects[source];
  const SceneObject& d = scene.objects[destination];
  std::string_view name = scene.propertyNames.names[property];
  // A curve node animates one property: the first link sets both target and property, and later
  // ones leave them alone.
  if (s.kind == ObjectKind::AnimCurveNode) {
    AnimCurveNode& curveNode = scene.curveNodes[s.index];
    if (curveNode.target < 0) {
      curveNode.target = destination;
      curveNode.targetProperty = name;
    }
  } else if (s.kind == ObjectKind::AnimCurve && d.kind == ObjectKind::AnimCurveNode) {
    // A curve reaches its channel through the property name of the link, such as "d|X". A name
    // that is a property but no channel is ignored, and a channel keeps the first curve linked to
    // it.
    auto found = l.channelOf.find(ChannelKey(d.index, property));
    if (found == l.channelOf.end()) return;
    CurveChannel& channel = scene.curveNodes[d.index].channels[found->second];
    if (channel.curve < 0) channel.curve = s.index;
  }
}

// Object-to-object links that may be made more than once.
bool MayRepeat(const SceneObject& source, const SceneObject& destination) {
  // Repeats matter for materials because a node's material list is ordered by slot: the same
  // material linked twice gives two entries, and dropping one would shift those behind it.
  return (source.kind == ObjectKind::Material && destination.kind == ObjectKind::Node) ||
         (source.type == "Texture" && destination.type == "LayeredTexture");
}

void MakeLink(Linker& l, const Connection& c) {
  Scene& scene = l.scene;
  bool repeat = c.kind == LinkKind::ObjectObject &&
                MayRepeat(scene.objects[c.source], scene.objects[c.destination]);
  // Links that may repeat skip the set altogether; for others, a failed insertion means that the
  // same link was already made, and nothing is recorded or related again.
  if (!repeat &&
      !l.made.insert({c.kind, c.source, c.destination, c.sourceProperty, c.destinationProperty})
           .second) {
    return;
  }
  // Every link made is kept here, including the property-to-object and property-to-property ones,
  // which have no further effect in this function.
  scene.connections.push_back(c);
  if (c.kind == LinkKind::ObjectObject) {
    RelateObjects(l, c.source, c.destination);
  } else if (c.kind == LinkKind::ObjectProperty) {
    RelateToProperty(l, c.source, c.destination, c.destinationProperty);
  }
}

// Reads the link record under the cursor ("C", or "Connect" when objects go by `names`); a
// record naming anything that does not exist is dropped.
void ReadConnection(Linker& l, FbxReader& reader, const ObjectNames* names) {
  // Each call consumes one value from the record, so the calls below must follow the written
  // order. Source and destination cannot be swapped or read in a single expression of unspecified
  // order.
  auto object = [&] {
    if (names == nullptr) return ObjectOfId(l.scene, ReadInt64(reader));
    auto found = names->find(ReadText(reader));
    return found == names->end() ? -1 : found->second;
  };
  std::string kind = ReadText(reader);
  if (kind.size() > 31) kind.resize(31);
  Connection c;
  std::string sourceProperty, destinationProperty;
  if (kind == "OO" || kind == "OD") {
    c.kind = LinkKind::ObjectObject;
    c.source = object();
    c.destination = object();
  } else if (kind == "PO") {
    c.kind = LinkKind::PropertyObject;
    c.source = object();
    sourceProperty = ReadText(reader);
    c.destination = object();
  } else if (kind == "OP") {
    c.kind = LinkKind::ObjectProperty;
    c.source = object();
    c.destination = object();
    destinationProperty = ReadText(reader);
  } else if (kind == "PP") {
    c.kind = LinkKind::PropertyProperty;
    c.source = object();
    sourceProperty = ReadText(reader);
    c.destination = object();
    destinationProperty = ReadText(reader);
  } else {
    return;  // "EP" links the document, which nothing reads; other kinds are unknown
  }
  // Checked before the properties are looked up, and before MakeLink, which indexes `objects`
  // without checking.
  if (c.source < 0 || c.destination < 0) return;
  if (c.kind == LinkKind::PropertyObject || c.kind == LinkKind::PropertyProperty) {
    c.sourceProperty = ExistingProperty(l.scene, c.source, sourceProperty);
    if (c.sourceProperty < 0) return;
  }
  if (c.kind == LinkKind::ObjectProperty || c.kind == LinkKind::PropertyProperty) {
    c.destinationProperty = ExistingProperty(l.scene, c.destination, destinationProperty);
    if (c.destinationProperty < 0) return;
  }
  MakeLink(l, c);
}

}  // namespace

// Needs all objects, their properties and the curve node channels in place, since links only refer
// to what exists. `names` also selects the form of the records: with nullptr, objects go by
// identifier in "C" records, otherwise by name in "Connect" records.
bool ReadConnections(FbxReader& reader, Scene& scene, const ObjectNames* names,
                             FbxError& error) {
  if (!FindRecord(reader, "Connections")) return true;
  const EnteredBlock block(reader, error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  Linker linker{scene, {}, {}, {}};
  linker.treeOf.resize(scene.nodes.size());
  // Each node begins as the root of its own tree, which is the state LinkParent relies on for
  // nodes without a parent.
  std::iota(linker.treeOf.begin(), linker.treeOf.end(), 0);
  for (size_t i = 0; i < scene.curveNodes.size(); ++i) {
    const std::vector<CurveChannel>& channels = scene.curveNodes[i].channels;
    for (size_t c = 0; c < channels.size(); ++c) {
      int64_t name = FindPropertyName(scene.propertyNames, channels[c].name);
      // If a curve node has two channels of one name, the first keeps the key and receives the
      // curve.
      linker.channelOf.emplace(ChannelKey(static_cast<int32_t>(i), name), static_cast<int32_t>(c));
    }
  }
  const std::string_view recordName = names == nullptr ? "C" : "Connect";
  int count = RecordCount(reader, recordName);
  linker.made.reserve(count);
  scene.connections.reserve(count);
  for (int i = 0; i < count; ++i) {
    FindRecordAt(reader, recordName, i);
    ReadConnection(linker, reader, names);
  }
  return true;
}

namespace {

// ---- After reading ------------------------------------------------------------------------------

Vec3 ObjectVector(const Scene& scene, int32_t object, std::string_view name, Vec3 fallback) {
  // The fallback applies only when neither the object, its template nor its class defaults have
  // the property; a property that exists is taken as it is, zeros included.
  const ObjectProperty* property = FindObjectProperty(scene, object, name);
  if (property == nullptr) return fallback;
  return {PropertyNumber(*property, 0), PropertyNumber(*property, 1), PropertyNumber(*property, 2)};
}

// Gathers the scattered properties into one struct, so later code need not look them up by name.
// Scalings fall back to 1 and everything else to 0, which together leave a point where it is.
void ResolveNodeTransform(const Scene& scene, Node& node) {
  int32_t o = node.object;
  NodeTransform& t = node.transform;
  t.translation = ObjectVector(scene, o, "Lcl Translation", {0, 0, 0});
  t.rotation = ObjectVector(scene, o, "Lcl Rotation", {0, 0, 0});
  t.scaling = ObjectVector(scene, o, "Lcl Scaling", {1, 1, 1});
  t.rotationOffset = ObjectVector(scene, o, "RotationOffset", {0, 0, 0});
  t.rotationPivot = ObjectVector(scene, o, "RotationPivot", {0, 0, 0});
  t.scalingOffset = ObjectVector(scene, o, "ScalingOffset", {0, 0, 0});
  t.scalingPivot = ObjectVector(scene, o, "ScalingPivot", {0, 0, 0});
  t.preRotation = ObjectVector(scene, o, "PreRotation", {0, 0, 0});
  t.postRotation = ObjectVector(scene, o, "PostRotation", {0, 0, 0});
  t.rotationActive = ObjectInteger(scene, o, "RotationActive", 0) != 0;
  // Values outside the enumerations read as their first item.
  int64_t order = ObjectInteger(scene, o, "RotationOrder", 0);
  // The range is checked before the cast, so an order of 7 or -1 becomes XYZ instead of a value
  // outside the enumeration.
  t.rotationOrder =
      order >= 0 && order <= 6 ? static_cast<RotationOrder>(order) : RotationOrder::XYZ;
  int64_t inherit = ObjectInteger(scene, o, "InheritType", 0);
  t.inheritType =
      inherit >= 0 && inherit <= 2 ? static_cast<InheritType>(inherit) : InheritType::RrSs;
  t.geometricTranslation = ObjectVector(scene, o, "GeometricTranslation", {0, 0, 0});
  t.geometricRotation = ObjectVector(scene, o, "GeometricRotation", {0, 0, 0});
  t.geometricScaling = ObjectVector(scene, o, "GeometricScaling", {1, 1, 1});
}

// Old files wrote scale-compensating joints under non-joint parents; those read as plain
// composition, walking the tree from the root.
void CorrectLegacyInheritType(Scene& scene) {
  // An explicit stack replaces recursion, so a very deep hierarchy cannot exhaust the call stack.
  // Every node has at most one parent and links form no cycle, so the walk ends and visits each
  // node under the root once.
  std::vector<int32_t> pending{0};
  while (!pending.empty()) {
    int32_t index = pending.back();
    pending.pop_back();
    Node& node = scene.nodes[index];
    // The root has parent -1 and is excluded first, because the last test looks at the parent.
    // Every other node reached here has one. A joint under a joint keeps its Rrs type; so does any
    // node whose model version is 232 or above.
    if (index != 0 && node.modelVersion < 232 && node.transform.inheritType == InheritType::Rrs &&
        IsSkeletonNode(scene, index) && !IsSkeletonNode(scene, node.parent)) {
      node.transform.inheritType = InheritType::RSrs;
    }
    // Pushed in reverse, so that children come off the stack in link order.
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      pending.push_back(*child);
    }
  }
}

bool ReadVersion7Sections(SceneReader& r) {
  Scene& scene = r.scene;
  // Registered first, so that an object record with identifier 0 cannot take the root's place.
  scene.objectIds.emplace(0, 0);
  // The order matters: documents come before objects, which look up their document, and
  // definitions before objects, which look up their class template.
  if (!ReadGlobalSettings(r.reader, scene, ReadProperties70, r.error) || !ReadDocuments(r) ||
      !ReadDefinitions(r)) {
    return false;
  }
  if (!ReadObjects(r)) return false;
  // The root node comes from no record, so it gets its template here, once the definitions are
  // known.
  scene.objects[0].classTemplate = FindTemplate(r, "FbxNode");
  // Must precede ReadConnections, which maps the channels before making links.
  BuildCurveNodeChannels(scene);
  // Pose entries name their nodes by identifier.
  ResolvePoseNodes(scene, [&scene](const PoseEntry& entry) {
    // The value -1 means that the entry names no node, so it is not looked up, even if an object
    // should carry that identifier.
    return entry.node == -1 ? -1 : FindObjectById(scene, entry.node);
  });
  return ReadConnections(r.reader, scene, nullptr, r.error);
}

bool ReadSceneSections(SceneReader& r) {
  Scene& scene = r.scene;
  // Comes first, because the property chains of documents, templates and objects point into these
  // sets.
  BuildClassDefaults(scene);
  // The root takes position 0 in both `objects` and `nodes` before any section is read. Loops,
  // links and queries rely on that position, so nothing may be added before it.
  SceneObject& root = scene.objects.emplace_back();
  root.name = "RootNode";
  root.kind = ObjectKind::Node;
  root.index = 0;
  scene.nodes.emplace_back().object = 0;

  const uint32_t version = r.reader.version;
  // The three readers differ by file version, but each fills the same scene; everything after this
  // line is common to them all.
  const bool read = version < kFirstVersion6   ? ReadLegacyScene(r.reader, scene, r.error)
                    : version < kFirstVersion7 ? ReadVersion6Scene(r.reader, scene, r.error)
                                               : ReadVersion7Sections(r);
  if (!read) return false;
  if (!scene.takes.empty()) ApplyTakesToStacks(scene);
  ResolveAnimationObjects(scene);
  // Must run before the correction below, which reads and changes the inherit type set here.
  for (Node& node : scene.nodes) ResolveNodeTransform(scene, node);
  CorrectLegacyInheritType(scene);
  return true;
}

bool ReadOpenFile(FbxReader& reader, const std::string& takeFolder, Scene& scene, FbxError& error) {
  // The gate comes before the fields are filled in, so a refused file leaves `fileVersion` at 0.
  if (!PassesVersionGate(reader.version, kOldestVersion / 1000, error)) return false;
  scene.container = reader.container;
  scene.fileVersion = reader.version;
  if (!OpenMainSection(reader, error)) return false;
  // The take list is read ahead of the scene, since ReadSceneSections applies the takes to the
  // stacks.
  if (!ReadTakeList(reader, takeFolder, scene, error)) return false;
  SceneReader r{reader, scene, error, {}, {}};
  return ReadSceneSections(r);
}

}  // namespace

bool LoadFbxScene(const std::string& path, Scene& scene, FbxError& error, uint64_t memoryLimit,
                  Worker* worker) {
  // Reset even when the open fails, so nothing of an earlier scene survives. A load that fails
  // later can leave the scene partly filled, and callers must go by the return value.
  scene = Scene{};
  scene.path = path;
  FbxReader reader;
  if (!OpenFbxFile(path, reader, error, memoryLimit)) return false;
  LendWorker(reader, worker);
  const std::string folder = FolderOf(path);
  // A path without a folder gets "./", because an empty folder is what the in-memory load passes
  // to keep take files closed.
  const bool read = ReadOpenFile(reader, folder.empty() ? "./" : folder, scene, error);
  // Moved over on success and failure alike, before the local reader goes away.
  scene.warnings = std::move(reader.warnings);
  return read;
}

bool LoadFbxSceneBytes(std::span<const uint8_t> bytes, const std::string& name, Scene& scene,
                       FbxError& error, uint64_t memoryLimit, Worker* worker) {
  scene = Scene{};
  scene.path = name;
  FbxReader reader;
  if (!OpenFbxBytes(bytes, name, reader, error, memoryLimit)) return false;
  LendWorker(reader, worker);
  // The empty folder tells ReadTakeList that there is no place to look for take files. Otherwise
  // this load follows the same path as one from disk.
  const bool read = ReadOpenFile(reader, "", scene, error);
  scene.warnings = std::move(reader.warnings);
  return read;
}

}  // namespace fbxbake::detail
