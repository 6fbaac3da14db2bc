// Loads a scene made by the scene builder (SceneBuilder, or SceneBuilder6 for version-6 files)
// through the reader, from either container.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fbx/scene/scene.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::testing {

template <class Builder>
Scene LoadBuiltScene(const Builder& b, bool ascii) {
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

}  // namespace fbxbake::detail::testing
