// make_sample OUTPUT.fbx: writes the shipped sample, a small skinned and animated character.
//
// The body is a lathe of eight sides around the Y axis: nine rings joined by quads, closed by a
// triangle fan at each end (144 triangles after triangulation), with smooth normals per corner,
// cylindrical texture coordinates and one material. Five bones stand up its middle (hips, spine,
// chest, neck, head); each vertex blends between the two bones nearest its height. One take of
// 1.5 seconds bends the spine from side to side and turns the neck.
//
// Arrays are written uncompressed, so that the file's bytes do not depend on the zlib version and
// samples/character.fbx can be checked against a fresh copy.
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/fbx_writer.h"
#include "support/scene_builder.h"
#include "support/texts.h"

namespace fbxbake::detail::testing {
namespace {

constexpr int kSides = 8;

struct Ring {
  double height;
  double radius;
};

// From the feet up: legs, waist, chest, shoulders, neck, head.
constexpr Ring kRings[] = {{0.0, 0.30},  {0.5, 0.34}, {1.0, 0.30}, {1.4, 0.40}, {1.7, 0.36},
                           {1.85, 0.14}, {2.0, 0.26}, {2.3, 0.28}, {2.5, 0.18}};
constexpr int kRingCount = sizeof(kRings) / sizeof(kRings[0]);
constexpr double kBottom = -0.05, kTop = 2.6;

struct Bone {
  const char* name;
  double height;  // of its joint, in the character's space
};

constexpr Bone kBones[] = {
    {"hips", 0.5}, {"spine", 1.0}, {"chest", 1.5}, {"neck", 1.85}, {"head", 2.1}};
constexpr int kBoneCount = sizeof(kBones) / sizeof(kBones[0]);

// Control points: ring r, side s at r * kSides + s; then the bottom and the top pole.
int RingPoint(int ring, int side) { return ring * kSides + side % kSides; }
constexpr int kBottomPoint = kRingCount * kSides;
constexpr int kTopPoint = kBottomPoint + 1;

// Texture coordinates: a grid of kSides + 1 columns (the seam twice) per ring, then the poles.
int RingUv(int ring, int column) { return ring * (kSides + 1) + column; }
constexpr int kBottomUv = kRingCount * (kSides + 1);
constexpr int kTopUv = kBottomUv + 1;

// Cosine and sine of each side's angle, as literals: no library function whose last bit could
// differ between builds decides the sample's bytes.
constexpr double kHalfRoot2 = 0.70710678118654752;
constexpr double kCos[kSides] = {1, kHalfRoot2, 0, -kHalfRoot2, -1, -kHalfRoot2, 0, kHalfRoot2};
constexpr double kSin[kSides] = {0, kHalfRoot2, 1, kHalfRoot2, 0, -kHalfRoot2, -1, -kHalfRoot2};
double Cos(int side) { return kCos[side % kSides]; }
double Sin(int side) { return kSin[side % kSides]; }

struct Body {
  MeshSpec spec;
  std::vector<double> heights;  // of every control point
};

Body MakeBody() {
  Body body;
  MeshSpec& spec = body.spec;
  spec.uvMapping = "ByPolygonVertex";
  spec.uvReference = "IndexToDirect";
  for (const Ring& ring : kRings) {
    for (int side = 0; side < kSides; ++side) {
      spec.vertices.insert(spec.vertices.end(),
                           {ring.radius * Cos(side), ring.height, ring.radius * Sin(side)});
      body.heights.push_back(ring.height);
    }
    for (int column = 0; column <= kSides; ++column) {
      spec.uvs.insert(spec.uvs.end(), {1.0 * column / kSides, ring.height / kTop});
    }
  }
  spec.vertices.insert(spec.vertices.end(), {0, kBottom, 0, 0, kTop, 0});
  body.heights.insert(body.heights.end(), {kBottom, kTop});
  spec.uvs.insert(spec.uvs.end(), {0.5, 0, 0.5, 1});

  // One corner: its control point (the last of a polygon complemented), normal and UV.
  auto corner = [&](int point, int uv, std::array<double, 3> normal, bool last) {
    spec.polygons.push_back(last ? ~point : point);
    spec.uvIndex.push_back(uv);
    spec.normals.insert(spec.normals.end(), normal.begin(), normal.end());
  };
  auto sideNormal = [](int side) { return std::array<double, 3>{Cos(side), 0, Sin(side)}; };
  // Quads between rings, wound outward.
  for (int ring = 0; ring + 1 < kRingCount; ++ring) {
    for (int side = 0; side < kSides; ++side) {
      corner(RingPoint(ring, side), RingUv(ring, side), sideNormal(side), false);
      corner(RingPoint(ring + 1, side), RingUv(ring + 1, side), sideNormal(side), false);
      corner(RingPoint(ring + 1, side + 1), RingUv(ring + 1, side + 1), sideNormal(side + 1),
             false);
      corner(RingPoint(ring, side + 1), RingUv(ring, side + 1), sideNormal(side + 1), true);
    }
  }
  // Flat caps.
  for (int side = 0; side < kSides; ++side) {
    corner(kBottomPoint, kBottomUv, {0, -1, 0}, false);
    corner(RingPoint(0, side), RingUv(0, side), {0, -1, 0}, false);
    corner(RingPoint(0, side + 1), RingUv(0, side + 1), {0, -1, 0}, true);
    corner(kTopPoint, kTopUv, {0, 1, 0}, false);
    corner(RingPoint(kRingCount - 1, side + 1), RingUv(kRingCount - 1, side + 1), {0, 1, 0}, false);
    corner(RingPoint(kRingCount - 1, side), RingUv(kRingCount - 1, side), {0, 1, 0}, true);
  }
  return body;
}

// Weight of bone `bone` for a point at `height`: all of the end bones beyond them, a linear blend
// between the two bones around it elsewhere.
double BoneWeight(int bone, double height) {
  if (height <= kBones[0].height) return bone == 0 ? 1 : 0;
  if (height >= kBones[kBoneCount - 1].height) return bone == kBoneCount - 1 ? 1 : 0;
  for (int lower = 0; lower + 1 < kBoneCount; ++lower) {
    const double from = kBones[lower].height, to = kBones[lower + 1].height;
    if (height < from || height >= to) continue;
    const double t = (height - from) / (to - from);
    if (bone == lower) return 1 - t;
    if (bone == lower + 1) return t;
  }
  return 0;
}

std::array<double, 16> Translation(double y) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1};
}

// A curve through (seconds, degrees) keys.
CurveSpec Keys(std::vector<std::pair<double, double>> keys) {
  CurveSpec spec;
  for (const auto& [seconds, degrees] : keys) {
    spec.times.push_back(static_cast<int64_t>(seconds * kSecond));
    spec.values.push_back(degrees);
  }
  return spec;
}

SceneBuilder MakeCharacter() {
  SceneBuilder b;
  std::vector<int64_t> bones;
  double parentHeight = 0;
  for (const Bone& bone : kBones) {
    const int64_t parent = bones.empty() ? 0 : bones.back();
    bones.push_back(AddNode(b, bone.name, "LimbNode",
                            {PNumbers("Lcl Translation", {0, bone.height - parentHeight, 0})},
                            parent));
    parentHeight = bone.height;
  }

  const Body body = MakeBody();
  const int64_t node = AddNode(b, "body", "Mesh");
  const int64_t mesh = AddMesh(b, node, body.spec, "body");
  AddImplementation(b, AddMaterial(b, "skin", node), "CGFX");

  const int64_t skin = AddSkin(b, mesh);
  for (int bone = 0; bone < kBoneCount; ++bone) {
    ClusterSpec cluster;
    for (size_t point = 0; point < body.heights.size(); ++point) {
      const double weight = BoneWeight(bone, body.heights[point]);
      if (weight == 0) continue;
      cluster.indices.push_back(static_cast<int64_t>(point));
      cluster.weights.push_back(weight);
    }
    // The bone's global matrix at bind time, and the mesh's (the identity) relative to it, as
    // exporters write them.
    cluster.transformLink = Translation(kBones[bone].height);
    cluster.transform = Translation(-kBones[bone].height);
    AddCluster(b, skin, bones[bone], cluster);
  }

  const int64_t stop = kSecond * 3 / 2;
  const int64_t stack = AddStack(b, "Take 001", 0, stop);
  const int64_t layer = AddLayer(b, stack);
  AddCurve(b, AddCurveNode(b, layer, bones[1], "Lcl Rotation"), "d|Z",
           Keys({{0, 0}, {0.5, 15}, {1.0, -15}, {1.5, 0}}));
  AddCurve(b, AddCurveNode(b, layer, bones[3], "Lcl Rotation"), "d|Y",
           Keys({{0, 0}, {0.75, 40}, {1.5, 0}}));
  b.currentTake = "Take 001";
  AddTake(b, "Take 001", 0, stop);
  return b;
}

}  // namespace
}  // namespace fbxbake::detail::testing

int main(int argc, char** argv) {
  using namespace fbxbake::detail::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT.fbx\n");
    return 2;
  }
  BinaryWriteOptions options;
  options.version = 7400;
  options.compressArrays = false;
  if (!WriteFile(argv[1], WriteBinaryFbx(BuildSceneRecords(MakeCharacter(), false), options))) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
