// Fuzz target: any bytes as the body of an ASCII FBX file. A valid first line is put in front,
// so every input reaches the ASCII container rather than stopping at recognition.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fbx/records/records.h"
#include "walk_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::string_view kFirstLine = "; FBX 7.4.0 project file\n";
  std::vector<uint8_t> bytes(kFirstLine.begin(), kFirstLine.end());
  bytes.insert(bytes.end(), data, data + size);
  fbxbake::detail::FbxReader reader;
  fbxbake::detail::FbxError error;
  if (fbxbake::detail::OpenFbxBytes(bytes, "fuzz.fbx", reader, error)) {
    fbxbake::detail::WalkAllRecords(reader);
  }
  return 0;
}
