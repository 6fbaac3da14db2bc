// make_scene_seeds DIR: writes fuzz_scene's seed files into DIR: one small skinned, animated scene
// with a material, a pose and a take, in both containers, as version-7 and as version-6 files, and
// as files before version 6 (5.8 in both containers, 5.0 and 3.0 binary).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scene_builder.h"

namespace {

using namespace fbxbake::detail::testing;

// One square of four points in the plane z = 0, shared by the builders of all layouts so that
// their files describe the same shape.
MeshSpec SeedMesh() {
  MeshSpec spec;
  spec.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  // The complement marks a polygon's last corner: ~3 is -4, which ends the polygon and still names
  // point 3.
  spec.polygons = {0, 1, 2, ~3};
  spec.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  spec.normalMapping = "ByVertice";
  spec.uvs = {0, 0, 1, 1};
  // Indexes pairs, not single numbers: entries 0 and 3 use (0, 0), entries 1 and 2 use (1, 1).
  spec.uvIndex = {0, 1, 1, 0};
  return spec;
}

// Each Add call returns the id that later calls link to, so an object has to be added before
// whatever hangs on it: the hip before the knee, the mesh before its skin, the stack before its
// layer.
SceneBuilder SeedScene() {
  constexpr int64_t kSecond = 46186158000;
  SceneBuilder b;
  // Gives InheritType through the class template; no node here sets it for itself.
  b.templates.push_back({"Model", "FbxNode", {P("InheritType", "enum", "", "", {I32(1)})}});
  int64_t hip = AddNode(b, "hip", "LimbNode", {PNumbers("Lcl Translation", {0, 1, 0})});
  int64_t knee = AddNode(b, "knee", "LimbNode", {PNumbers("Lcl Rotation", {0, 0, 45})}, hip);
  int64_t body = AddNode(b, "body", "Mesh");
  int64_t mesh = AddMesh(b, body, SeedMesh());
  AddImplementation(b, AddMaterial(b, "skin", body), "CGFX");
  int64_t skin = AddSkin(b, mesh);
  // The two clusters overlap at point 1, where 0.5 and 0.5 add up to 1. The other points belong to
  // one cluster with weight 1, so every point's weights sum to one.
  AddCluster(b, skin, hip, {.indices = {0, 1}, .weights = {1, 0.5}});
  AddCluster(b, skin, knee, {.indices = {1, 2, 3}, .weights = {0.5, 1, 1}});
  // The count has to match the PoseNode records that follow. The matrix is sixteen zeros, not an
  // identity.
  AddObject(
      b, "Pose", "Pose", "bind", "BindPose",
      {Rec("NbPoseNodes", {I32(1)}),
       Rec("PoseNode", {},
           {Rec("Node", {I64(hip)}), Rec("Matrix", {F64Array(std::vector<double>(16, 0))})})});
  int64_t stack = AddStack(b, "Take 001", 0, kSecond);
  int64_t layer = AddLayer(b, stack);
  int64_t rotation = AddCurveNode(b, layer, knee, "Lcl Rotation", {0, 0, 45});
  // Three keys share two attributes: the reference counts 1 and 2 give the first to key 0 and the
  // second to keys 1 and 2, and must add up to the number of keys. The eight data values are four
  // for each attribute.
  CurveSpec curve;
  curve.times = {0, kSecond / 2, kSecond};
  curve.values = {0, 30, 45};
  curve.flags = {0x4, 0x108};
  curve.data = {0, 0, 0, 0, 0, 0, 0, 0};
  curve.refCounts = {1, 2};
  AddCurve(b, rotation, "d|Z", curve);
  AddTake(b, "Take 001", 0, kSecond);
  // Both names have to match the stack and take added above.
  b.currentTake = "Take 001";
  b.activeStack = "Take 001";
  return b;
}

// The same scene in the version-6 layout: the mesh in its model, links by full name, and the
// keys in the take's channels in every key form.
SceneBuilder6 SeedScene6() {
  constexpr int64_t kSecond = 46186158000;
  SceneBuilder6 b;
  const std::string hip =
      AddNode(b, "hip", "LimbNode", {Property60Numbers("Lcl Translation", {0, 1, 0})});
  const std::string knee =
      AddNode(b, "knee", "LimbNode", {Property60Numbers("Lcl Rotation", {0, 0, 45})}, hip);
  const std::string body =
      AddNode(b, "body", "Mesh", {Property60("InheritType", "enum", "", {I32(1)})});
  AddMesh(b, body, SeedMesh());
  AddImplementation(b, AddMaterial(b, "skin", body), "CGFX");
  // The skin hangs on the model here, because the mesh has no object of its own to link to.
  const std::string skin = AddSkin(b, body);
  AddCluster(b, skin, hip, {.indices = {0, 1}, .weights = {1, 0.5}});
  AddCluster(b, skin, knee, {.indices = {1, 2, 3}, .weights = {0.5, 1, 1}});
  FbxRecord pose =
      Rec("Pose", {Text("Pose::bind"), Text("BindPose")},
          {Rec("NbPoseNodes", {I32(1)}),
           Rec("PoseNode", {},
               {Rec("Node", {Text(hip)}), Rec("Matrix", {F64List(std::vector<double>(16, 0))})})});
  pose.block = true;
  b.objects.push_back(pose);
  const size_t take = AddTake(b, "Take 001", 0, kSecond);
  // Each key starts with its time and value, and the letters after them decide how many fields
  // follow. In the U keys with s or b, two numbers come next, then a closing letter: a brings two
  // more, r or l one, n none. The times are 0, 1/4, 1/2, 2/3, 3/4, 5/6, 11/12 and 1 second;
  // 11546539500, for instance, is kSecond / 4.
  AddChannel(
      b, take, knee, "R", "Z",
      {.keys = {"0,0,L", "11546539500,30,C,s", "23093079000,35,C,n",
                "30790772000,40,U,s,1.5,-2,a,0.3,0.6", "34639618500,42,U,b,0,1,r,0.7",
                "38488465000,43,U,s,0,0,l,0.2", "42337311500,44,U,a,n", "46186158000,45,U,s,0,0,n"},
       .extra = {Rec("Post-Extrapolation", {},
                     {Rec("Type", {Char('R')}), Rec("Repetition", {I32(-1)})})}});
  // A channel without keys: its default repeats the 1 of the hip's own translation.
  AddChannel(b, take, hip, "T", "Y", {.defaultValue = 1});
  return b;
}

// The scene in the layout of files before version 6: top-level models with the mesh, its
// material and its skin links inside, a parent list, transforms in the models' channels (before
// 5.8) or only in the take (5.8), and keys of the version those files write.
LegacyBuilder SeedSceneLegacy(uint32_t version) {
  // The version decides three things below: whether models carry transforms, which normals and
  // material are written, and whether a take follows and with which key version.
  constexpr int64_t kSecond = 46186158000;
  LegacyBuilder b{.version = version};
  const bool ownTransforms = version < 5800;
  // For 5800 this drops the transform it is given, so the values passed below reach only the 5000
  // and 3000 files.
  const auto transform = [&](LegacyTransform t) {
    return ownTransforms ? std::optional<LegacyTransform>(t) : std::nullopt;
  };
  const std::string root = AddModel(b, "Fbx_Root", "Null", transform({.rotation = {-90, 0, 0}}));
  const std::string hip = AddModel(b, "hip", "LimbNode", transform({.translation = {0, 1, 0}}));
  const std::string knee = AddModel(b, "knee", "LimbNode", transform({.rotation = {0, 0, 45}}));
  const std::string body = AddModel(b, "body", "Mesh", transform({}));
  const MeshSpec mesh = SeedMesh();
  // The 5800 normals are twelve components of 0.5, four vectors that are not of unit length.
  AddMesh(b, body,
          {.vertices = mesh.vertices,
           .polygons = mesh.polygons,
           .normals = version < 5800 ? mesh.normals : std::vector<double>(12, 0.5),
           .uvs = mesh.uvs,
           .uvIndex = mesh.uvIndex});
  if (!ownTransforms) AddMaterial(b, body, "skin");
  // Links go straight from the mesh's model to the bone, with no skin object between; the weights
  // are those of the other layouts.
  AddLink(b, body, hip, {.indices = {0, 1}, .weights = {1, 0.5}});
  AddLink(b, body, knee, {.indices = {1, 2, 3}, .weights = {0.5, 1, 1}});
  AddChildren(b, root, {hip, body});
  AddChildren(b, hip, {knee});
  if (version < 5000) return b;  // the 3.0 files have no take
  const size_t take = AddTake(b, "Take 001", 0, kSecond);
  b.currentTake = "Take 001";
  // Version 3000 has returned by now, so 4002 goes with 5000 and 4005 with 5800.
  const int32_t keyVersion = ownTransforms ? 4002 : 4005;
  AddChannel(b, take, knee, "R", "Z",
             {.defaultValue = 45,
              .keys = {"0,0,U,s,0,-0,l,0.3332333", "23093079000,30,U,s,0,0,a,0.3,0.6",
                       "46186158000,45,U,s,0,0,r,0.9"},
              .keyVersion = keyVersion});
  // In the 5800 file this default is the only place where the hip's translation of 1 is kept.
  AddChannel(b, take, hip, "T", "Y", {.defaultValue = 1, .keyVersion = keyVersion});
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 means the folder is missing from the command line; a failed write ends with 1.
  if (argc < 2) return 2;
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  SceneBuilder b = SeedScene();
  // The chain stops at the first write that fails, so the files after it are not written.
  bool ok =
      WriteFile((dir / "binary_7400.fbx").string(), WriteBinaryScene(b, 7400)) &&
      WriteFile((dir / "binary_7500.fbx").string(), WriteBinaryScene(b, 7500)) &&
      WriteFile((dir / "ascii_7400.fbx").string(), WriteAsciiScene(b, 7400)) &&
      WriteFile((dir / "binary_6100.fbx").string(), WriteBinaryScene(SeedScene6())) &&
      WriteFile((dir / "ascii_6100.fbx").string(), WriteAsciiScene(SeedScene6())) &&
      WriteFile((dir / "binary_5800.fbx").string(), WriteBinaryScene(SeedSceneLegacy(5800))) &&
      WriteFile((dir / "ascii_5800.fbx").string(), WriteAsciiScene(SeedSceneLegacy(5800))) &&
      WriteFile((dir / "binary_5000.fbx").string(), WriteBinaryScene(SeedSceneLegacy(5000))) &&
      WriteFile((dir / "binary_3000.fbx").string(), WriteBinaryScene(SeedSceneLegacy(3000)));
  return ok ? 0 : 1;
}
