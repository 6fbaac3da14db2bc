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

#include "os/os.h"
#include "fbx/records.h"
#include "fbx/scene.h"

namespace fbxbake {
namespace {

constexpr size_t kArrayPreview = 6;

void AppendNumber(std::string& out, double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendNumber(std::string& out, float value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendNumber(std::string& out, int64_t value) { out += std::to_string(value); }

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// `c[N] {e0, e1, ...}`: the element type code, the count and the first few elements.
template <class T>
void AppendArray(std::string& out, char code, const std::vector<T>& elements) {
  out += code;
  out += '[' + std::to_string(elements.size()) + "] {";
  for (size_t i = 0; i < elements.size() && i < kArrayPreview; ++i) {
    if (i > 0) out += ", ";
    if constexpr (std::is_floating_point_v<T>) {
      AppendNumber(out, elements[i]);
    } else {
      AppendNumber(out, static_cast<int64_t>(elements[i]));
    }
  }
  if (elements.size() > kArrayPreview) out += ", ...";
  out += '}';
}

// Reads the value under the cursor in the kind its type code names and appends it.
void AppendValue(std::string& out, FbxReader& reader) {
  const char code = ValueTypeCode(reader);
  switch (code) {
    case 'C': {
      const char c = ReadChar(reader);
      if (c > 0x20 && c < 0x7f) {
        out += '\'';
        out += c;
        out += '\'';
      } else {
        AppendNumber(out, int64_t{static_cast<unsigned char>(c)});
      }
      return;
    }
    case 'Z':
    case 'Y':
    case 'I':
    case 'L':
      AppendNumber(out, ReadInt64(reader));
      return;
    case 'F':
      AppendNumber(out, ReadFloat(reader));
      return;
    case 'D':
      AppendNumber(out, ReadDouble(reader));
      return;
    case 'R':
      out += "raw[" + std::to_string(ReadRaw(reader).size()) + ']';
      return;
    case 'b':
      AppendArray(out, code, ReadBoolArray(reader));
      return;
    case 'c':
      AppendArray(out, code, ReadByteArray(reader));
      return;
    case 'h':
      AppendArray(out, code, ReadInt16Array(reader));
      return;
    case 'i':
      AppendArray(out, code, ReadInt32Array(reader));
      return;
    case 'l':
      AppendArray(out, code, ReadInt64Array(reader));
      return;
    case 'f':
      AppendArray(out, code, ReadFloatArray(reader));
      return;
    case 'd':
      AppendArray(out, code, ReadDoubleArray(reader));
      return;
    case 'a':
      AppendArray(out, code, ReadDoubleArray(reader));
      return;  // ASCII arrays
    default:
      AppendQuoted(out, ReadText(reader));
      return;
  }
}

// What is printed, written out a piece at a time; the first write that fails ends the printing.
struct DumpOutput {
  std::FILE* file = nullptr;
  std::string text;
  std::string problem;  // why a write failed, in the system's words; empty while none has

  bool Failed() const { return !problem.empty(); }
  void Flush() {
    if (!Failed() && !text.empty() && !WriteConsoleText(file, text, &problem) && problem.empty()) {
      problem = "the write failed";
    }
    text.clear();
  }
  // Writes the text out once it has grown large.
  void FlushWhenLarge() {
    if (text.size() > (1 << 16)) Flush();
  }
};

// Prints every record of the innermost block, and recursively their nested blocks. A block
// nested deeper than the reader enters is shown as not read, as the converter never reads one.
bool DumpBlock(FbxReader& reader, DumpOutput& out, FbxError& error) {
  return WalkRecords(reader, error, [&](std::string_view name, int) {
    if (out.Failed()) return false;
    const size_t indent = static_cast<size_t>(BlockDepth(reader)) * 2;
    out.text.append(indent, ' ');
    out.text += name;
    out.text += ':';
    for (int value = 0; ValuesLeft(reader) > 0; ++value) {
      out.text += value == 0 ? " " : ", ";
      AppendValue(out.text, reader);
    }
    out.text += '\n';
    const bool tooDeep = HasNestedBlock(reader) && BlockDepth(reader) >= kMaxBlockDepth;
    if (tooDeep) {
      out.text.append(indent + 2, ' ');
      out.text += "# a block nested deeper than " + std::to_string(kMaxBlockDepth) +
                  " is not read\n";
    }
    out.FlushWhenLarge();
    return !tooDeep;
  });
}

// Prints the record tree of every section of the file at `path`. False, with the reader's status
// and message in `error`, when the file or one of its blocks is refused.
bool DumpRecords(const std::string& path, uint64_t memoryLimit, DumpOutput& out,
                 FbxError& error) {
  FbxReader reader;
  if (!OpenFbxFile(path, reader, error, memoryLimit)) return false;
  out.text = "# ";
  out.text += reader.container == FbxContainer::Binary ? "binary" : "ASCII";
  out.text += " FBX, version " + std::to_string(reader.version);
  if (reader.bigEndian) out.text += ", big-endian";
  out.text += ", " + std::to_string(reader.sections.size()) + " section(s)\n";
  bool ok = OpenMainSection(reader, error) && DumpBlock(reader, out, error);
  CloseSection(reader);
  for (int section = 0; ok && !out.Failed() && section < FurtherSectionCount(reader); ++section) {
    out.text += "# section " + std::to_string(section + 1) + "\n";
    ok = OpenFurtherSection(reader, section, error) && DumpBlock(reader, out, error);
    CloseSection(reader);
  }
  out.Flush();
  return ok;
}

// A name as a token: quoted when it holds spaces (or nothing).
std::string Token(std::string_view name) {
  if (!name.empty() && name.find(' ') == std::string_view::npos) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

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
  const SceneSkin* skin = m.skins.empty() ? nullptr : &scene.skins[m.skins[0]];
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
  for (size_t j = 0; j < skin->clusters.size(); ++j) {
    const SceneCluster& c = scene.clusters[skin->clusters[j]];
    out += "  cluster " + std::to_string(j) +
           " link=" + (c.link < 0 ? "-" : Token(NodeName(scene, c.link)));
    out += std::string(" mode=") + kModes[static_cast<int>(c.cluster.linkMode)];
    out += " indices=" + std::to_string(c.cluster.indices.size()) + "\n";
  }
}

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
  out.Flush();
  return true;
}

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
    WriteConsoleLine(streams.diagnostics, "fbxdump: not enough memory to dump " + path);
    return kDumpFailed;
  }
  if (out.Failed()) {
    WriteConsoleLine(streams.diagnostics,
                     "fbxdump: cannot write the dump of " + path + ": " + out.problem);
    return kDumpFailed;
  }
  if (!ok) {
    WriteConsoleLine(streams.diagnostics, error.message);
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
  const bool scene = count == 3 && arguments[1] == "--scene";
  if ((count != 2 && !scene) || IsOption(arguments[count - 1])) {
    WriteConsoleLine(streams.diagnostics,
                     "usage: fbxdump [--scene] FILE (fbxdump --help tells more)");
    return kDumpUsage;
  }
  return Dump(arguments[count - 1], scene, streams, memoryLimit);
}

}  // namespace fbxbake
