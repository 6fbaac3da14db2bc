// Meshes without a skin laid out in scene space or made rigid skins of their own node.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "anim/anim.h"
#include "convert/convert.h"

namespace fbxbake::detail {
namespace {

// Where the points of a mesh carried by `node` stand in the scene at time 0: its geometric offset
// first, then the node's global transform.
Matrix4 PlacementOf(const Scene& scene, const SceneAnimation& animation, FrameTransforms& frame,
                    int32_t node) {
  return Multiply(GlobalTransformAt(scene, animation, frame, node), GeometricOffsetOf(scene, node));
}

void PlacePoints(std::vector<double>& points, const Matrix4& placement) {
  for (size_t i = 0; i + 3 <= points.size(); i += 3) {
    const Vec3 p = TransformPoint(placement, {points[i], points[i + 1], points[i + 2]});
    points[i] = p.x;
    points[i + 1] = p.y;
    points[i + 2] = p.z;
  }
}

// Each normal carried by the inverse transpose of the upper 3×3 of the placement (a normal is a
// row vector n, carried to n × transpose(inverse)), then made unit length again. A zero normal (or
// one that is not finite) is kept as the product leaves it: it has no direction to keep.
template <class Number>
void PlaceNormals(std::vector<Number>& values, int elementStride, const Matrix4& inverse) {
  const size_t stride = static_cast<size_t>(std::clamp(elementStride, 1, 4));
  if (stride < 3) return;
  for (size_t i = 0; i + 3 <= values.size(); i += stride) {
    const double x = values[i], y = values[i + 1], z = values[i + 2];
    std::array<double, 3> n{};
    for (int c = 0; c < 3; ++c) n[c] = x * inverse(c, 0) + y * inverse(c, 1) + z * inverse(c, 2);
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double scale = length > 0 && std::isfinite(length) ? 1 / length : 1;
    for (int c = 0; c < 3; ++c) values[i + c] = static_cast<Number>(n[c] * scale);
  }
}

void PlaceNormals(LayerElement& element, const Matrix4& inverse) {
  PlaceNormals(element.singles, element.stride, inverse);
  PlaceNormals(element.direct, element.stride, inverse);
}

// A skin of one cluster whose bone is the mesh's own node and which holds every point with
// weight 1: the frames then carry the mesh as its node moves, from `meshBind` (where its points
// stand at bind time) through the node's transform at time 0.
void MakeRigidSkin(Scene& scene, SceneMesh& mesh, const Matrix4& nodeAtStart,
                   const Matrix4& meshBind) {
  const int32_t nodeObject = scene.nodes[mesh.node].object;
  SceneCluster cluster;
  cluster.object = nodeObject;
  cluster.link = mesh.node;
  const size_t points = static_cast<size_t>(ControlPointCount(mesh.mesh));
  cluster.cluster.indices.resize(points);
  std::iota(cluster.cluster.indices.begin(), cluster.cluster.indices.end(), 0);
  cluster.cluster.weights.assign(points, 1.0);
  cluster.cluster.transform = meshBind;
  cluster.cluster.transformLink = nodeAtStart;
  SceneSkin skin;
  skin.object = nodeObject;
  skin.clusters.push_back(static_cast<int32_t>(scene.clusters.size()));
  scene.clusters.push_back(std::move(cluster));
  mesh.skins.push_back(static_cast<int32_t>(scene.skins.size()));
  scene.skins.push_back(std::move(skin));
  mesh.rigid = true;
}

}  // namespace

void LayOutScene(Scene& scene, const SceneLayout& layout) {
  if (!layout.place && !layout.rigid) return;
  const SceneAnimation animation = BindSceneAnimation(scene);
  FrameTransforms frame;
  BeginFrame(frame, scene, 0);
  for (SceneMesh& mesh : scene.meshes) {
    if (!mesh.skins.empty() || mesh.node < 0) continue;
    const Matrix4 nodeAtStart = GlobalTransformAt(scene, animation, frame, mesh.node);
    Matrix4 meshBind = nodeAtStart;
    if (layout.place) {
      const Matrix4 placement = PlacementOf(scene, animation, frame, mesh.node);
      PlacePoints(mesh.mesh.controlPoints, placement);
      const Matrix4 inverse = Inverse(placement);
      for (LayerElement& normals : mesh.mesh.normals) PlaceNormals(normals, inverse);
      mesh.placed = true;
      // Its points stand where the node puts them at time 0 already.
      meshBind = Identity();
    }
    if (layout.rigid) MakeRigidSkin(scene, mesh, nodeAtStart, meshBind);
  }
}

}  // namespace fbxbake::detail
