// The scene read from an FBX file of major version 3 to 7: every object of "Objects" with its
// object properties, the relations that "Connections" makes between them, the animation objects
// and the take list. The conversion asks its questions of this scene and of nothing else of the
// reader, and cannot tell which version a file had: a version-6 file's objects become the same
// objects (a "Mesh" model gives a node and its mesh, any other model a node and a node attribute
// of its type), and each of its takes becomes an animation stack of the take's name with one layer,
// whose curve nodes and curves hold the take's channels. A file before version 6 gives the scene
// of its version-6 twin: each top-level model a node as a version-6 model does, its materials and
// its skin links ("Link") the materials, skin and clusters of that node's mesh, its parent list
// ("Children") the node links, and its takes the stacks.
//
// Everything is owned by `Scene` in plain vectors; objects refer to each other by index, never by
// pointer. `Scene::objects` lists every object in reading order (object 0 is the root node); each
// kind with content of its own (nodes, meshes, materials, skins, clusters, poses, stacks, layers,
// curve nodes, curves) also has a vector of its own, and the object's `index` points into it.
//
// Loading never crashes, hangs or allocates without bound on bad input: what cannot be used is
// dropped or takes its default, and only the container's own refusals (and an empty "Documents",
// or a legacy parent list naming no model) fail the load.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fbx/scene/anim_curve.h"
#include "fbx/scene/geometry.h"
#include "fbx/records/fbx_types.h"
#include "fbx/scene/scene_types.h"

namespace fbxbake::detail {

class Worker;  // pipeline/pipeline.h: the run's second thread

// ---- Object properties --------------------------------------------------------------------------

// What only some properties carry.
struct PropertyExtras {
  std::array<double, 16> matrix{};     // Double16 values
  std::vector<uint8_t> blob;           // Blob values
  double minimum = 0, maximum = 0;     // user-defined numbers
  std::vector<std::string> enumItems;  // user-defined enumerations
};

// One named, typed, flagged attribute of an object. The value sits in the field its layout uses:
// `numbers` for singles and doubles (up to four; sixteen in `extras->matrix`) and a Distance's
// amount, `integer` for integers, booleans, enumerations and times, `text` for texts, a
// Distance's unit and a DateTime.
struct ObjectProperty {
  uint32_t name = 0;  // into Scene::propertyNames; a compound's child is named "compound|child"
  int16_t type = 0;   // into the reader's table of data types (detail/property_types.h)
  uint32_t flags = 0;  // the reader's flag bits (detail/property_types.h)
  std::array<double, 4> numbers{};
  int64_t integer = 0;
  std::string text;
  std::unique_ptr<PropertyExtras> extras;
};

// An object's properties in the order they were made. A large set also keeps an index by name, so
// that no lookup walks a long list.
struct PropertySet {
  std::vector<ObjectProperty> items;
  std::unordered_map<uint32_t, uint32_t> byName;  // name to position in `items`, once it is large
};

// Transparent hashing so that names can be looked up by string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Every property name of the scene, each stored once; properties hold its index.
struct PropertyNames {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> ids;
};

// A class template from "Definitions": the values every object of the class starts from.
struct PropertyTemplate {
  std::string className;  // "FbxNode", "FbxAnimCurveNode", ...
  PropertySet properties;
};

// ---- Objects ------------------------------------------------------------------------------------

enum class ObjectKind : uint8_t {
  Node,           // "Model"
  NodeAttribute,  // "NodeAttribute": skeleton, null, camera, light, ...
  Mesh,           // "Geometry" of subclass "Mesh"
  OtherGeometry,  // "Geometry" of other subclasses (curves, surfaces, shapes)
  Material,
  Skin,
  Cluster,
  OtherDeformer,  // blend shapes, vertex caches
  Pose,
  AnimStack,
  AnimLayer,
  AnimCurveNode,
  AnimCurve,
  Implementation,
  Other,  // textures, videos, binding tables and everything else, read for their properties only
};

struct SceneObject {
  int64_t id = 0;        // version-7 files only; version-6 objects go by their full names
  std::string name;      // the raw name after its first "::"
  // The object as a message names it: its raw name as written ("Geometry::Body"), as the reader's
  // warnings about its records name it. A version-6 mesh, written inside its model, goes by the
  // model's ("Model::Body").
  std::string label;
  std::string type;      // the record name under "Objects": "Model", "Geometry", ...
  std::string subclass;  // the record's third value: "Mesh", "LimbNode", "Skin", ...
  ObjectKind kind = ObjectKind::Other;
  int32_t index = -1;          // into the vector of its kind; -1 for kinds without one
  int32_t classTemplate = -1;  // into Scene::templates; -1 when its class has none
  PropertySet properties;      // its own, set by its "P" records
};

// ---- Nodes --------------------------------------------------------------------------------------

struct Node {
  int32_t object = -1;
  int32_t parent = -1;              // node index; -1 for the root and for nodes linked to none
  std::vector<int32_t> children;    // node indices, in link order
  std::vector<int32_t> materials;   // material indices in "C" record order; repeats are kept
  std::vector<int32_t> attributes;  // object indices of its node attributes and geometry
  int32_t modelVersion = 100;
  NodeTransform transform;
};

// ---- Geometry, materials, deformers, poses ------------------------------------------------------

struct SceneMesh {
  int32_t object = -1;
  Mesh mesh;
  int32_t node = -1;           // the first node the mesh is linked to; -1 when none
  std::vector<int32_t> skins;  // skin indices, in record order
  // Set by a conversion that lays the scene out, never by the reader: the points and normals
  // already carried into scene space (the node's geometric offset with them), and the one skin
  // made of the mesh's own node.
  bool placed = false;
  bool rigid = false;
};

struct SceneMaterial {
  int32_t object = -1;
  Material material;
  std::vector<int32_t> implementations;  // object indices of the implementations linked to it
};

struct SceneSkin {
  int32_t object = -1;
  Skin skin;
  std::vector<int32_t> clusters;  // cluster indices, in record order
};

struct SceneCluster {
  int32_t object = -1;
  Cluster cluster;
  int32_t link = -1;  // node index of the bone; -1 when none is linked
};

struct ScenePose {
  int32_t object = -1;
  Pose pose;                   // entries naming no node are dropped
  std::vector<int32_t> nodes;  // node index of each entry
};

// ---- Animation ----------------------------------------------------------------------------------

struct AnimStack {
  int32_t object = -1;
  std::vector<int32_t> layers;  // layer indices, in the order of their "C" records
  std::string description;
  int64_t localStart = 0, localStop = 0;
  int64_t referenceStart = 0, referenceStop = 0;
};

struct AnimLayer {
  int32_t object = -1;
  std::vector<int32_t> curveNodes;  // curve node indices, in record order
  double weight = 100;
  bool mute = false, solo = false, lock = false;
  int32_t blendMode = 0;
  int32_t rotationAccumulationMode = 0;
  int32_t scaleAccumulationMode = 0;
};

// One channel of a curve node ("d|X", "d|Y", "d|Z", "d|Visibility", ...).
struct CurveChannel {
  std::string name;    // the full property name, "d|X"
  double value = 0;    // what the channel holds where no curve drives it
  int32_t curve = -1;  // curve index; -1 when no curve is linked
};

struct AnimCurveNode {
  int32_t object = -1;
  int32_t target = -1;         // object index of what it animates; -1 when nothing
  std::string targetProperty;  // "Lcl Translation", "Lcl Rotation", ...
  std::vector<CurveChannel> channels;
};

struct SceneCurve {
  int32_t object = -1;
  AnimCurve curve;  // normalised: one value and one valid attribute index per key
};

// One take of the take list, as the importer hands it out.
struct TakeInfo {
  std::string name;
  std::string importName;
  std::string description;
  bool selected = true;
  int64_t localStart = 0, localStop = 0;
  int64_t referenceStart = 0, referenceStop = 0;
  int64_t importOffset = 0;
  int32_t importOffsetKind = 1;
};

// ---- The scene ----------------------------------------------------------------------------------

enum class LinkKind : uint8_t { ObjectObject, PropertyObject, ObjectProperty, PropertyProperty };

// One link made by a "C" record. Object indices; property names as Scene::propertyNames indices,
// -1 where the link names no property.
struct Connection {
  LinkKind kind = LinkKind::ObjectObject;
  int32_t source = -1;
  int32_t destination = -1;
  int32_t sourceProperty = -1;
  int32_t destinationProperty = -1;
};

struct SceneDocument {
  int64_t id = 0;
  std::string name;
  std::string className;
  int64_t rootNode = -1;
  PropertySet properties;  // the scene's carry "ActiveAnimStackName"
};

// The property sets that a class gives before any template: nodes, stacks, layers, curve nodes
// and documents have some; other classes none.
enum class ClassDefaults : uint8_t { None, Node, AnimStack, AnimLayer, AnimCurveNode, Document };
inline constexpr int kClassDefaultsCount = 6;

struct Scene {
  std::string path;  // as given to the load
  FbxContainer container = FbxContainer::Binary;
  uint32_t fileVersion = 0;
  // The arrays the file contradicts itself about, each read as empty (FbxReader::warnings).
  std::vector<FbxWarning> warnings;

  // The take list, built before the scene is read, and the current take's name.
  std::vector<TakeInfo> takes;
  std::string currentTakeName;

  std::vector<SceneDocument> documents;  // the first is the scene itself
  PropertySet globalSettings;
  PropertyNames propertyNames;
  std::array<PropertySet, kClassDefaultsCount> classDefaults;
  std::vector<PropertyTemplate> templates;
  std::vector<std::string> objectTypes;  // the object types read, in reading order

  std::vector<SceneObject> objects;  // reading order; objects[0] is the root node
  std::vector<Node> nodes;           // nodes[0] is the root node
  std::vector<SceneMesh> meshes;
  std::vector<SceneMaterial> materials;
  std::vector<SceneSkin> skins;
  std::vector<SceneCluster> clusters;
  std::vector<ScenePose> poses;
  std::vector<AnimStack> stacks;
  std::vector<AnimLayer> layers;
  std::vector<AnimCurveNode> curveNodes;
  std::vector<SceneCurve> curves;
  std::vector<Connection> connections;  // every link made, in "C" (or "Connect") record order
  std::unordered_map<int64_t, int32_t> objectIds;  // identifier to object; the first one kept
};

// ---- Loading ------------------------------------------------------------------------------------

// Reads the FBX file at `path` into `scene` (replacing what it held). Fails with the container's
// status and message when the file cannot be opened or a block cannot be read, with
// UnsupportedVersion for files of major version below 3 ("FBX file version 2.0.1 is not
// supported"), and with Corrupted, "File is corrupted (or invalid)", when the "Documents" of a
// version-7 file counts no document or a model of a file before version 6 lists a child that no
// model is named (the message says which). Take files named by a take's "FileName" are looked for
// beside the file, and only there; each is read once however many takes name it, and the file
// itself never. `memoryLimit` bounds the file and its arrays as OpenFbxFile says. With `worker`
// (the run's second thread, idle until the call returns) a mesh's large arrays are read on it
// while the rest of the mesh is read here (ArraysReadAhead); the scene is the same.
bool LoadFbxScene(const std::string& path, Scene& scene, FbxError& error,
                  uint64_t memoryLimit = kNoMemoryLimit, Worker* worker = nullptr);

// The same over bytes in memory (which need not outlive the call); `name` stands in for the path.
// Take files are never opened.
bool LoadFbxSceneBytes(std::span<const uint8_t> bytes, const std::string& name, Scene& scene,
                       FbxError& error, uint64_t memoryLimit = kNoMemoryLimit,
                       Worker* worker = nullptr);

// ---- Queries ------------------------------------------------------------------------------------

// The text of a property's name.
std::string_view PropertyName(const Scene& scene, const ObjectProperty& property);

// The object property `name` of object `object` by precedence: its own "P" record, else its class
// template, else its class default. nullptr when none of them has it (or `object` is out of
// range). Children of compounds are named "compound|child".
const ObjectProperty* FindObjectProperty(const Scene& scene, int32_t object, std::string_view name);

// Component `i` of a property's value as a double: numbers for single and double layouts, the
// integer for integer, boolean, enumeration and time layouts (component 0 only); 0 otherwise.
double PropertyNumber(const ObjectProperty& property, int i = 0);

// A property's value as an integer: integer layouts as stored, numbers truncated toward zero
// (0 when not finite or out of range).
int64_t PropertyInteger(const ObjectProperty& property);

// Convenience over FindObjectProperty: `fallback` when the property does not exist.
double ObjectNumber(const Scene& scene, int32_t object, std::string_view name, double fallback);
int64_t ObjectInteger(const Scene& scene, int32_t object, std::string_view name, int64_t fallback);
std::string_view ObjectText(const Scene& scene, int32_t object, std::string_view name);

// An object's name; empty for an index out of range. NodeName is the name of a node's object.
std::string_view ObjectName(const Scene& scene, int32_t object);
std::string_view NodeName(const Scene& scene, int32_t node);

// The node attribute at the node's "DefaultAttributeIndex" among the attributes linked to it (the
// first one when the index is -1); -1 when there is none. An object index.
int32_t DefaultAttribute(const Scene& scene, int32_t node);

// Whether the node's default attribute is a skeleton ("Root", "Limb", "LimbNode", "Effector").
bool IsSkeletonNode(const Scene& scene, int32_t node);

// Whether an implementation linked to the material has "ShaderLanguage" "CGFX".
bool MaterialHasCgfxImplementation(const Scene& scene, int32_t material);

// Take `index` of the take list; nullptr outside it.
const TakeInfo* TakeAt(const Scene& scene, int index);

// The stack that drives evaluation: the one named like take 0; else the one the document's
// "ActiveAnimStackName" names; else the first stack read. -1 when the scene has no stack.
int32_t EvaluationStack(const Scene& scene);

// The same for take `take` of the take list: the stack named like it, else as above (a take
// outside the list is no take, as for a scene without takes).
int32_t EvaluationStack(const Scene& scene, int take);

// The property `name` of the scene's global settings ("UnitScaleFactor", "UpAxis"); nullptr when
// the file does not set it.
const ObjectProperty* FindGlobalSetting(const Scene& scene, std::string_view name);

// The object index that identifier `id` names (0 names the root node); -1 when none does.
int32_t FindObjectById(const Scene& scene, int64_t id);

}  // namespace fbxbake::detail
