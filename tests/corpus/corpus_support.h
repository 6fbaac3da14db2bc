// What the corpus tests share: the corpus folder and its manifest, baking a file in this process,
// reading the written skinned mesh and animation frame files back, deforming a skinned mesh's
// vertices with one frame's matrices, placing an unskinned mesh by its node, and measuring how far
// two point sets lie apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "fbx/scene/scene.h"
#include "mesh/mesh.h"
#include "support/temp_folder.h"

namespace fbxbake::detail::testing {

std::string CorpusFolder();

// One row of the corpus manifest.
struct CorpusFile {
  std::string name;  // "maya_cube_7400_binary.fbx"
  int version = 0;
  bool ascii = false;
  std::string scene;  // the name without version and encoding: "maya_cube", "zbrush_d20_x"
};

std::vector<CorpusFile> ReadManifest();

// A corpus file loaded and baked in this process as the program bakes it: its skinned mesh file and
// its animation frame file, with as many frames as the program writes.
struct Baking {
  Scene scene;
  std::vector<ConvertedMesh> meshes;
  int64_t frameCount = 0;
  std::string skinnedMeshFile;
  std::string animationFile;
};

// Bakes corpus file `name`, writing in `folder`; false when the file does not load.
bool Bake(const std::string& name, const TempFolder& folder, Baking& baking);

std::vector<double> Numbers(const std::string& line);

// The lines of a text, without their CR LF or LF.
std::vector<std::string> Lines(const std::string& text);

// A vertex as the skinned mesh file gives it.
struct SkinnedVertex {
  Vec3 position;
  std::array<double, 4> weights{};
  std::array<int, 4> bones{};
};

// The vertices of every mesh of a skinned mesh file, in file order.
std::vector<std::vector<SkinnedVertex>> ParseSkinnedMeshFile(const std::string& text);

// The vertex carried by its four influences (as the row vector (x, y, z, 1)); a zero weight's
// bone is not read.
Vec3 Deform(const SkinnedVertex& vertex, const std::vector<Matrix4>& bones);

// The matrix lines of an animation frame file, each line's sixteen values as one matrix, in file
// order (the two count lines left out).
std::vector<Matrix4> ReadFrameMatrices(const std::string& animationText);

// The scene meshes the converted meshes were made from, in their order.
std::vector<int32_t> SourcesOf(const std::vector<ConvertedMesh>& meshes);

// Whether the mesh's first skin has clusters, which is when the animation file holds its bones.
bool HasBones(const Scene& scene, const ConvertedMesh& mesh);

// How many matrices one frame of the animation file holds: the clusters of every mesh's first skin.
size_t MatricesPerFrame(const Scene& scene, const std::vector<ConvertedMesh>& meshes);

// The meshes at whole frame `frame` as the written files give them: per converted mesh with
// bones, the skinned mesh file's vertices deformed with that frame's matrices; an empty list for
// the others. `vertices` and `matrices` are the files read back.
std::vector<std::vector<Vec3>> DeformAtFrame(
    const Scene& scene, const std::vector<ConvertedMesh>& meshes,
    const std::vector<std::vector<SkinnedVertex>>& vertices, const std::vector<Matrix4>& matrices,
    int64_t frame);

// An unskinned mesh at the frame's time: every control point a corner uses, through the geometric
// offset and the node's global transform, in control point order.
std::vector<Vec3> PlacedControlPoints(const Scene& scene, const SceneAnimation& animation,
                                      FrameTransforms& frame, const SceneMesh& mesh);

double Distance(Vec3 a, Vec3 b);

// The largest distance from a point of `from` to its nearest point of `to`.
double WorstNearest(const std::vector<Vec3>& from, const std::vector<Vec3>& to);

// The longest side of the points' bounding box.
double Extent(const std::vector<Vec3>& points);

}  // namespace fbxbake::detail::testing
