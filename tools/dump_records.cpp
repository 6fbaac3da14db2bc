// fbxdump's record view: the record tree of an FBX file (binary or ASCII) as the reader sees it.
#include "dump_records.h"

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "text/text.h"

namespace fbxbake::detail {
namespace {

// Opens an FBX file and prints its records as text, section by section. DumpRecords writes a
// header line, then opens the main section and each further one in turn, walks it with DumpBlock
// and closes it before the next is opened. For each record, DumpBlock prints the name and has
// AppendValue spell the values one by one according to their type codes. The text gathers in the
// DumpOutput shared by these steps, and a failed write recorded there ends the printing.
constexpr size_t kArrayPreview = 6;

void AppendNumber(std::string& out, double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// A float has its own overload because to_chars gives the shortest digits that read back as the
// same type: 0.1f prints as 0.1, but widened to double it would print as 0.10000000149011612.
void AppendNumber(std::string& out, float value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendNumber(std::string& out, int64_t value) { out += std::to_string(value); }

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
      // The cast picks the int64_t overload; an int32_t element would otherwise fit all three
      // overloads equally well and not compile.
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
      // A space or a control byte is printed as its number, so 0x20 gives 32. The unsigned cast
      // below keeps a high byte positive: 0xFF gives 255, not -1.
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
      // The elements are spelled as doubles even where the file has integers, so 3 stays 3 but
      // 100000 prints as 1e+05, the shorter form.
      AppendArray(out, code, ReadDoubleArray(reader));
      return;  // ASCII arrays
    default:
      out += EscapedText(ReadText(reader), Quoting::Double);
      return;
  }
}

// Prints every record of the innermost block, and recursively their nested blocks. A block
// nested deeper than the reader enters is shown as not read, as the converter never reads one.
bool DumpBlock(FbxReader& reader, DumpOutput& out, FbxError& error) {
  return WalkRecordsInFileOrder(reader, error, [&](std::string_view name, int) {
    if (out.Failed()) return false;
    const size_t indent = static_cast<size_t>(BlockDepth(reader)) * 2;
    out.text.append(indent, ' ');
    out.text += EscapedText(name);
    out.text += ':';
    // The loop ends because AppendValue reads one value on each pass, in every branch; a new case
    // that read nothing would loop forever.
    for (int value = 0; ValuesLeft(reader) > 0; ++value) {
      out.text += value == 0 ? " " : ", ";
      AppendValue(out.text, reader);
    }
    out.text += '\n';
    const bool tooDeep = HasNestedBlock(reader) && BlockDepth(reader) >= kMaxBlockDepth;
    if (tooDeep) {
      out.text.append(indent + 2, ' ');
      out.text +=
          "# a block nested deeper than " + std::to_string(kMaxBlockDepth) + " is not read\n";
    }
    out.FlushWhenLarge();
    return !tooDeep;
  });
}

}  // namespace

bool DumpRecords(const std::string& path, uint64_t memoryLimit, DumpOutput& out, FbxError& error) {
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
    // DumpBlock runs only on a section that opened. A refusal ends the loop, but the section is
    // still closed.
    ok = OpenFurtherSection(reader, section, error) && DumpBlock(reader, out, error);
    CloseSection(reader);
  }
  // Flushed after a refusal too, so the records read before it are still printed. Write failures
  // are told through `out`, which the caller checks as well as the result.
  out.Flush();
  return ok;
}

}  // namespace fbxbake::detail
