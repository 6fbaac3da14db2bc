// Fuzz target: fbxdump on any bytes. The bytes become a file in a scratch folder, which is dumped
// both ways, as `fbxdump FILE` and `fbxdump --scene FILE` would, within a memory budget of its own:
// every run must end with a status, within the budget, whatever the bytes ask for.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dump.h"

namespace {

using namespace fbxbake;

constexpr uint64_t kMemoryBudget = uint64_t{256} << 20;

struct Scratch {
  std::string input;
  std::FILE* nothing = nullptr;  // the dump's output and its diagnostics
};

char scratchFolder[] = "/tmp/fuzz_dump.XXXXXX";

void RemoveScratch() { std::filesystem::remove_all(scratchFolder); }

Scratch MakeScratch() {
  if (::mkdtemp(scratchFolder) == nullptr) std::abort();
  std::atexit(RemoveScratch);
  return {std::string(scratchFolder) + "/in.fbx", std::fopen("/dev/null", "w")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch = MakeScratch();
  std::FILE* input = std::fopen(scratch.input.c_str(), "wb");
  if (input == nullptr) std::abort();
  const bool written = std::fwrite(data, 1, size, input) == size;
  if (std::fclose(input) != 0 || !written) std::abort();
  for (const bool scene : {false, true}) {
    std::vector<std::string> arguments = {"fbxdump"};
    if (scene) arguments.push_back("--scene");
    arguments.push_back(scratch.input);
    const int status =
        RunFbxdump(arguments, {scratch.nothing, scratch.nothing}, kMemoryBudget);
    if (status != kDumpPrinted && status != kDumpFailed) std::abort();
  }
  return 0;
}
