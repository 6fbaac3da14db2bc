// fbxbake FILE.fbx: writes FILE.smo, FILE.amo and FILE.oaf beside the input.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "os/os.h"

// Sets up the standard streams before anything else, then passes the arguments and the console
// settings to the run, whose result becomes the exit status.
int main(int argc, char** argv) {
  const fbxbake::detail::StandardStreams streams = fbxbake::detail::PrepareProcess();
  const std::vector<std::string> arguments = fbxbake::detail::CommandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  // These pointers borrow from `arguments`, which must stay unchanged until the run returns.
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  fbxbake::detail::ConsoleStreams console{streams.input, streams.output, streams.error};
  console.ownConsole = fbxbake::detail::HasOwnConsole();
  return fbxbake::detail::RunFbxbake(pointers, console);
}
