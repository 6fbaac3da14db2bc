// Fuzz target: fbxdump on any bytes. The bytes become a file in a scratch folder, which is dumped
// both ways, as `fbxdump FILE` and `fbxdump --scene FILE` would, within a memory budget of its own:
// every run must end with a status, within the budget, whatever the bytes ask for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump.h"
#include "scratch.h"

namespace {

using namespace fbxbake::detail;

constexpr uint64_t kMemoryBudget = uint64_t{256} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch = MakeScratch("fuzz_dump");
  WriteInput(scratch, data, size);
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
