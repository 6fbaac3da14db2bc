// Fuzz target: the whole program on any bytes. The bytes become an input file in a scratch folder,
// and one run converts it there into the three files, as `fbxbake FILE` would, with a memory
// budget of its own and a file size limit that stands for a small disk: every run must end
// with a status, within the budget, whatever the bytes ask for.
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "driver/driver.h"
#include "scratch.h"

namespace {

using namespace fbxbake::detail;

constexpr uint64_t kMemoryBudget = uint64_t{256} << 20;
constexpr rlim_t kLargestOutput = rlim_t{4} << 20;

Scratch MakeLimitedScratch() {
  Scratch scratch = MakeScratch("fuzz_convert");
  // A write past the limit fails (EFBIG) instead of stopping the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{kLargestOutput, kLargestOutput};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch = MakeLimitedScratch();
  WriteInput(scratch, data, size);
  const char* arguments[] = {"fbxbake", scratch.input.c_str()};
  const int status = RunFbxbake(arguments, {scratch.nothing, scratch.nothing, scratch.nothing},
                                kMemoryBudget);
  if (status != kExitConverted && status != kExitInputRefused && status != kExitOutputFailed) {
    std::abort();
  }
  return 0;
}
