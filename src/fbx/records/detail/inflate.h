// Private to the FBX reader: inflating the zlib stream of one compressed array.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace fbxbake::detail {

// The inflater's tables, made once per reader and reused for every array: making them costs about
// as much as inflating a small array, and a file of many small meshes has hundreds of thousands.
// One thread at a time.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates the zlib stream `stored` into exactly `out.size()` bytes. False when the stream is
  // damaged, stops short, leaves bytes unused or would give more than `out` holds (`out` is then
  // undefined), or when the tables cannot be allocated.
  bool Inflate(std::span<const uint8_t> stored, std::span<uint8_t> out);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace fbxbake::detail
