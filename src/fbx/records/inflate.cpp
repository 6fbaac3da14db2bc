// The inflater is libdeflate on every platform: whole-buffer inflating is all the reader needs,
// and it does that about twice as fast as zlib (bench/inflate_bench, on Linux and under Wine).
#include "fbx/records/detail/inflate.h"

#include <libdeflate.h>

namespace fbxbake::detail {

bool InflateZlib(std::span<const uint8_t> stored, std::span<uint8_t> out) {
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) return false;
  size_t consumed = 0;
  size_t produced = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      inflater, stored.data(), stored.size(), out.data(), out.size(), &consumed, &produced);
  libdeflate_free_decompressor(inflater);
  // A stream that stops short would leave elements undefined; trailing bytes mean a damaged value.
  return result == LIBDEFLATE_SUCCESS && consumed == stored.size() && produced == out.size();
}

}  // namespace fbxbake::detail
