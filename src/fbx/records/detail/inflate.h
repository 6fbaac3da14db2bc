// Private to the FBX reader: inflating the zlib stream of one compressed array.
#pragma once

#include <cstdint>
#include <span>

namespace fbxbake::detail {

// Inflates the zlib stream `stored` into exactly `out.size()` bytes. False when the stream is
// damaged, stops short, leaves bytes unused or would give more than `out` holds; `out` is then
// undefined.
bool InflateZlib(std::span<const uint8_t> stored, std::span<uint8_t> out);

}  // namespace fbxbake::detail
