// Scenes of several takes.
#include "support/take_scenes.h"

namespace fbxbake::detail::testing {
namespace {

// Builds the same scene, a triangle skinned to one bone, in two file layouts and animates that
// bone once per take. Mesh, skin and material are added once, before the loop, so every take
// shares them and adds only its own animation. Both builders use the same triangle and cluster
// constants, so a change there reaches both layouts.
constexpr int64_t kLinearKey = 0x4;

// ~2 is -3: FBX marks a polygon's last corner by storing the complement of its index, so the
// corners are 0, 1, 2.
const MeshSpec kTriangle = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0},
                            .polygons = {0, 1, ~2},
                            .normals = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                            .uvs = {0, 0, 1, 0, 0, 1},
                            .uvIndex = {0, 1, 2}};

const ClusterSpec kWholeTriangle = {.indices = {0, 1, 2}, .weights = {1, 1, 1}};

// std::to_string writes six decimals for a double: time 0 and value 90 give "0,90.000000,L".
std::string KeyText(int64_t time, double value) {
  return std::to_string(time) + "," + std::to_string(value) + ",L";
}

}  // namespace

SceneBuilder TakesScene(std::span<const TakeMotion> takes) {
  SceneBuilder b;
  const int64_t bone = AddNode(b, "bone", "LimbNode");
  const int64_t node = AddNode(b, "body", "Mesh");
  AddCluster(b, AddSkin(b, AddMesh(b, node, kTriangle)), bone, kWholeTriangle);
  AddImplementation(b, AddMaterial(b, "shaded", node), "CGFX");
  for (const TakeMotion& take : takes) {
    const int64_t stack = AddStack(b, take.name, take.start, take.stop);
    const int64_t curves = AddCurveNode(b, AddLayer(b, stack), bone, "Lcl Rotation");
    AddCurve(b, curves, "d|Z",
             {.times = {take.start, take.stop}, .values = {0, take.turn}, .flags = {kLinearKey}});
    AddTake(b, take.name, take.start, take.stop);
  }
  return b;
}

SceneBuilder6 TakesScene6(std::span<const TakeMotion> takes) {
  SceneBuilder6 b;
  const std::string bone = AddNode(b, "bone", "LimbNode");
  const std::string body = AddNode(b, "body", "Mesh");
  AddMesh(b, body, kTriangle);
  AddCluster(b, AddSkin(b, body), bone, kWholeTriangle);
  AddImplementation(b, AddMaterial(b, "shaded", body), "CGFX");
  for (const TakeMotion& take : takes) {
    // The take comes first here, unlike in TakesScene, because AddChannel needs its index.
    const size_t index = AddTake(b, take.name, take.start, take.stop);
    AddChannel(b, index, bone, "R", "Z",
               {.keys = {KeyText(take.start, 0), KeyText(take.stop, take.turn)}});
  }
  return b;
}

}  // namespace fbxbake::detail::testing
