// fbxdump [--scene] FILE: prints an FBX file as fbxbake's reader sees it (dump.h).
#include <string>
#include <vector>

#include "os/os.h"
#include "dump.h"

int main(int argc, char** argv) {
  const fbxbake::detail::StandardStreams streams = fbxbake::detail::PrepareProcess();
  const std::vector<std::string> arguments = fbxbake::detail::CommandLineArguments(argc, argv);
  return fbxbake::detail::RunFbxdump(arguments, {streams.output, streams.error});
}
