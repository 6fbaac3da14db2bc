// Private to the FBX reader: the large arrays of a block read on the run's second thread while
// the block is read on this one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fbx/records/detail/binary_container.h"
#include "fbx/records/detail/inflate.h"
#include "pipeline/pipeline.h"

namespace fbxbake::detail {

// One array read ahead: where it lies, how it is read, and once read what a read of it gives.
struct ArrayAhead {
  DeclaredArray array;
  bool singles = false;  // a double array read in single precision (ReadSingleList)
  std::variant<std::monostate, std::vector<uint8_t>, std::vector<int16_t>, std::vector<int32_t>,
               std::vector<int64_t>, std::vector<float>, std::vector<double>>
      elements;
  std::string problem;
  bool taken = false;  // handed to a read; a later read of the same value reads it anew
};

struct ArraysAhead {
  std::vector<ArrayAhead> arrays;   // largest first: the order the worker takes them in
  Inflater inflater;                // the worker's own
  std::optional<TasksAhead> tasks;  // last: ended first, so the worker is done before the rest goes
};

// What a read of `value` as an array of code `code` gives, when the value is one read ahead: the
// elements, and in `problem` what is wrong with the array. Empty when it is none of them, or was
// handed out before.
template <class T>
std::optional<std::vector<T>> TakeArrayAhead(ArraysAhead& ahead, const StoredValue& value,
                                             char code, std::string& problem) {
  for (size_t i = 0; i < ahead.arrays.size(); ++i) {
    ArrayAhead& entry = ahead.arrays[i];
    const StoredValue& stored = entry.array.value;
    if (stored.offset != value.offset || stored.length != value.length) continue;
    if (entry.taken || stored.code != code) return std::nullopt;
    entry.taken = true;
    // Not begun by the worker: read here, with this thread's inflater.
    if (ahead.tasks->Claim(i)) return std::nullopt;
    std::vector<T>* elements = std::get_if<std::vector<T>>(&entry.elements);
    if (elements == nullptr) return std::nullopt;
    problem = std::move(entry.problem);
    return std::move(*elements);
  }
  return std::nullopt;
}

}  // namespace fbxbake::detail
