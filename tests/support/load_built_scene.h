// Loads a scene made by the scene builder through the reader, from either container.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fbx/scene.h"
#include "support/scene_builder.h"

namespace fbxbake::testing {

inline Scene LoadBuiltScene(const SceneBuilder& b, bool ascii) {
  Scene scene;
  FbxError error;
  bool loaded = false;
  if (ascii) {
    const std::string text = WriteAsciiScene(b);
    loaded = LoadFbxSceneBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                               "scene.fbx", scene, error);
  } else {
    loaded = LoadFbxSceneBytes(WriteBinaryScene(b), "scene.fbx", scene, error);
  }
  EXPECT_TRUE(loaded) << error.message;
  return scene;
}

inline Scene LoadBuiltScene(const SceneBuilder6& b, bool ascii) {
  Scene scene;
  FbxError error;
  bool loaded = false;
  if (ascii) {
    const std::string text = WriteAsciiScene(b);
    loaded = LoadFbxSceneBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                               "scene.fbx", scene, error);
  } else {
    loaded = LoadFbxSceneBytes(WriteBinaryScene(b), "scene.fbx", scene, error);
  }
  EXPECT_TRUE(loaded) << error.message;
  return scene;
}

}  // namespace fbxbake::testing
