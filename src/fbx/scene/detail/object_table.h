// Private to the scene reader: the object-table step that the version-6 and version-7 readers
// share. They differ only in how a file names its objects (by identifier, or by full name), which
// each passes in.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "fbx/records/records.h"
#include "fbx/scene/detail/scene_reading.h"
#include "fbx/scene/scene.h"

namespace fbxbake::detail {

// How a file's object properties are written: "Properties70" or, in version-6 files,
// "Properties60" (ReadProperties70, ReadProperties60).
using PropertiesReader = bool (*)(FbxReader& reader, Scene& scene, const PropertyChain& chain,
                                  FbxError& error);

// Reads the "GlobalSettings" record of the open block, when there is one, into the scene's global
// settings. Fails only when a block cannot be read.
bool ReadGlobalSettings(FbxReader& reader, Scene& scene, PropertiesReader readProperties,
                        FbxError& error);

// Reads the object records of the open "Objects" block, type by type in the order of
// Scene::objectTypes and record by record in file order within a type: each is positioned on and
// handed to `readRecord(type)`, which fails only when a block cannot be read. Room for every
// record is made up front (nodes and meshes are large, and moving them as the vectors grow would
// cost more than reading them), with one more object per model when `modelsBringAnObject` (a
// version-6 model brings its mesh or attribute).
template <class ReadRecord>
bool ReadObjectTable(FbxReader& reader, Scene& scene, bool modelsBringAnObject,
                     ReadRecord readRecord) {
  const auto models = static_cast<size_t>(RecordCount(reader, "Model"));
  size_t total = scene.objects.size() + (modelsBringAnObject ? models : 0);
  for (const std::string& type : scene.objectTypes) total += RecordCount(reader, type);
  scene.objects.reserve(total);
  scene.nodes.reserve(scene.nodes.size() + models);
  // At most one mesh per geometry record, or per model when models bring their meshes.
  const auto geometries = static_cast<size_t>(RecordCount(reader, "Geometry"));
  scene.meshes.reserve(scene.meshes.size() + (modelsBringAnObject ? models : geometries));
  for (const std::string& type : scene.objectTypes) {
    const int count = RecordCount(reader, type);
    for (int i = 0; i < count; ++i) {
      FindRecordAt(reader, type, i);
      if (!readRecord(type)) return false;
    }
  }
  return true;
}

// Gives every pose entry its node: `objectOf(entry)` is the object the entry names (by identifier
// or by full name), -1 for none; an entry that names no node is dropped.
template <class ObjectOf>
void ResolvePoseNodes(Scene& scene, ObjectOf objectOf) {
  for (ScenePose& pose : scene.poses) {
    std::vector<PoseEntry> kept;
    for (PoseEntry& entry : pose.pose.entries) {
      const int32_t object = objectOf(entry);
      if (object < 0 || scene.objects[object].kind != ObjectKind::Node) continue;
      pose.nodes.push_back(scene.objects[object].index);
      kept.push_back(std::move(entry));
    }
    pose.pose.entries = std::move(kept);
  }
}

}  // namespace fbxbake::detail
