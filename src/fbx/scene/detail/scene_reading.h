// Private to the scene reader: what its source files share while one file is read.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fbx/records/records.h"
#include "fbx/scene/detail/property_types.h"
#include "fbx/scene/geometry.h"
#include "fbx/scene/scene.h"

namespace fbxbake::detail {

// ---- Content of object records (geometry.cpp, deformers.cpp) ------------------------------------
//
// The scene reader finds an object record, enters its block and hands the reader to one of these;
// they read the content records (never "Properties70", which the scene reader owns) and leave the
// reader in the same block. Relations between objects (a mesh's skins, a skin's clusters, a
// cluster's bone, a pose entry's node) are the scene reader's. Every read tolerates bad input:
// absent records take their defaults, and nothing is allocated beyond what the file's own arrays
// hold. The only failure is a nested block that cannot be read (a corrupted file).

// Reads the content of a "Geometry" record of subclass "Mesh" from its entered block: "Vertices",
// "PolygonVertexIndex", "Edges", the normal and UV layer elements and the "Layer" records that
// place them. Other layer element kinds, subdivision settings and the legacy "Link" and "Shape"
// records are not kept. Fails only when a nested block is corrupted (the Corrupted refusal in
// `error`).
bool ReadMeshContent(FbxReader& reader, Mesh& mesh, FbxError& error);

// Reads "Vertices" and "PolygonVertexIndex" of the open block into the mesh's control points and
// polygons, as ReadMeshContent does (the first step of both mesh layouts).
void ReadPointsAndPolygons(FbxReader& reader, Mesh& mesh);

// Reads the content of a "Material" record from its entered block; `subclass` is the record's
// third value. An empty subclass takes the shading model from "ShadingModel" (default "Phong").
// Material colours (which the converter never reads) are left to the object properties.
bool ReadMaterialContent(FbxReader& reader, std::string_view subclass, Material& material,
                         FbxError& error);

// Reads the content of a "Deformer" record of subclass "Skin" from its entered block.
bool ReadSkinContent(FbxReader& reader, Skin& skin, FbxError& error);

// Reads the content of a "Deformer" record of subclass "Cluster" from its entered block.
bool ReadClusterContent(FbxReader& reader, Cluster& cluster, FbxError& error);

// Reads the content of a "Pose" record from its entered block; `subclass` is "BindPose" or
// "RestPose". Takes the first "NbPoseNodes" "PoseNode" records; entries naming node -1, and
// "PoseNode" records without a block, give no entry.
bool ReadPoseContent(FbxReader& reader, std::string_view subclass, Pose& pose, FbxError& error);

// ---- Object properties (object_properties.cpp) --------------------------------------------------

// Where a property of one object is looked for: its own set, then its class template, then its
// class defaults. Only `own` is ever changed.
struct PropertyChain {
  PropertySet* own = nullptr;
  const PropertySet* classTemplate = nullptr;
  const PropertySet* defaults = nullptr;
};

PropertyChain ObjectPropertyChain(Scene& scene, SceneObject& object);

// The class defaults that objects of `kind`, or a template of class `className`, start from.
ClassDefaults ClassDefaultsOfKind(ObjectKind kind);
ClassDefaults ClassDefaultsOfClass(std::string_view className);

// Fills Scene::classDefaults (interning their names).
void BuildClassDefaults(Scene& scene);

// The index of `name` among the scene's property names, adding it when new.
uint32_t InternPropertyName(PropertyNames& names, std::string_view name);

// The index of `name`, or -1 when no property of the scene was ever given that name.
int64_t FindPropertyName(const PropertyNames& names, std::string_view name);

const ObjectProperty* FindInChain(const PropertyChain& chain, uint32_t name);

// The property named `name` in `set`; nullptr when it has none.
const ObjectProperty* FindInSet(const PropertySet& set, uint32_t name);
ObjectProperty* FindInSet(PropertySet& set, uint32_t name);

// Appends a property named `name` to `set` (which must not have one yet).
ObjectProperty& AppendToSet(PropertySet& set, uint32_t name);

// The property `name` in the chain's own set, made there when it is missing: copied from the
// template or class defaults when they have it, else created with data type `typeName`.
ObjectProperty& OwnProperty(Scene& scene, const PropertyChain& chain, std::string_view name,
                            std::string_view typeName);

// Finds "Properties70" in the open block and applies its "P" records to the chain's own set.
// Fails only when a block cannot be read.
bool ReadProperties70(FbxReader& reader, Scene& scene, const PropertyChain& chain, FbxError& error);

// The same for the "Properties60" block of version-6 files, whose "Property" records carry no
// label: name, type, flags, then the value laid out as for "P" records.
bool ReadProperties60(FbxReader& reader, Scene& scene, const PropertyChain& chain, FbxError& error);

// ---- Objects (scene_reader.cpp) -----------------------------------------------------------------

// Gives object `objectIndex`, whose record's block is entered, the entry of its kind (a node, a
// mesh, a material, ...) and reads what that kind holds in the block. Fails only when a block
// cannot be read.
bool ReadObjectContent(FbxReader& reader, Scene& scene, int32_t objectIndex, FbxError& error);

// ---- Connections (scene_reader.cpp) ------------------------------------------------------------

// Full object names ("Model::pCube1") to object indices, as version-6 files name objects.
using ObjectNames = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;

// Finds the top-level "Connections" and makes its links: "C" records naming objects by identifier,
// or, with `names`, the "Connect" records of version-6 files naming them by full name. A link
// naming an object or property that does not exist is dropped; a node keeps its first parent and
// never becomes its own ancestor.
bool ReadConnections(FbxReader& reader, Scene& scene, const ObjectNames* names, FbxError& error);

// ---- Version-6 files (version6_objects.cpp, take_channels.cpp, channel_keys.cpp) -------------

// Reads the objects, links and take animation of a version-6 file, whose main section is open
// and whose take list has been read, into `scene`, which holds only its root node.
bool ReadVersion6Scene(FbxReader& reader, Scene& scene, FbxError& error);

// The channels under a take's (and, before version 6, a model's) "Transform" channel, and the
// node property each animates; each holds the components "X", "Y" and "Z".
struct TransformChannel {
  std::string_view name;
  std::string_view property;
};
inline constexpr std::array<TransformChannel, 3> kTransformChannels = {{
    {"T", "Lcl Translation"},
    {"R", "Lcl Rotation"},
    {"S", "Lcl Scaling"},
}};
inline constexpr std::array<std::string_view, 3> kComponents = {"X", "Y", "Z"};

// The oldest key version ("KeyVer") whose "Key" lists take the version-6 form, by object layer:
// the version-6 exporters wrote 4003 to 4005, and the 5.0 exporters 4002 in the same form.
inline constexpr int32_t kOldestVersion6KeyVersion = 4003;
inline constexpr int32_t kOldestLegacyKeyVersion = 4002;
inline constexpr int32_t kNewestKeyVersion = 4005;

// Gives each take of the file's "Takes" an animation stack of its name, in take order, with one
// layer holding a curve node per animated transform property of each model named in the take.
// Channels of key versions from `oldestKeyVersion` to kNewestKeyVersion give keys.
bool ReadTakeChannels(FbxReader& reader, Scene& scene, const ObjectNames& names,
                      int32_t oldestKeyVersion, FbxError& error);

// Reads the keys of a component channel from its entered block into `curve` ("KeyVer",
// "KeyCount", the "Key" list, "Pre-Extrapolation" and "Post-Extrapolation"; the channel's
// "Default" is the caller's). Each key form becomes the key attribute that version-7 files give
// it. A list that ends early, holds an unknown letter or disagrees with "KeyCount" keeps the keys
// read before that, and adds a warning about `channel` (the object the warning names) saying so;
// key versions outside `oldestKeyVersion` to kNewestKeyVersion give no keys. Fails only when a
// block cannot be read.
bool ReadChannelKeys(FbxReader& reader, int32_t oldestKeyVersion, AnimCurve& curve,
                     std::string_view channel, FbxError& error);

// ---- Files before version 6 (legacy/) -----------------------------------------------------------

// Reads the top-level models of a file of version 3000 to 5999, whose main section is open and
// whose take list has been read, into `scene`, which holds only its root node: each model a node
// with its node attribute or mesh, its materials and skin links, its transform, its parent, and
// the animation its takes hold. Fails with Corrupted when a block cannot be read or a model lists
// a child that no model of the file is named.
bool ReadLegacyScene(FbxReader& reader, Scene& scene, FbxError& error);

// Reads the mesh a legacy model's entered block holds ("Vertices", "PolygonVertexIndex",
// "Normals", "GeometryUVInfo") into `mesh`, with its normals and UVs placed in layer 0 as the
// version-6 layer elements they are. Normals are by control point or by polygon vertex as their
// count says (by the file's version where both counts agree); a count that fits neither gives no
// normals and a warning. Fails only when a nested block is corrupted.
bool ReadLegacyMeshContent(FbxReader& reader, Mesh& mesh, FbxError& error);

// ---- Takes (takes.cpp) --------------------------------------------------------------------------

// Builds the take list from the top-level "Takes" record of the open main section. `folder` is the
// folder of the FBX file for take files; empty means take files are never opened.
bool ReadTakeList(FbxReader& reader, const std::string& folder, Scene& scene, FbxError& error);

// The path of take file `fileName` inside `folder`, or empty when the name is absolute, names a
// parent folder, holds a part that would name something else on another system (a drive or
// stream colon, a device name such as NUL or COM1, a trailing dot or space, a wildcard), or is
// not a regular file there; links are not followed, neither on the way nor at the end.
std::string ResolveTakeFile(const std::string& folder, std::string_view fileName);

// Overrides each stack's description and spans with those of the take of the same name.
void ApplyTakesToStacks(Scene& scene);

// ---- Animation objects (animation_objects.cpp) --------------------------------------------------

// Reads the keys of an "AnimationCurve" record from its open block and normalises them.
bool ReadCurveContent(FbxReader& reader, AnimCurve& curve, FbxError& error);

// Reads the block of the record `name` ("Pre-Extrapolation" or "Post-Extrapolation") in the open
// block, when there is one, into `extrapolation`.
bool ReadExtrapolation(FbxReader& reader, std::string_view name, Extrapolation& extrapolation,
                       FbxError& error);

// Gives every curve node its channels: the children of its "d" compound.
void BuildCurveNodeChannels(Scene& scene);

// Resolves the object properties of stacks and layers into their plain fields.
void ResolveAnimationObjects(Scene& scene);

}  // namespace fbxbake::detail
