// Files before version 6 animate as their version-6 twins do: a skinned, animated scene written in
// the 5.0 layout (transforms in the models' own channels, take blocks for the animated models
// only, key version 4002) and in the 5.8 layout (transforms only in the takes, a block for every
// model) bakes to the bone matrices and node transforms of the same scene as a version-6 file.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "fbx/scene/scene.h"
#include "support/containers.h"
#include "support/load_built_scene.h"
#include "support/scene_builder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

// An empty `parent` marks the root; the others name a model in the same table.
struct TwinModel {
  std::string name, type, parent;
  LegacyTransform transform;
};

// The hip keeps its static 15 degrees about z while only its x rotation is keyed, so the unkeyed
// channels matter too.
const std::vector<TwinModel> kModels = {
    {"Fbx_Root", "Null", "", {.rotation = {-90, 0, 0}}},
    {"body", "Mesh", "Fbx_Root", {}},
    {"hip", "LimbNode", "Fbx_Root", {.translation = {0, 1, 0}, .rotation = {0, 0, 15}}},
    {"knee", "LimbNode", "hip", {.translation = {0, 2, 0}, .scaling = {1, 2, 1}}},
};

// The keyed components: model, "T", "R" or "S", the axis and the keys as the files write them.
struct TwinKeys {
  std::string model, transform;
  size_t axis;
  std::vector<std::string> keys;
};

// One second is 46186158000 ticks, so the hip's keys lie at 0, 0.5, 0.75 and 1 s and the knee's at
// 0, 2/3 and 1 s. A key has from three to nine fields, depending on its letters.
const std::vector<TwinKeys> kKeys = {
    {"hip",
     "R",
     0,
     {"0,0,U,s,0,-0,l,0.3332333", "23093079000,40,U,s,10,-5,a,0.3,0.6",
      "34639618500,25,U,s,-5,0,r,0.7", "46186158000,-15,U,s,0,0,n"}},
    {"knee", "T", 1, {"0,2,L", "30790772000,3,C,s", "46186158000,2.5,U,a,n"}},
};

// The order matches the index that Values takes and the property names in Version6Twin.
const std::array<std::string, 3> kTransforms = {"T", "R", "S"};

// Returns a reference into `t`, so the result must not outlive it.
const std::array<double, 3>& Values(const LegacyTransform& t, size_t transform) {
  return transform == 0 ? t.translation : transform == 1 ? t.rotation : t.scaling;
}

bool Animated(const std::string& model) {
  for (const TwinKeys& k : kKeys) {
    if (k.model == model) return true;
  }
  return false;
}

// The nine component channels of `model` in a take: the keyed ones with their keys, the others
// holding the model's transform.
template <class AddChannelTo>
void AddModelChannels(const TwinModel& model, int32_t keyVersion, AddChannelTo addChannel) {
  for (size_t t = 0; t < 3; ++t) {
    for (size_t axis = 0; axis < 3; ++axis) {
      // The default is set for keyed channels as well; keys, where there are any, are added to it.
      ChannelSpec spec{.defaultValue = Values(model.transform, t)[axis], .keyVersion = keyVersion};
      for (const TwinKeys& k : kKeys) {
        if (k.model == model.name && k.transform == kTransforms[t] && k.axis == axis) {
          spec.keys = k.keys;
        }
      }
      addChannel(kTransforms[t], std::string(1, "XYZ"[axis]), spec);
    }
  }
}

MeshSpec Quad() {
  MeshSpec spec;
  spec.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // A complemented index closes a polygon, which makes two triangles: 0, 1, 2 and 0, 2, 3.
  spec.polygons = {0, 1, ~2, 0, 2, ~3};
  // One normal for each of the six polygon corners, not for each of the four vertices.
  for (int i = 0; i < 6; ++i) spec.normals.insert(spec.normals.end(), {0, 0, 1});
  return spec;
}

std::vector<std::pair<std::string, ClusterSpec>> Clusters() {
  // Vertex 2 is shared half and half with the knee, so the weights of every vertex sum to 1.
  ClusterSpec hip{.indices = {0, 1, 2}, .weights = {1, 1, 0.5}};
  // Element 13 is the y translation: 1 for the hip, and 1 + 2 = 3 for the knee, the sums of their
  // local offsets.
  hip.transformLink[13] = 1;
  ClusterSpec knee{.indices = {2, 3}, .weights = {0.5, 1}};
  knee.transformLink[13] = 3;
  knee.transform[14] = -1;
  return {{"hip", hip}, {"knee", knee}};
}

// The scene as a version-6 file; its take holds the blocks that the legacy file of `version`
// holds.
SceneBuilder6 Version6Twin(uint32_t version) {
  // Nodes go in first, since the mesh, skin, clusters and channels refer to them by name.
  SceneBuilder6 b;
  for (const TwinModel& m : kModels) {
    std::vector<FbxRecord> properties;
    const std::array<std::string, 3> names = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    for (size_t t = 0; t < 3; ++t) {
      const std::array<double, 3>& v = Values(m.transform, t);
      properties.push_back(Property60Numbers(names[t], {v[0], v[1], v[2]}));
    }
    AddNode(b, m.name, m.type, properties,
            m.parent.empty() ? "Model::Scene" : "Model::" + m.parent);
  }
  AddMesh(b, "Model::body", Quad());
  const std::string skin = AddSkin(b, "Model::body");
  for (const auto& [bone, cluster] : Clusters()) AddCluster(b, skin, "Model::" + bone, cluster);
  const size_t take = AddTake(b, "Take 001", 0, kSecond);
  for (const TwinModel& m : kModels) {
    // Below 5800 only the hip and the knee get blocks. The same test stands in LegacyFile; if the
    // two differed, the scenes would not hold the same channels.
    if (version < 5800 && !Animated(m.name)) continue;
    AddModelChannels(m, 4005, [&](const std::string& t, const std::string& c, ChannelSpec spec) {
      AddChannel(b, take, "Model::" + m.name, t, c, spec);
    });
  }
  return b;
}

// Builds the same scene from the same tables, in two passes over the models: AddModel returns the
// name each one has in the file, and the later calls use those names.
LegacyBuilder LegacyFile(uint32_t version) {
  LegacyBuilder b{.version = version};
  std::vector<std::string> names;
  for (const TwinModel& m : kModels) {
    // From 5800 on the model is added without its transform, so values such as the root's -90
    // degrees reach the file only through the default values of its take channels.
    names.push_back(version < 5800 ? AddModel(b, m.name, m.type, m.transform)
                                   : AddModel(b, m.name, m.type));
  }
  // Maps a table name to its name in the file; `names` runs parallel to kModels, so it must be
  // filled in the same order.
  const auto written = [&](const std::string& name) {
    for (size_t i = 0; i < kModels.size(); ++i) {
      if (kModels[i].name == name) return names[i];
    }
    return std::string();
  };
  // Child lists need the children's written names, so they wait until all models have been added.
  for (const TwinModel& parent : kModels) {
    std::vector<std::string> children;
    for (const TwinModel& m : kModels) {
      if (m.parent == parent.name) children.push_back(written(m.name));
    }
    if (!children.empty()) AddChildren(b, written(parent.name), children);
  }
  const MeshSpec quad = Quad();
  AddMesh(b, written("body"),
          {.vertices = quad.vertices, .polygons = quad.polygons, .normals = quad.normals});
  for (const auto& [bone, cluster] : Clusters())
    AddLink(b, written("body"), written(bone), cluster);
  const size_t take = AddTake(b, "Take 001", 0, kSecond);
  for (const TwinModel& m : kModels) {
    if (version < 5800 && !Animated(m.name)) continue;
    // The key strings are the same as the twin's; for the 5.0 layout the key version passed with
    // them differs.
    AddModelChannels(m, version < 5800 ? 4002 : 4005,
                     [&](const std::string& t, const std::string& c, ChannelSpec spec) {
                       AddChannel(b, take, written(m.name), t, c, spec);
                     });
  }
  return b;
}

// Looks nodes up by name, so the comparison does not depend on both scenes numbering them alike.
// Gives -1 if there is none.
int32_t NodeOf(const Scene& scene, const std::string& name) {
  for (int32_t i = 0; i < static_cast<int32_t>(scene.nodes.size()); ++i) {
    if (NodeName(scene, i) == name) return i;
  }
  return -1;
}

class LegacyAnimation : public ContainerTest {};

TEST_P(LegacyAnimation, ASkinnedSceneBakesAsItsVersion6Twin) {
  // One version on each side of the 5800 limit that both builders test.
  for (const uint32_t version : {5000u, 5800u}) {
    SCOPED_TRACE(version);
    const Scene legacy = LoadBuiltScene(LegacyFile(version), Ascii());
    const Scene twin = LoadBuiltScene(Version6Twin(version), Ascii());
    ASSERT_EQ(legacy.meshes.size(), 1u);
    ASSERT_EQ(legacy.curves.size(), twin.curves.size());
    const SceneAnimation legacyAnimation = BindSceneAnimation(legacy);
    const SceneAnimation twinAnimation = BindSceneAnimation(twin);
    // Each scene has its own frame state, reused from frame to frame; BeginFrame sets it to the
    // new time before anything is computed from it.
    FrameTransforms legacyFrame, twinFrame;
    // Negative frames fall before the first key at time 0, so the values held there are compared
    // too.
    for (int64_t frame = -10; frame <= 70; ++frame) {
      SCOPED_TRACE(frame);
      BeginFrame(legacyFrame, legacy, frame * kFrameDuration);
      BeginFrame(twinFrame, twin, frame * kFrameDuration);
      std::vector<BoneMatrix> legacyBones, twinBones;
      ComputeBoneMatrices(legacy, legacyAnimation, legacyFrame, 0, legacyBones);
      ComputeBoneMatrices(twin, twinAnimation, twinFrame, 0, twinBones);
      // Without this, two empty lists would compare equal and the next check would pass with no
      // bones.
      ASSERT_EQ(legacyBones.size(), 2u);
      // Compared with ==, without a tolerance: both scenes must lead to the same numbers in the
      // same bone order. A failed ASSERT ends the test at the first differing frame.
      ASSERT_EQ(legacyBones, twinBones);
      for (const TwinModel& m : kModels) {
        // Covers all four nodes, including the root and the mesh, which are not bones.
        ASSERT_EQ(GlobalTransformAt(legacy, legacyAnimation, legacyFrame, NodeOf(legacy, m.name)),
                  GlobalTransformAt(twin, twinAnimation, twinFrame, NodeOf(twin, m.name)))
            << m.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, LegacyAnimation, kBothContainers, ContainerName);

}  // namespace
}  // namespace fbxbake::detail::testing
