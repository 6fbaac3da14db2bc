// make_scene_seeds DIR: writes fuzz_scene's seed files into DIR: one small skinned, animated scene
// with a material, a pose and a take, in both containers.
#include <filesystem>
#include <string>

#include "support/scene_builder.h"

namespace {

using namespace fbxbake::testing;

SceneBuilder SeedScene() {
  constexpr int64_t kSecond = 46186158000;
  SceneBuilder b;
  b.templates.push_back({"Model", "FbxNode", {P("InheritType", "enum", "", "", {I32(1)})}});
  int64_t hip = AddNode(b, "hip", "LimbNode", {PNumbers("Lcl Translation", {0, 1, 0})});
  int64_t knee = AddNode(b, "knee", "LimbNode", {PNumbers("Lcl Rotation", {0, 0, 45})}, hip);
  int64_t body = AddNode(b, "body", "Mesh");
  MeshSpec spec;
  spec.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  spec.polygons = {0, 1, 2, ~3};
  spec.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  spec.normalMapping = "ByVertice";
  spec.uvs = {0, 0, 1, 1};
  spec.uvIndex = {0, 1, 1, 0};
  int64_t mesh = AddMesh(b, body, spec);
  AddImplementation(b, AddMaterial(b, "skin", body), "CGFX");
  int64_t skin = AddSkin(b, mesh);
  AddCluster(b, skin, hip, {.indices = {0, 1}, .weights = {1, 0.5}});
  AddCluster(b, skin, knee, {.indices = {1, 2, 3}, .weights = {0.5, 1, 1}});
  AddObject(
      b, "Pose", "Pose", "bind", "BindPose",
      {Rec("NbPoseNodes", {I32(1)}),
       Rec("PoseNode", {},
           {Rec("Node", {I64(hip)}), Rec("Matrix", {F64Array(std::vector<double>(16, 0))})})});
  int64_t stack = AddStack(b, "Take 001", 0, kSecond);
  int64_t layer = AddLayer(b, stack);
  int64_t rotation = AddCurveNode(b, layer, knee, "Lcl Rotation", {0, 0, 45});
  CurveSpec curve;
  curve.times = {0, kSecond / 2, kSecond};
  curve.values = {0, 30, 45};
  curve.flags = {0x4, 0x108};
  curve.data = {0, 0, 0, 0, 0, 0, 0, 0};
  curve.refCounts = {1, 2};
  AddCurve(b, rotation, "d|Z", curve);
  AddTake(b, "Take 001", 0, kSecond);
  b.currentTake = "Take 001";
  b.activeStack = "Take 001";
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  SceneBuilder b = SeedScene();
  bool ok = WriteFile((dir / "binary_7400.fbx").string(), WriteBinaryScene(b, 7400)) &&
            WriteFile((dir / "binary_7500.fbx").string(), WriteBinaryScene(b, 7500)) &&
            WriteFile((dir / "ascii_7400.fbx").string(), WriteAsciiScene(b, 7400));
  return ok ? 0 : 1;
}
