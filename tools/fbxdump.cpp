// fbxdump [--scene] FILE: prints an FBX file as fbxbake's reader sees it (dump.h).
#include <string>
#include <vector>

#include "os/os.h"
#include "dump.h"

int main(int argc, char** argv) {
  const fbxbake::StandardStreams streams = fbxbake::PrepareProcess();
  const std::vector<std::string> arguments = fbxbake::CommandLineArguments(argc, argv);
  return fbxbake::RunFbxdump(arguments, {streams.output, streams.error});
}
