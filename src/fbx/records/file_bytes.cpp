// The reader's file layer: the bytes of an input file, read whole into memory; what a path names.
//
// The file is read, not mapped: a mapping of a file that another program shortens faults on the
// lost pages (SIGBUS on Linux), and its bytes could change between a check and the read it
// guards. A copy costs one pass over the bytes and about the memory of the mapping's pages, which
// every load touches anyway.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "fbx/records/detail/reader_state.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

// Reads at most this much per call, which every system takes whole.
constexpr size_t kReadChunk = size_t{1} << 30;

bool Refuse(FbxError& error, Refusal refusal, std::string_view detail = {}) {
  error = Refused(refusal, detail);
  return false;
}

// What is read of a file of `size` bytes: all of it, or its first `readLimit` bytes.
uint64_t BytesToRead(uint64_t size, uint64_t readLimit, FbxReaderState& state) {
  state.partial = size > readLimit;
  return state.partial ? readLimit : size;
}

// Takes room for `size` bytes from the budget and the heap, or says why not.
bool AllocateBytes(uint64_t size, uint64_t memoryLimit,
                   FbxReaderState& state, FbxError& error) {
  if (size > memoryLimit || size > SIZE_MAX) {
    return Refuse(error, Refusal::NotEnoughMemory,
                  "the file holds " + MegabytesText(size) + ", and a run may use " +
                      MegabytesText(memoryLimit));
  }
  state.ownedBytes.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!state.ownedBytes) {
    return Refuse(error, Refusal::NotEnoughMemory, "the file holds " + MegabytesText(size));
  }
  PreferLargePages(state.ownedBytes.get(), static_cast<size_t>(size));
  return true;
}

// Reads `size` bytes through `read(buffer, room)`, which returns the bytes read, 0 at the end of
// the file or a negative number on an error.
template <class ReadChunk>
bool ReadExactly(uint64_t size, ReadChunk read, FbxReaderState& state,
                 FbxError& error) {
  uint8_t* out = state.ownedBytes.get();
  uint64_t got = 0;
  while (got < size) {
    const uint64_t left = size - got;
    const long long n = read(out + got, left < kReadChunk ? static_cast<size_t>(left) : kReadChunk);
    if (n < 0) return Refuse(error, Refusal::CannotRead, LastSystemError());
    // Another program shortened the file since its size was taken: what is left is not the file.
    if (n == 0) return Refuse(error, Refusal::CutShortWhileRead);
    got += static_cast<uint64_t>(n);
  }
  state.bytes = std::span<const uint8_t>(out, static_cast<size_t>(size));
  return true;
}

}  // namespace

bool LoadFileBytes(const std::string& path, uint64_t memoryLimit, FbxReaderState& state,
                   FbxError& error, uint64_t readLimit) {
  InputFile file;
  std::string reason;
  if (!OpenInputFile(path, file, reason)) return Refuse(error, Refusal::CannotOpen, reason);
  bool ok = false;
  if (const uint64_t size = BytesToRead(file.size, readLimit, state);
      AllocateBytes(size, memoryLimit, state, error)) {
    state.fileIdentity = file.identity;
    auto read = [&file](uint8_t* buffer, size_t room) { return ReadInputFile(file, buffer, room); };
    ok = ReadExactly(size, read, state, error);
  }
  CloseInputFile(file);
  return ok;
}

}  // namespace fbxbake::detail
