// Fuzz target: any bytes as an FBX file (binary or ASCII, whichever the bytes look like), walked
// through every read the reader offers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fbx/records/records.h"
#include "walk_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fbxbake::detail::FbxReader reader;
  fbxbake::detail::FbxError error;
  if (fbxbake::detail::OpenFbxBytes(std::span(data, size), "fuzz.fbx", reader, error)) {
    fbxbake::detail::WalkAllRecords(reader);
  }
  return 0;
}
