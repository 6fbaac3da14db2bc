// fbxdump FILE: prints the record tree of an FBX file (binary or ASCII) as the reader sees it,
// one record per line, indented two spaces per depth, groups in the reader's sorted order.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fbx/records.h"

namespace {

using namespace fbxbake;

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

// Prints every record of the innermost block, and recursively their nested blocks.
bool DumpBlock(FbxReader& reader, int depth, std::string& out, std::FILE* file, FbxError& error) {
  for (int group = 0; group < GroupCount(reader); ++group) {
    const std::string name(GroupName(reader, group));
    for (int index = 0; index < GroupRecordCount(reader, group); ++index) {
      FindRecordAt(reader, name, index);
      out.append(static_cast<size_t>(depth) * 2, ' ');
      out += name;
      out += ':';
      for (int value = 0; ValuesLeft(reader) > 0; ++value) {
        out += value == 0 ? " " : ", ";
        AppendValue(out, reader);
      }
      out += '\n';
      if (out.size() > (1 << 16)) {
        std::fwrite(out.data(), 1, out.size(), file);
        out.clear();
      }
      if (EnterBlock(reader, error)) {
        const bool ok = DumpBlock(reader, depth + 1, out, file, error);
        LeaveBlock(reader);
        if (!ok) return false;
      } else if (error.status != 0) {
        return false;
      }
    }
  }
  return true;
}

// Prints the record tree of every section of the file at `path` to `file`. False, with the
// reader's status and message in `error`, when the file or one of its blocks is refused.
bool DumpRecords(const std::string& path, std::FILE* file, FbxError& error) {
  FbxReader reader;
  if (!OpenFbxFile(path, reader, error)) return false;
  std::string out = "# ";
  out += reader.container == FbxContainer::Binary ? "binary" : "ASCII";
  out += " FBX, version " + std::to_string(reader.version);
  if (reader.bigEndian) out += ", big-endian";
  out += ", " + std::to_string(reader.sections.size()) + " section(s)\n";
  bool ok = OpenMainSection(reader, error) && DumpBlock(reader, 0, out, file, error);
  CloseSection(reader);
  for (int section = 0; ok && section < FurtherSectionCount(reader); ++section) {
    out += "# section " + std::to_string(section + 1) + "\n";
    ok = OpenFurtherSection(reader, section, error) && DumpBlock(reader, 0, out, file, error);
    CloseSection(reader);
  }
  std::fwrite(out.data(), 1, out.size(), file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fbxdump FILE\n");
    return 2;
  }
  FbxError error;
  if (!DumpRecords(argv[1], stdout, error)) {
    std::fprintf(stderr, "%s\n", error.message.c_str());
    return 1;
  }
  return 0;
}
