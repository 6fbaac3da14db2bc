// The inflater is libdeflate on every platform: whole-buffer inflating is all the reader needs,
// and it does that about twice as fast as zlib (bench/inflate_bench, on Linux and under Wine).
#include "fbx/records/detail/inflate.h"

#include <libdeflate.h>

namespace fbxbake::detail {

struct Inflater::Tables {
  libdeflate_decompressor* decompressor = nullptr;
  ~Tables() {
    if (decompressor != nullptr) libdeflate_free_decompressor(decompressor);
  }
};

Inflater::Inflater() : tables_(std::make_unique<Tables>()) {}

Inflater::~Inflater() = default;

bool Inflater::Inflate(std::span<const uint8_t> stored, std::span<uint8_t> out) {
  // Made on first use: most files of the ASCII container or without compressed arrays need none.
  if (tables_->decompressor == nullptr) tables_->decompressor = libdeflate_alloc_decompressor();
  if (tables_->decompressor == nullptr) return false;
  size_t consumed = 0;
  size_t produced = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress_ex(tables_->decompressor, stored.data(), stored.size(), out.data(),
                                    out.size(), &consumed, &produced);
  // A stream that stops short would leave elements undefined; trailing bytes mean a damaged value.
  return result == LIBDEFLATE_SUCCESS && consumed == stored.size() && produced == out.size();
}

}  // namespace fbxbake::detail
