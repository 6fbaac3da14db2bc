// The object layer of version-6 files: objects named by their full names ("Class::Name"), a
// model's mesh inside the model itself, "Properties60" over the class defaults, global settings
// inside "Objects", links by full name, and the animation that the takes hold.
#include <algorithm>
#include <array>
#include <initializer_list>

#include "fbx/scene/detail/object_table.h"
#include "fbx/scene/detail/scene_reading.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// The name by which links and takes address the root node.
constexpr std::string_view kRootName = "Model::Scene";

// Object types read first, in this order, so that nodes, meshes and materials come first in the
// scene as they do in version-7 files; every other type of "Objects" follows in sorted order.
constexpr std::array<std::string_view, 6> kLeadingTypes = {"Model", "Material",       "Deformer",
                                                           "Pose",  "Implementation", "Geometry"};

// Types that make no object: the scene's information and the global settings (read apart).
bool MakesNoObject(std::string_view type) {
  return EqualsIgnoringCase(type, "SceneInfo") || EqualsIgnoringCase(type, "GlobalSettings");
}

ObjectKind KindOf(std::string_view type, std::string_view subclass) {
  if (type == "Model") return ObjectKind::Node;
  if (type == "Material") return ObjectKind::Material;
  if (type == "Implementation") return ObjectKind::Implementation;
  // Geometry objects of version-6 files are shape targets; meshes live in their models.
  if (type == "Geometry") return ObjectKind::OtherGeometry;
  if (type == "Deformer") {
    if (subclass == "Skin") return ObjectKind::Skin;
    if (subclass == "Cluster") return ObjectKind::Cluster;
    return ObjectKind::OtherDeformer;
  }
  if (type == "Pose" && (subclass == "BindPose" || subclass == "RestPose")) return ObjectKind::Pose;
  return ObjectKind::Other;
}

struct Version6Reader {
  FbxReader& reader;
  Scene& scene;
  FbxError& error;
  ObjectNames names;
};

int32_t AppendObject(Scene& scene, std::string_view type, std::string_view fullName,
                     std::string_view subclass, ObjectKind kind) {
  const size_t separator = fullName.find("::");
  SceneObject& object = scene.objects.emplace_back();
  object.name = separator == std::string_view::npos ? fullName : fullName.substr(separator + 2);
  object.label = fullName;
  object.type = type;
  object.subclass = subclass;
  object.kind = kind;
  return static_cast<int32_t>(scene.objects.size() - 1);
}

// A model's node attribute: its mesh for a "Mesh" model, read from the model's own block, else a
// node attribute of the model's type, so that skeleton and other attribute questions are answered
// as for version-7 files. The attribute is the node's first one.
bool ReadModelAttribute(Version6Reader& r, int32_t nodeObject) {
  Scene& scene = r.scene;
  const std::string name = scene.objects[nodeObject].name;
  const std::string type = scene.objects[nodeObject].subclass;
  const int32_t node = scene.objects[nodeObject].index;
  if (type != "Mesh") {
    const int32_t attribute =
        AppendObject(scene, "NodeAttribute", name, type, ObjectKind::NodeAttribute);
    scene.nodes[node].attributes.push_back(attribute);
    return true;
  }
  const int32_t meshObject = AppendObject(scene, "Geometry", name, "Mesh", ObjectKind::Mesh);
  // Its records stand in the model's block, and are named as the model's.
  scene.objects[meshObject].label = scene.objects[nodeObject].label;
  scene.objects[meshObject].index = static_cast<int32_t>(scene.meshes.size());
  SceneMesh& mesh = scene.meshes.emplace_back();
  mesh.object = meshObject;
  mesh.node = node;
  scene.nodes[node].attributes.push_back(meshObject);
  return ReadMeshContent(r.reader, mesh.mesh, r.error);
}

// Reads what an object of its kind holds inside its entered block; a model also gets its node
// attribute (and its mesh).
bool ReadContent(Version6Reader& r, int32_t objectIndex) {
  if (!ReadObjectContent(r.reader, r.scene, objectIndex, r.error)) return false;
  return r.scene.objects[objectIndex].kind != ObjectKind::Node ||
         ReadModelAttribute(r, objectIndex);
}

// Reads the object record under the cursor of group `type`: "Type: "Class::Name", "subclass" {".
// A full name names one object; a later record of a name already taken is a damaged file's. As
// with a repeated identifier in version-7 files, the first object keeps the name, so links and
// takes reach only it, and a later one stays in the scene unnamed (a material is dropped).
bool ReadObjectRecord(Version6Reader& r, const std::string& type) {
  FbxReader& reader = r.reader;
  Scene& scene = r.scene;
  std::string fullName = ReadText(reader);
  std::string subclass = ReadText(reader);
  const ObjectKind kind = KindOf(type, subclass);
  const bool named = !r.names.contains(fullName);
  if (!named && kind == ObjectKind::Material) return true;
  const EnteredBlock block(reader, r.error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;

  const int32_t object = AppendObject(scene, type, fullName, subclass, kind);
  if (named) r.names.emplace(std::move(fullName), object);
  return ReadContent(r, object) &&
         ReadProperties60(reader, scene, ObjectPropertyChain(scene, scene.objects[object]),
                          r.error);
}

// The object types of the open "Objects" block in reading order.
std::vector<std::string> ObjectTypes(const FbxReader& reader) {
  // Groups gather names ignoring case, so a type is compared the same way.
  std::vector<std::string> types(kLeadingTypes.begin(), kLeadingTypes.end());
  for (int group = 0; group < GroupCount(reader); ++group) {
    const std::string_view name = GroupName(reader, group);
    if (std::none_of(kLeadingTypes.begin(), kLeadingTypes.end(),
                     [&](std::string_view type) { return EqualsIgnoringCase(type, name); }) &&
        !MakesNoObject(name)) {
      types.emplace_back(name);
    }
  }
  return types;
}

bool ReadObjects(Version6Reader& r) {
  if (!FindRecord(r.reader, "Objects")) return true;
  const EnteredBlock block(r.reader, r.error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  if (!ReadGlobalSettings(r.reader, r.scene, ReadProperties60, r.error)) return false;
  r.scene.objectTypes = ObjectTypes(r.reader);
  return ReadObjectTable(r.reader, r.scene, /*modelsBringAnObject=*/true,
                         [&r](const std::string& type) { return ReadObjectRecord(r, type); });
}

// A skin is linked to the model that carries its mesh, not to the mesh: it deforms the mesh of
// that model, in link order.
void LinkSkinsToMeshes(Scene& scene) {
  for (const Connection& c : scene.connections) {
    const SceneObject& source = scene.objects[c.source];
    const SceneObject& destination = scene.objects[c.destination];
    if (c.kind != LinkKind::ObjectObject || source.kind != ObjectKind::Skin ||
        destination.kind != ObjectKind::Node) {
      continue;
    }
    const std::vector<int32_t>& attributes = scene.nodes[destination.index].attributes;
    const auto mesh = std::find_if(attributes.begin(), attributes.end(), [&](int32_t attribute) {
      return scene.objects[attribute].kind == ObjectKind::Mesh;
    });
    if (mesh != attributes.end()) {
      scene.meshes[scene.objects[*mesh].index].skins.push_back(source.index);
    }
  }
}

}  // namespace

bool ReadVersion6Scene(FbxReader& reader, Scene& scene, FbxError& error) {
  Version6Reader r{reader, scene, error, {}};
  r.names.emplace(kRootName, 0);
  if (!ReadObjects(r)) return false;
  // Pose entries name their nodes by full name.
  ResolvePoseNodes(scene, [&r](const PoseEntry& entry) {
    const auto found = r.names.find(entry.nodeName);
    return found == r.names.end() ? -1 : found->second;
  });
  if (!ReadConnections(reader, scene, &r.names, error)) return false;
  LinkSkinsToMeshes(scene);
  return ReadTakeChannels(reader, scene, r.names, kOldestVersion6KeyVersion, error);
}

}  // namespace fbxbake::detail
