// Plain data of one animation curve as the scene reader fills it; evaluated in anim/.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fbxbake::detail {

// Key attribute flag bits.
inline constexpr uint32_t kKeyConstant = 0x2;
inline constexpr uint32_t kKeyLinear = 0x4;
inline constexpr uint32_t kKeyCubic = 0x8;
inline constexpr uint32_t kKeyConstantNext = 0x100;  // on a constant key
inline constexpr uint32_t kKeyTangentAuto = 0x100;   // on a cubic key
inline constexpr uint32_t kKeyTangentTcb = 0x200;
inline constexpr uint32_t kKeyTangentUser = 0x400;
inline constexpr uint32_t kKeyGenericBreak = 0x800;
inline constexpr uint32_t kKeyClamp = 0x1000;
inline constexpr uint32_t kKeyTimeIndependent = 0x2000;
// "GenericClampProgressive" (so the exporters' own comments name it), which Maya writes with
// kKeyTimeIndependent on every automatic key.
inline constexpr uint32_t kKeyClampProgressive = 0x4000;
inline constexpr uint32_t kKeyWeightedRight = 0x1000000;
inline constexpr uint32_t kKeyWeightedNextLeft = 0x2000000;

// Tangent weights are 16-bit fixed point with this value as one, so 3333 is exactly one third.
inline constexpr int32_t kKeyWeightOne = 9999;

// Flags and four data words shared by consecutive keys. The words are kept as raw 32-bit
// patterns: words 0 and 1 are singles (slopes, auto biases or tension/continuity), word 2 packs
// two 16-bit weights (or a single bias for TCB keys), word 3 two 16-bit velocities.
struct KeyAttribute {
  uint32_t flags = 0;
  std::array<uint32_t, 4> words{};
};

// Pre- or post-extrapolation: the record's "Type" character as written ('C', 'R', 'M', 'K', 'A',
// or 0 when absent) and its "Repetition" count (negative: unlimited).
struct Extrapolation {
  char type = 0;
  int32_t repetition = 0;
};

struct AnimCurve {
  float defaultValue = 0;
  std::vector<int64_t> times;          // FBX time units, one per key
  std::vector<float> values;           // one per key
  std::vector<uint32_t> keyAttribute;  // one per key: index into `attributes`
  std::vector<KeyAttribute> attributes;
  Extrapolation pre;
  Extrapolation post;
};

}  // namespace fbxbake::detail
