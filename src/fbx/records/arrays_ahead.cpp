// Arrays read ahead on the run's worker: the large arrays of a block, largest first.
#include "fbx/records/detail/arrays_ahead.h"

#include <algorithm>

#include "fbx/records/records.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// Smaller arrays are read when the reader comes to them: handing them over would cost more than
// it spares.
constexpr uint64_t kAheadBytes = uint64_t{1} << 20;
// Arrays that size do not shrink so far that two fit in a block smaller than this; a file of many
// small meshes is spared the walk of each block.
constexpr uint64_t kAheadBlockBytes = uint64_t{64} << 10;

// The bytes the block's records take in the file, from its first record's name to its last
// record's end.
uint64_t BytesOf(const FbxReader& reader, const RecordBlock& block) {
  if (block.records.empty()) return 0;
  const auto* start = reinterpret_cast<const uint8_t*>(block.records.front().name.data());
  return block.records.back().end - static_cast<uint64_t>(start - reader.state->bytes.data());
}

// Reads the array as a read of its own code would, or in single precision, with the worker's
// inflater.
void ReadAhead(const FbxReader& reader, ArraysAhead& ahead, size_t index) {
  ArrayAhead& entry = ahead.arrays[index];
  const StoredValue& value = entry.array.value;
  if (entry.singles) {
    entry.elements =
        ToSingles(BinaryArray<double>(reader, value, 'd', ahead.inflater, entry.problem));
    return;
  }
  const auto read = [&]<class T>(T) {
    entry.elements = BinaryArray<T>(reader, value, value.code, ahead.inflater, entry.problem);
  };
  switch (value.code) {
    case 'b':
    case 'c':
      return read(uint8_t{});
    case 'h':
      return read(int16_t{});
    case 'i':
      return read(int32_t{});
    case 'l':
      return read(int64_t{});
    case 'f':
      return read(float{});
    case 'd':
      return read(double{});
    default:
      return;
  }
}

// The block's arrays worth reading ahead, largest first; none when fewer than two are, since one
// array alone would only be waited for.
std::vector<ArrayAhead> ArraysWorthReadingAhead(const FbxReader& reader,
                                                std::span<const RecordToReadAhead> records) {
  const std::vector<RecordBlock>& chain = reader.state->chain;
  std::vector<ArrayAhead> arrays;
  if (BytesOf(reader, chain.back()) < kAheadBlockBytes) return arrays;
  for (const DeclaredArray& array :
       ArraysBelow(reader, chain.back(), static_cast<int>(chain.size()) - 1)) {
    if (array.bytes < kAheadBytes) continue;
    const auto named = std::find_if(
        records.begin(), records.end(),
        [&](const RecordToReadAhead& r) { return EqualsIgnoringCase(r.name, array.record); });
    // A double array read in single precision holds only singles once read.
    if (named != records.end() && (!named->singles || array.value.code == 'd')) {
      arrays.push_back({array, named->singles, {}, {}, false});
    }
  }
  if (arrays.size() < 2) return {};
  std::stable_sort(arrays.begin(), arrays.end(), [](const ArrayAhead& a, const ArrayAhead& b) {
    return a.array.bytes > b.array.bytes;
  });
  return arrays;
}

}  // namespace

// Here, where what the state owns is known whole.
FbxReaderState::FbxReaderState() = default;
FbxReaderState::~FbxReaderState() = default;

void LendWorker(FbxReader& reader, Worker* worker) {
  if (reader.state) reader.state->worker = worker;
}

ArraysReadAhead::ArraysReadAhead(FbxReader& from, std::span<const RecordToReadAhead> records)
    : reader(nullptr) {
  FbxReaderState* state = from.state.get();
  if (state == nullptr || state->worker == nullptr || state->ahead ||
      from.container != FbxContainer::Binary || state->chain.empty()) {
    return;
  }
  std::vector<ArrayAhead> arrays = ArraysWorthReadingAhead(from, records);
  if (arrays.empty()) return;
  state->ahead = std::make_unique<ArraysAhead>();
  ArraysAhead& ahead = *state->ahead;
  ahead.arrays = std::move(arrays);
  ahead.tasks.emplace(state->worker, ahead.arrays.size(),
                      [&from, &ahead](size_t index) { ReadAhead(from, ahead, index); });
  reader = &from;
}

ArraysReadAhead::~ArraysReadAhead() {
  if (reader != nullptr && reader->state) reader->state->ahead.reset();
}

}  // namespace fbxbake::detail
