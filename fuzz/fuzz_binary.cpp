// Fuzz target: any bytes as an FBX file (binary or ASCII, whichever the bytes look like), walked
// through every read the reader offers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fbx/records/records.h"
#include "walk_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fbxbake::FbxReader reader;
  fbxbake::FbxError error;
  if (fbxbake::OpenFbxBytes(std::span(data, size), "fuzz.fbx", reader, error)) {
    fbxbake::WalkAllRecords(reader);
  }
  return 0;
}
