// Writes the scene of three takes that the C and Python callers' take tests bake, as a binary
// version-7 file at the path given: "Idle" 0-1 s, "Walk" 0.5-2 s, "a:b" 0-0.5 s.
#include <cstdio>
#include <string>
#include <vector>

#include "fbx/records/fbx_types.h"
#include "support/take_scenes.h"

int main(int argc, char** argv) {
  using namespace fbxbake::detail;
  using namespace fbxbake::detail::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_take_scene FILE\n");
    return 2;
  }
  constexpr int64_t kSecond = kTimeUnitsPerSecond;
  const TakeMotion takes[] = {
      {"Idle", 0, kSecond, 10}, {"Walk", kSecond / 2, 2 * kSecond, 90}, {"a:b", 0, kSecond / 2, 45}};
  const std::vector<uint8_t> bytes = WriteBinaryScene(TakesScene(takes));
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
