// A scene shaped like an exported game character, for the conversion benchmark: one skinned,
// smooth-shaded mesh of quads wrapped into a tube, its texture cut into small islands so that UV
// seams split the corners (about 2.6 welded vertices per control point, as in a real character),
// normals and UVs per polygon vertex (the UVs through an index), 40 bones in a chain with up to
// four influences per point, and a take of 600 frames that turns every bone.
//
// `quads` sets the size; 1.31 million quads is a 2.6-million-triangle character.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fbx/scene/scene_types.h"
#include "support/scene_builder.h"

namespace fbxbake::detail::bench {

struct CharacterShape {
  int64_t quads = 1'310'000;
  int bones = 40;
  int frames = 600;
  // Takes of `frames` frames each, "Take 001", "Take 002", ..., each with a stack of its own name
  // that sways the bones in a phase of its own.
  int takes = 1;
};

// The name of take `take` (from 0) of a character scene.
inline std::string CharacterTakeName(int take) {
  std::string number = std::to_string(take + 1);
  return "Take " + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number;
}

namespace character_detail {

// Exporters store singles widened to doubles.
inline double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

// UV islands are one quad wide and this many tall: 2 * (kIslandRows + 1) texture coordinates
// for kIslandRows quads, which gives a real character's ratio of welded vertices to points.
constexpr int kIslandRows = 3;

}  // namespace character_detail

// The scene, ready for WriteBinaryScene (zlib arrays, as Blender writes them).
inline testing::SceneBuilder MakeCharacterScene(const CharacterShape& shape) {
  using namespace testing;
  using character_detail::kIslandRows;
  using character_detail::Single;
  // A tube of `around` quads per ring and `rings` rings, closed around its axis.
  const int around = std::max(8, static_cast<int>(std::sqrt(static_cast<double>(shape.quads))));
  const int rings = std::max(kIslandRows, static_cast<int>(shape.quads / around));
  const double pi = 3.14159265358979323846;
  SceneBuilder b;

  std::vector<int64_t> bones;
  for (int bone = 0; bone < shape.bones; ++bone) {
    const double y = bone == 0 ? 0.0 : 1.8 / shape.bones;
    bones.push_back(AddNode(b, "bone" + std::to_string(bone), "LimbNode",
                            {PNumbers("Lcl Translation", {0, y, 0})}));
    if (bone > 0) Connect(b, bones[bone], bones[bone - 1]);
  }

  MeshSpec mesh;
  mesh.normalMapping = "ByPolygonVertex";
  mesh.uvMapping = "ByPolygonVertex";
  mesh.uvReference = "IndexToDirect";
  std::vector<std::array<double, 3>> pointNormals;
  for (int r = 0; r <= rings; ++r) {
    const double height = 1.8 * r / rings;
    const double radius = 0.2 + 0.05 * std::sin(9.0 * height) + 0.02 * std::cos(23.0 * height);
    for (int a = 0; a < around; ++a) {
      const double angle = 2 * pi * a / around;
      const double bump = 1 + 0.03 * std::sin(7 * angle) * std::cos(5 * height);
      mesh.vertices.insert(mesh.vertices.end(),
                           {Single(radius * bump * std::cos(angle)), Single(height),
                            Single(radius * bump * std::sin(angle))});
      const double slope = -0.45 * std::cos(9.0 * height);
      const double length = std::sqrt(1 + slope * slope);
      pointNormals.push_back({Single(std::cos(angle) / length), Single(slope / length),
                              Single(std::sin(angle) / length)});
    }
  }
  // Each island's texture coordinates, column by column: its left and right edges, one entry per
  // ring it touches.
  auto uvOf = [&](int a, int r, int side) {
    const int island = r / kIslandRows, row = r % kIslandRows;
    const int64_t islandIndex = static_cast<int64_t>(island) * around + a;
    return islandIndex * 2 * (kIslandRows + 1) + side * (kIslandRows + 1) + row;
  };
  const int islandRings = (rings + kIslandRows - 1) / kIslandRows;
  for (int island = 0; island < islandRings; ++island) {
    for (int a = 0; a < around; ++a) {
      for (int side = 0; side < 2; ++side) {
        for (int row = 0; row <= kIslandRows; ++row) {
          const double u = (a + side * 0.9) / around,
                       v = (island * kIslandRows + row) / (1.0 * rings);
          mesh.uvs.insert(mesh.uvs.end(), {Single(u), Single(v)});
        }
      }
    }
  }
  for (int r = 0; r < rings; ++r) {
    for (int a = 0; a < around; ++a) {
      const int next = (a + 1) % around;
      const int quad[4] = {r * around + a, r * around + next, (r + 1) * around + next,
                           (r + 1) * around + a};
      // The last ring of an island ends at row kIslandRows of the same island.
      const int64_t rowBase = uvOf(a, r, 0);
      const int64_t uvs[4] = {rowBase, rowBase + kIslandRows + 1, rowBase + kIslandRows + 2,
                              rowBase + 1};
      for (int k = 0; k < 4; ++k) {
        mesh.polygons.push_back(k == 3 ? ~quad[k] : quad[k]);
        mesh.uvIndex.push_back(uvs[k]);
        const auto& n = pointNormals[quad[k]];
        mesh.normals.insert(mesh.normals.end(), n.begin(), n.end());
      }
    }
  }
  const int64_t node = AddNode(b, "body", "Mesh");
  const int64_t meshId = AddMesh(b, node, mesh, "body");
  AddImplementation(b, AddMaterial(b, "skin", node), "CGFX");

  // Up to four bones around each ring's height, heavier the nearer.
  std::vector<ClusterSpec> clusters(shape.bones);
  const int points = (rings + 1) * around;
  for (int p = 0; p < points; ++p) {
    const int r = p / around, a = p % around;
    const double place = (shape.bones - 1) * static_cast<double>(r) / rings;
    const int first = std::clamp(static_cast<int>(place) - 1, 0, shape.bones - 4);
    const int count = 2 + (a + r) % 3;  // two to four influences
    for (int k = 0; k < count; ++k) {
      const double distance = std::fabs(place - (first + k));
      clusters[first + k].indices.push_back(p);
      clusters[first + k].weights.push_back(Single(1.0 / (1.0 + distance * distance)));
    }
  }
  const int64_t skin = AddSkin(b, meshId);
  for (int bone = 0; bone < shape.bones; ++bone) {
    const double y = 1.8 * bone / shape.bones;
    clusters[bone].transformLink = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1};
    clusters[bone].transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1};
    AddCluster(b, skin, bones[bone], clusters[bone]);
  }

  // Ten seconds at 60 frames per second; every bone sways with keys every half second.
  const int64_t frame = kTimeUnitsPerSecond / 60;
  const int64_t stop = frame * shape.frames;
  for (int take = 0; take < shape.takes; ++take) {
    const int64_t layer = AddLayer(b, AddStack(b, CharacterTakeName(take), 0, stop));
    for (int bone = 0; bone < shape.bones; ++bone) {
      CurveSpec curve;
      for (int64_t key = 0; key <= shape.frames; key += 30) {
        curve.times.push_back(key * frame);
        curve.values.push_back(10.0 *
                               std::sin(0.3 * bone + 0.1 * static_cast<double>(key) + 0.7 * take));
      }
      AddCurve(b, AddCurveNode(b, layer, bones[bone], "Lcl Rotation"), "d|Z", curve);
    }
    AddTake(b, CharacterTakeName(take), 0, stop);
  }
  return b;
}

}  // namespace fbxbake::detail::bench
