// fbxdump's run: the record tree of an FBX file (binary or ASCII) as the reader sees it, one
// record per line, indented two spaces per depth, groups in the reader's sorted order; or, with
// --scene, the scene read from it: one line per mesh (and per cluster of its first skin), per
// animation stack and per take.
#include "dump.h"

#include <charconv>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dump_records.h"
#include "fbx/scene/scene.h"
#include "os/os.h"
#include "text/text.h"

namespace fbxbake::detail {
namespace {

using detail::DumpOutput;
using detail::DumpRecords;

// A name as a token: bare when it is plain, else quoted, so that a space cannot split the token
// and an escape read in it was made here, never spelled so in the file.
std::string Token(std::string_view name) {
  std::string shown = EscapedText(name);
  if (!name.empty() && shown == name && name.find_first_of(" \"\\") == std::string_view::npos) {
    return shown;
  }
  return EscapedText(name, Quoting::Double);
}

// Both enums index the tables directly, so the tables must list the names in enumerator order and
// need a new entry when an enumerator is added. Mapping value 2 with reference value 0 gives
// `ByPolygonVertex/Direct`; a null element, for a mesh without that layer, gives `none`.
std::string ElementModes(const LayerElement* element) {
  if (element == nullptr) return "none";
  static constexpr const char* kMappings[] = {"NoMapping", "ByVertice", "ByPolygonVertex",
                                              "ByPolygon", "ByEdge",    "AllSame"};
  static constexpr const char* kReferences[] = {"Direct", "Index", "IndexToDirect"};
  return std::string(kMappings[static_cast<int>(element->mapping)]) + "/" +
         kReferences[static_cast<int>(element->reference)];
}

void DumpMesh(const Scene& scene, size_t index, std::string& out) {
  static constexpr const char* kModes[] = {"Normalize", "Additive", "Total1"};
  const SceneMesh& m = scene.meshes[index];
  // `skins=` counts all the mesh's skins, but `clusters=` and the cluster lines cover the first
  // one alone, so a mesh with two skins shows the clusters of `m.skins[0]` only.
  const SceneSkin* skin = m.skins.empty() ? nullptr : &scene.skins[m.skins[0]];
  // A negative `node` marks a mesh without one; it is tested before it is used as an index, and
  // the mesh then shows `node=-` and no materials.
  size_t materials = m.node < 0 ? 0 : scene.nodes[m.node].materials.size();
  out += "mesh " + std::to_string(index) +
         " node=" + (m.node < 0 ? "-" : Token(NodeName(scene, m.node)));
  out += " control_points=" + std::to_string(ControlPointCount(m.mesh));
  out += " polygons=" + std::to_string(PolygonCount(m.mesh));
  out += " normals=" + ElementModes(FirstNormalElement(m.mesh));
  out += " uvs=" + ElementModes(FirstUvElement(m.mesh));
  out += " materials=" + std::to_string(materials);
  out += " skins=" + std::to_string(m.skins.size());
  out += " clusters=" + std::to_string(skin ? skin->clusters.size() : 0) + "\n";
  if (skin == nullptr) return;
  // `j` is the position within the skin; `skin->clusters[j]` turns it into an index into
  // `scene.clusters`, so the printed numbers restart at 0 for each mesh.
  for (size_t j = 0; j < skin->clusters.size(); ++j) {
    const SceneCluster& c = scene.clusters[skin->clusters[j]];
    out += "  cluster " + std::to_string(j) +
           " link=" + (c.link < 0 ? "-" : Token(NodeName(scene, c.link)));
    // The left operand must be a std::string, since two character pointers cannot be added.
    out += std::string(" mode=") + kModes[static_cast<int>(c.cluster.linkMode)];
    out += " indices=" + std::to_string(c.cluster.indices.size()) + "\n";
  }
}

// Counts by walking layers, then their curve nodes, then channels; a curve node listed by two
// layers counts twice. A negative `curve` means the channel has none: one node whose channels hold
// 4, -1 and 5 adds 1 to `curve_nodes` and 2 to `curves`.
void DumpStack(const Scene& scene, const AnimStack& stack, std::string& out) {
  size_t curveNodes = 0, curves = 0;
  for (int32_t layer : stack.layers) {
    for (int32_t curveNode : scene.layers[layer].curveNodes) {
      ++curveNodes;
      for (const CurveChannel& channel : scene.curveNodes[curveNode].channels)
        curves += channel.curve >= 0;
    }
  }
  out += "stack " + Token(ObjectName(scene, stack.object)) +
         " layers=" + std::to_string(stack.layers.size());
  out += " curve_nodes=" + std::to_string(curveNodes) + " curves=" + std::to_string(curves) + "\n";
}

bool DumpScene(const std::string& path, uint64_t memoryLimit, DumpOutput& out, FbxError& error) {
  Scene scene;
  // The whole scene is loaded before anything is printed, so a refused file leaves `out` empty and
  // yields only the message in `error`.
  if (!LoadFbxScene(path, scene, error, memoryLimit)) return false;
  for (size_t i = 0; i < scene.meshes.size(); ++i) {
    DumpMesh(scene, i, out.text);
    out.FlushWhenLarge();
  }
  for (const AnimStack& stack : scene.stacks) DumpStack(scene, stack, out.text);
  for (const TakeInfo& take : scene.takes) {
    out.text += "take " + Token(take.name) + " local=" + std::to_string(take.localStart) + "," +
                std::to_string(take.localStop) + "\n";
  }
  // Writes what the flushes between meshes left, with the stack and take lines. A failed write
  // does not change the result; the caller learns of it from `out.Failed()`.
  out.Flush();
  return true;
}

constexpr std::string_view kProgram = "fbxdump";

constexpr std::string_view kUsage =
    "usage: fbxdump [--scene] FILE\n"
    "Prints an FBX file as fbxbake's reader sees it: the record tree, one record per line with\n"
    "its values, or with --scene one line per mesh, cluster, animation stack and take.\n"
    "Exit status: 0 printed; 1 the file was refused or did not fit in memory (the reader's\n"
    "message on standard error), or the dump could not be written; 2 the command line was not\n"
    "understood.\n"
    "A file whose name starts with a dash is named with its folder: fbxdump ./--scene\n"
    "  -h, --help   this text\n"
    "  --version    the version";

// An argument that reads as an option: a file named so is given with its folder.
bool IsOption(std::string_view argument) { return argument.starts_with('-'); }

// Dumps the file at `path`; the exit status.
int Dump(const std::string& path, bool scene, const DumpStreams& streams, uint64_t memoryLimit) {
  DumpOutput out{streams.output, {}, {}};
  FbxError error;
  bool ok = false;
  try {
    ok = scene ? DumpScene(path, memoryLimit, out, error) : DumpRecords(path, memoryLimit, out, error);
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
  // `arguments[0]` is the program name, so a count of 2 means one argument. These options are
  // matched before the IsOption test below, which would refuse them for their dash.
  if (count == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    WriteConsoleLine(streams.output, kUsage);
    return kDumpPrinted;
  }
  if (count == 2 && arguments[1] == "--version") {
    WriteConsoleLine(streams.output, "fbxdump " + std::string(ProgramVersion()));
    return kDumpPrinted;
  }
  const bool scene = count == 3 && arguments[1] == "--scene";
  // The count test comes first, so an empty span never reaches `arguments[count - 1]`. A lone
  // `--scene` has the right count of 2 but is refused by IsOption, while `./--scene` starts with a
  // dot and passes as a file.
  if ((count != 2 && !scene) || IsOption(arguments[count - 1])) {
    WriteConsoleLine(streams.diagnostics,
                     "usage: fbxdump [--scene] FILE (fbxdump --help tells more)");
    return kDumpUsage;
  }
  return Dump(arguments[count - 1], scene, streams, memoryLimit);
}

}  // namespace fbxbake::detail
