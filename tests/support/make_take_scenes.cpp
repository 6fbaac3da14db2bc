// make_take_scenes FOLDER: writes scenes of several takes into FOLDER, for the whole-program tests
// that need them as files (the manifest's schema test): takes.fbx (version 7, binary) and
// takes6.fbx (version 6, ASCII), each a skinned triangle whose bone every take turns its own way,
// beside a prop without a skin, placed away from the origin. Prints the take names, one per line,
// in the take list's order.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fbx/records/fbx_types.h"
#include "support/scene_builder.h"
#include "support/take_scenes.h"

namespace fbxbake::detail::testing {
namespace {

constexpr int64_t kSecond = kTimeUnitsPerSecond;

// Names a file system refuses, outside ASCII, two that one folding of case makes the same, and a
// take that starts late.
const TakeMotion kTakes[] = {
    {"Walk", 0, kSecond, 90},     {"a/b:c", kSecond / 2, kSecond, 45},
    {"歩く", 0, 2 * kSecond, 30}, {"Run", 0, kSecond / 4, 10},
    {"run", 0, kSecond / 3, 20},
};

const MeshSpec kPropMesh = {.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0}, .polygons = {0, 1, ~2}};

void AddProp(SceneBuilder& b) {
  const int64_t prop = AddNode(b, "Prop", "Mesh", {PNumbers("Lcl Translation", {1, 2, 3})});
  AddMesh(b, prop, kPropMesh, "PropShape");
}

void AddProp(SceneBuilder6& b) {
  AddMesh(b, AddNode(b, "Prop", "Mesh", {Property60Numbers("Lcl Translation", {1, 2, 3})}),
          kPropMesh);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

int Run(const std::string& folder) {
  SceneBuilder seven = TakesScene(kTakes);
  AddProp(seven);
  const std::vector<uint8_t> binary = WriteBinaryScene(seven);
  SceneBuilder6 six = TakesScene6(kTakes);
  AddProp(six);
  if (!WriteBytes(folder + "/takes.fbx", std::string(binary.begin(), binary.end())) ||
      !WriteBytes(folder + "/takes6.fbx", WriteAsciiScene(six))) {
    std::fprintf(stderr, "make_take_scenes: cannot write into %s\n", folder.c_str());
    return 1;
  }
  for (const TakeMotion& take : kTakes) std::printf("%s\n", take.name.c_str());
  return 0;
}

}  // namespace
}  // namespace fbxbake::detail::testing

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_take_scenes FOLDER\n");
    return 2;
  }
  return fbxbake::detail::testing::Run(argv[1]);
}
