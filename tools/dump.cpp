// fbxdump's run: the record tree of an FBX file (binary or ASCII) as the reader sees it, one
// record per line, indented two spaces per depth, in file order; or, with --scene (or --json),
// what fbxbake makes of it (dump_scene.h).
#include "dump.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dump_records.h"
#include "dump_scene.h"
#include "os/os.h"
#include "text/text.h"

namespace fbxbake::detail {
namespace {

using detail::DumpOutput;
using detail::DumpRecords;

// The scene view: gathered whole from the conversion, then printed.
ConvertResult DumpScene(const std::string& path, bool json, uint64_t memoryLimit,
                        DumpOutput& out) {
  SceneFacts facts;
  ConvertResult result = GatherScene(path, memoryLimit, facts);
  if (result.status != ConvertStatus::Converted) return result;
  out.text = json ? SceneJson(path, facts) : SceneText(facts);
  out.Flush();
  return result;
}

constexpr std::string_view kProgram = "fbxdump";

constexpr std::string_view kUsage =
    "usage: fbxdump [--scene] [--json] FILE\n"
    "Prints an FBX file as fbxbake's reader sees it: the record tree in file order, one record\n"
    "per line with its values; or with --scene what fbxbake makes of it: the file's units and\n"
    "axes, per mesh its node and path, the vertices and triangles written, its materials, its\n"
    "skin's clusters and bones and the warnings raised, per take its times, and the totals;\n"
    "--json prints the scene as one JSON document.\n"
    "Exit status: 0 printed; 1 the file was refused or did not fit in memory (the reader's\n"
    "message on standard error), or the dump could not be written; 2 the command line was not\n"
    "understood.\n"
    "A file whose name starts with a dash is named with its folder: fbxdump ./--scene\n"
    "  -h, --help   this text\n"
    "  --version    the version";

// An argument that reads as an option: a file named so is given with its folder.
bool IsOption(std::string_view argument) { return argument.starts_with('-'); }

// Which view a command line asks for.
struct DumpView {
  bool scene = false;
  bool json = false;  // the scene view as JSON
};

// The options before the file, each at most once, then the file: false when the line is not so.
bool ReadView(std::span<const std::string> arguments, DumpView& view) {
  if (arguments.size() < 2 || IsOption(arguments.back())) return false;
  for (size_t i = 1; i + 1 < arguments.size(); ++i) {
    bool& option = arguments[i] == "--scene" ? view.scene
                   : arguments[i] == "--json" ? view.json
                                              : view.scene;
    if ((arguments[i] != "--scene" && arguments[i] != "--json") || option) return false;
    option = true;
  }
  view.scene = view.scene || view.json;
  return true;
}

// Dumps the file at `path`; the exit status.
int Dump(const std::string& path, const DumpView& view, const DumpStreams& streams,
         uint64_t memoryLimit) {
  DumpOutput out{streams.output, {}, {}};
  FbxError error;
  bool ok = false;
  try {
    if (view.scene) {
      const ConvertResult result = DumpScene(path, view.json, memoryLimit, out);
      ok = result.status == ConvertStatus::Converted;
      error.message = result.reason;
    } else {
      ok = DumpRecords(path, memoryLimit, out, error);
    }
  } catch (const std::bad_alloc&) {
    out.Flush();
    WriteConsoleLine(streams.diagnostics,
                     ErrorLine(kProgram, path, RefusalText(Refusal::NotEnoughMemory)));
    return kDumpFailed;
  }
  if (out.Failed()) {
    WriteConsoleLine(streams.diagnostics,
                     ErrorLine(kProgram, path, "cannot write the dump: " + out.problem));
    return kDumpFailed;
  }
  if (!ok) {
    // The reader's reason, in the words fbxbake and the library give it.
    WriteConsoleLine(streams.diagnostics, ErrorLine(kProgram, path, error.message));
    return kDumpFailed;
  }
  return kDumpPrinted;
}

}  // namespace

int RunFbxdump(std::span<const std::string> arguments, const DumpStreams& streams,
               uint64_t memoryLimit) {
  const size_t count = arguments.size();
  if (count == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    WriteConsoleLine(streams.output, kUsage);
    return kDumpPrinted;
  }
  if (count == 2 && arguments[1] == "--version") {
    WriteConsoleLine(streams.output, "fbxdump " + std::string(ProgramVersion()));
    return kDumpPrinted;
  }
  DumpView view;
  if (!ReadView(arguments, view)) {
    WriteConsoleLine(streams.diagnostics,
                     "usage: fbxdump [--scene] [--json] FILE (fbxdump --help tells more)");
    return kDumpUsage;
  }
  return Dump(arguments[count - 1], view, streams, memoryLimit);
}

}  // namespace fbxbake::detail
