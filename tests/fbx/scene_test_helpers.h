// Loading scenes built by the scene builder, in either container.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "fbx/scene/scene.h"
#include "support/containers.h"
#include "support/load_built_scene.h"
#include "support/scene_builder.h"

namespace fbxbake::testing {

inline bool LoadRecords(const std::vector<FbxRecord>& records, bool ascii, Scene& scene,
                        FbxError& error, uint32_t version = 7400) {
  if (ascii) {
    AsciiWriteOptions options;
    options.version = version;
    std::string text = WriteAsciiFbx(records, options);
    return LoadFbxSceneBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                             "scene.fbx", scene, error);
  }
  BinaryWriteOptions options;
  options.version = version;
  std::vector<uint8_t> bytes = WriteBinaryFbx(records, options);
  return LoadFbxSceneBytes(bytes, "scene.fbx", scene, error);
}

// Loads the records, expecting success.
inline Scene LoadOk(const std::vector<FbxRecord>& records, bool ascii) {
  Scene scene;
  FbxError error;
  EXPECT_TRUE(LoadRecords(records, ascii, scene, error)) << error.message;
  return scene;
}

// Scene tests run once per container.
class SceneTest : public ContainerTest {
 protected:
  Scene Load(const SceneBuilder& b) const { return LoadBuiltScene(b, Ascii()); }
};

// The object index of the first object named `name` (of `kind`, when given); -1 when none.
inline int32_t ObjectNamed(const Scene& scene, std::string_view name,
                           std::optional<ObjectKind> kind = std::nullopt) {
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    if (scene.objects[i].name == name && (!kind || scene.objects[i].kind == *kind)) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The node index of the node named `name`; -1 when none.
inline int32_t NodeNamed(const Scene& scene, std::string_view name) {
  int32_t object = ObjectNamed(scene, name, ObjectKind::Node);
  return object < 0 ? -1 : scene.objects[object].index;
}

// The kind index (mesh index, material index, ...) of the first object named `name`.
inline int32_t IndexOf(const Scene& scene, std::string_view name) {
  int32_t object = ObjectNamed(scene, name);
  return object < 0 ? -1 : scene.objects[object].index;
}

// The top-level record named `name`.
inline FbxRecord& TopRecord(std::vector<FbxRecord>& records, std::string_view name) {
  for (FbxRecord& record : records) {
    if (record.name == name) return record;
  }
  ADD_FAILURE() << "no record " << name;
  return records.front();
}

}  // namespace fbxbake::testing
