// fbxbake FILE.fbx: writes FILE.smo, FILE.amo and FILE.oaf beside the input.
#include <span>

#include "driver/driver.h"

int main(int argc, char** argv) {
  return fbxbake::RunFbxbake(std::span<const char* const>(argv, static_cast<size_t>(argc)),
                             fbxbake::ConsoleStreams{});
}
