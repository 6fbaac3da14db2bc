// fbxbake's vertex: one vertex as the mesh files write it and as a baked mesh holds it. Included
// by fbxbake.h; plain values alone, so that every layer of the library can hold it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fbxbake {

// The bone influences a vertex keeps: its four heaviest, the rest let go.
inline constexpr size_t kInfluencesPerVertex = 4;

// One vertex as the mesh files write it. Two vertices are the same vertex when every field is
// bit-identical, so 0.0 and -0.0 differ and a NaN equals only the same bit pattern.
struct Vertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  std::array<float, 2> uv{};                          // v already flipped (1 - v)
  std::array<float, kInfluencesPerVertex> weights{};  // largest first, summing to one; .amo only
  std::array<uint8_t, kInfluencesPerVertex> bones{};  // the clusters of the mesh's first skin
                                                      // (low 8 bits); .amo only
};

}  // namespace fbxbake
