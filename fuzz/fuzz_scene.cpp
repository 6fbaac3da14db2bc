// Fuzz target: any bytes as an FBX file, loaded into a scene, then asked every question the
// conversion asks. The scene's own promises (no node is its own ancestor, every key has a value
// and a valid attribute, every stored index names something) are checked; a broken one aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fbx/scene/scene.h"

namespace {

using namespace fbxbake::detail;

void Require(bool promise) {
  if (!promise) std::abort();
}

// A negative index never counts as in range, and an empty list has no valid index. Where -1 stands
// for "none", the callers allow it separately.
bool InRange(int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

// The sum only gathers what the reads returned; the entry point drops it, and a failure shows
// through Require or inside a read.
uint64_t AskMeshes(const Scene& scene) {
  uint64_t digest = 0;
  for (const SceneMesh& m : scene.meshes) {
    Require(m.node == -1 || InRange(m.node, scene.nodes.size()));
    const Mesh& mesh = m.mesh;
    const LayerElement* normals = FirstNormalElement(mesh);
    const LayerElement* uvs = FirstUvElement(mesh);
    // Runs on across polygons instead of restarting, so it equals 3p + k: polygon 2 at k = 1 is
    // corner 7.
    int64_t corner = 0;
    for (int64_t p = 0; p < PolygonCount(mesh); ++p) {
      for (int64_t k = 0; k < 3; ++k, ++corner) {
        int32_t point = PolygonVertex(mesh, p, k);
        // The comparison gives 0 or 1 for any number, NaN included, while casting such a value
        // straight to an integer could be undefined.
        digest += static_cast<uint64_t>(ControlPoint(mesh, point)[0] != 0);
        for (const LayerElement* element : {normals, uvs}) {
          if (element == nullptr) continue;
          // The mapping picks the point or the running corner as the position; unless the element
          // is direct, that position is then exchanged for the index stored there.
          int64_t j = element->mapping == MappingMode::ByControlPoint ? point : corner;
          if (element->reference != ReferenceMode::Direct) j = ElementIndex(*element, j);
          digest += static_cast<uint64_t>(ElementValue(*element, j)[1] != 0);
        }
      }
    }
    for (int32_t skin : m.skins) {
      // Has to come before the next line, which subscripts with the same index.
      Require(InRange(skin, scene.skins.size()));
      for (int32_t cluster : scene.skins[skin].clusters) {
        Require(InRange(cluster, scene.clusters.size()));
        const SceneCluster& c = scene.clusters[cluster];
        Require(c.link == -1 || InRange(c.link, scene.nodes.size()));
        Require(c.cluster.weights.size() == c.cluster.indices.size());
        digest += c.cluster.indices.size();
      }
    }
  }
  return digest;
}

void AskNodes(const Scene& scene) {
  for (size_t i = 0; i < scene.nodes.size(); ++i) {
    const Node& node = scene.nodes[i];
    // A walk up the parents that takes more steps than there are nodes must have met one twice.
    // With 2 nodes that are each other's parent, the third step aborts. The range check runs
    // first, so the loop never reads the parent of a node that does not exist.
    size_t steps = 0;
    for (int32_t n = static_cast<int32_t>(i); n >= 0; n = scene.nodes[n].parent) {
      Require(InRange(n, scene.nodes.size()) && ++steps <= scene.nodes.size());
    }
    for (int32_t material : node.materials) {
      Require(InRange(material, scene.materials.size()));
      MaterialHasCgfxImplementation(scene, material);
    }
    IsSkeletonNode(scene, static_cast<int32_t>(i));
  }
}

void AskAnimation(const Scene& scene) {
  TakeAt(scene, 0);
  int32_t stack = EvaluationStack(scene);
  Require(stack == -1 || InRange(stack, scene.stacks.size()));
  for (const AnimStack& s : scene.stacks) {
    for (int32_t layer : s.layers) Require(InRange(layer, scene.layers.size()));
  }
  for (const AnimLayer& layer : scene.layers) {
    for (int32_t curveNode : layer.curveNodes) Require(InRange(curveNode, scene.curveNodes.size()));
  }
  for (const AnimCurveNode& curveNode : scene.curveNodes) {
    // A target indexes the scene's objects, not its nodes.
    Require(curveNode.target == -1 || InRange(curveNode.target, scene.objects.size()));
    for (const CurveChannel& channel : curveNode.channels) {
      Require(channel.curve == -1 || InRange(channel.curve, scene.curves.size()));
    }
  }
  for (const SceneCurve& c : scene.curves) {
    const AnimCurve& curve = c.curve;
    Require(curve.values.size() == curve.times.size());
    Require(curve.keyAttribute.size() == curve.times.size());
    // Keys share attributes: each key stores an index, so there may be fewer attributes than keys.
    for (uint32_t attribute : curve.keyAttribute) Require(attribute < curve.attributes.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scene scene;
  FbxError error;
  // A refused file is a normal end, not a finding.
  if (!LoadFbxSceneBytes(std::span(data, size), "fuzz.fbx", scene, error)) return 0;
  AskMeshes(scene);
  AskNodes(scene);
  AskAnimation(scene);
  return 0;
}
