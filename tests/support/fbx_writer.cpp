#include "support/fbx_writer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "support/temp_folder.h"

namespace fbxbake::detail::testing {

// ---- Values ---------------------------------------------------------------------------------

namespace {

// The integer stays 64 bits wide here; the code alone decides how many of its low bytes PutValue
// writes.
FbxValue Scalar(char code, int64_t v) {
  FbxValue value;
  value.code = code;
  value.integer = v;
  return value;
}

// Held as a double even for 'F'; the narrowing to float happens when the value is written.
FbxValue Real(char code, double v) {
  FbxValue value;
  value.code = code;
  value.real = v;
  return value;
}

FbxValue Bytes(char code, std::string s) {
  FbxValue value;
  value.code = code;
  value.bytes = std::move(s);
  return value;
}

// Every integer array is held as int64_t, and ElementSize later picks the stored width from the
// code, so elements too large for it lose their high bytes in the binary form.
FbxValue Integers(char code, std::vector<int64_t> v) {
  FbxValue value;
  value.code = code;
  value.integers = std::move(v);
  return value;
}

FbxValue Reals(char code, std::vector<double> v) {
  FbxValue value;
  value.code = code;
  value.reals = std::move(v);
  return value;
}

}  // namespace

// Going through uint8_t keeps a byte above 127 positive: 0xE9 is held as 233, not -23.
FbxValue Char(char c) { return Scalar('C', static_cast<uint8_t>(c)); }
FbxValue I8(int8_t v) { return Scalar('Z', v); }
FbxValue I16(int16_t v) { return Scalar('Y', v); }
FbxValue I32(int32_t v) { return Scalar('I', v); }
FbxValue I64(int64_t v) { return Scalar('L', v); }
// Shares the code 'I' with I32, so it takes four bytes in binary and reads 1 or 0 in ASCII.
FbxValue Bool(bool v) { return Scalar('I', v ? 1 : 0); }
FbxValue F32(float v) { return Real('F', v); }
FbxValue F64(double v) { return Real('D', v); }
FbxValue Text(std::string s) { return Bytes('S', std::move(s)); }
FbxValue Raw(std::string bytes) { return Bytes('R', std::move(bytes)); }
FbxValue BoolArray(std::vector<int64_t> v) { return Integers('b', std::move(v)); }
FbxValue ByteArray(std::vector<int64_t> v) { return Integers('c', std::move(v)); }
FbxValue I16Array(std::vector<int64_t> v) { return Integers('h', std::move(v)); }
FbxValue I32Array(std::vector<int64_t> v) { return Integers('i', std::move(v)); }
FbxValue I64Array(std::vector<int64_t> v) { return Integers('l', std::move(v)); }
FbxValue F32Array(std::vector<double> v) { return Reals('f', std::move(v)); }
FbxValue F64Array(std::vector<double> v) { return Reals('d', std::move(v)); }
// Stands for separate 'I' values written one after another, not for an array: three numbers count
// as three values of the record, and an empty list adds none.
FbxValue I32List(std::vector<int64_t> v) {
  FbxValue value = Integers('I', std::move(v));
  value.list = true;
  return value;
}
FbxValue F64List(std::vector<double> v) {
  FbxValue value = Reals('D', std::move(v));
  value.list = true;
  return value;
}

// A record gets a nested block when it has children or when its `block` flag is set; Rec does not
// touch the flag, so a caller who wants an empty block sets it on the result.
FbxRecord Rec(std::string name, std::vector<FbxValue> values, std::vector<FbxRecord> children) {
  FbxRecord record;
  record.name = std::move(name);
  record.values = std::move(values);
  record.children = std::move(children);
  return record;
}

// ---- Identifier and footer code -------------------------------------------------------------

namespace {

using Block16 = std::array<uint8_t, 16>;

constexpr Block16 kCodeTemplate = {0x58, 0xAB, 0xA9, 0xF0, 0x6C, 0xA2, 0xD8, 0x3F,
                                   0x4D, 0x47, 0x49, 0xA3, 0xB4, 0xB2, 0xE7, 0x3D};
constexpr Block16 kCodeFixedKey = {0xE2, 0x4F, 0x7B, 0x5F, 0xCD, 0xE4, 0xC8, 0x6D,
                                   0xDB, 0xD8, 0xFB, 0xD7, 0x40, 0x58, 0xC6, 0x78};
// Takes the place of the previous output byte for byte 0, which has none.
constexpr uint8_t kPassStart = 0x40;

// One chained pass: each output byte also mixes in the output byte before it.
Block16 ChainedXor(const Block16& in, const Block16& key) {
  Block16 out{};
  uint8_t prev = kPassStart;
  // Because of the chain, changing input or key byte i changes output byte i and can alter all
  // those after it. With a first key digit of '0' (0x30), the first byte of a file identifier is
  // 0x58 ^ 0x40 ^ 0x30 = 0x28.
  for (size_t i = 0; i < 16; ++i) {
    out[i] = static_cast<uint8_t>(in[i] ^ prev ^ key[i]);
    prev = out[i];
  }
  return out;
}

// The 16-digit key: second, month, hour, day, centiseconds, year, minute. Out-of-range fields
// are cut to their width so that the key keeps 16 digits whatever a test passes in.
Block16 TimeKey(const CreationTime& t) {
  auto field = [](int value, int width, int modulus) {
    int v = value % modulus;
    // The remainder takes the sign of the dividend in C++, so a negative field is lifted back into
    // range: -1 with modulus 100 becomes 99. A minus sign would otherwise take up one of the
    // digits.
    if (v < 0) v += modulus;
    char text[8];
    std::snprintf(text, sizeof text, "%0*d", width, v);
    return std::string(text);
  };
  // Six fields of two digits and a year of four make the 16. Milliseconds are cut to centiseconds,
  // 987 giving "98", so times within the same hundredth of a second share a key.
  std::string digits = field(t.second, 2, 100) + field(t.month, 2, 100) + field(t.hour, 2, 100) +
                       field(t.day, 2, 100) + field(t.millisecond / 10, 2, 100) +
                       field(t.year, 4, 10000) + field(t.minute, 2, 100);
  assert(digits.size() == 16);
  Block16 key{};
  // The key bytes are the digit characters themselves, '0' being 0x30, without a terminator.
  std::memcpy(key.data(), digits.data(), 16);
  return key;
}

}  // namespace

std::array<uint8_t, 16> FileIdentifier(const CreationTime& time) {
  return ChainedXor(kCodeTemplate, TimeKey(time));
}

// The innermost pass equals FileIdentifier for the same time; the fixed key and then the time key
// again are chained over it. Identifier and footer code therefore agree only when both come from
// one CreationTime.
std::array<uint8_t, 16> FooterCode(const CreationTime& time) {
  Block16 key = TimeKey(time);
  return ChainedXor(ChainedXor(ChainedXor(kCodeTemplate, key), kCodeFixedKey), key);
}

// ---- Shared header records ------------------------------------------------------------------

namespace {

constexpr const char* kCreator = "fbxbake test writer";

// Unlike TimeKey, this does not cut fields to their width: an out-of-range value makes the text
// longer.
std::string CreationTimeText(const CreationTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d:%03d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.millisecond);
  return text;
}

// The time fields go in as given, without range checks. The binary writer asks for the
// EncryptionType record and the ASCII writer does not; that is the only difference between their
// extensions.
FbxRecord HeaderExtension(uint32_t version, const CreationTime& t, bool withEncryption) {
  FbxRecord stamp =
      Rec("CreationTimeStamp", {},
          {Rec("Version", {I32(1000)}), Rec("Year", {I32(t.year)}), Rec("Month", {I32(t.month)}),
           Rec("Day", {I32(t.day)}), Rec("Hour", {I32(t.hour)}), Rec("Minute", {I32(t.minute)}),
           Rec("Second", {I32(t.second)}), Rec("Millisecond", {I32(t.millisecond)})});
  std::vector<FbxRecord> children;
  children.push_back(Rec("FBXHeaderVersion", {I32(1003)}));
  children.push_back(Rec("FBXVersion", {I32(static_cast<int32_t>(version))}));
  if (withEncryption) children.push_back(Rec("EncryptionType", {I32(0)}));
  children.push_back(std::move(stamp));
  children.push_back(Rec("Creator", {Text(kCreator)}));
  return Rec("FBXHeaderExtension", {}, std::move(children));
}

// ---- Binary container -----------------------------------------------------------------------

constexpr uint8_t kFooterMagic[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                      0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};

// The state handed through all the Put functions. Positions are indexes into `bytes` and double as
// file offsets, so nothing may be inserted before data already written. `layout` belongs to the
// caller and may be null, in which case no positions are recorded.
struct BinaryOut {
  std::vector<uint8_t> bytes;
  bool bigEndian = false;
  bool wideHeaders = false;  // 64-bit record header fields
  bool compressArrays = true;
  BinaryLayout* layout = nullptr;
};

void PutByte(BinaryOut& out, uint8_t b) { out.bytes.push_back(b); }

// Writes the low `size` bytes of `bits` in the file's byte order.
void PutNumber(BinaryOut& out, uint64_t bits, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // For 0x01020304 in four bytes, little endian gives 04 03 02 01 and big endian 01 02 03 04.
    // Negative integers arrive in two's complement, so -2 in two bytes is FE FF in little endian.
    size_t shift = out.bigEndian ? (size - 1 - i) * 8 : i * 8;
    out.bytes.push_back(static_cast<uint8_t>(bits >> shift));
  }
}

// Overwrites a field that PutNumber reserved earlier. The field has to lie wholly within the bytes
// written so far; the buffer keeps its length, so recorded offsets stay valid.
void PatchNumber(BinaryOut& out, size_t at, uint64_t bits, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    size_t shift = out.bigEndian ? (size - 1 - i) * 8 : i * 8;
    out.bytes[at + i] = static_cast<uint8_t>(bits >> shift);
  }
}

void PutText(BinaryOut& out, std::string_view text) {
  out.bytes.insert(out.bytes.end(), text.begin(), text.end());
}

size_t HeaderFieldSize(const BinaryOut& out) { return out.wideHeaders ? 8 : 4; }

// Meant for array codes only: number lists carry capital codes and are unfolded into scalars
// before they are written.
size_t ElementSize(char code) {
  switch (code) {
    case 'b':
    case 'c':
      return 1;
    case 'h':
      return 2;
    case 'i':
    case 'f':
      return 4;
    default:  // 'l' 'd'
      return 8;
  }
}

// 'D' is listed for F64List, whose numbers sit in `reals`. Scalars have no elements here and are
// counted by ValueCount instead.
size_t ElementCount(const FbxValue& value) {
  const bool reals = value.code == 'f' || value.code == 'd' || value.code == 'D';
  return reals ? value.reals.size() : value.integers.size();
}

// The array's elements as stored before compression, in the file's byte order.
std::vector<uint8_t> ArrayElementBytes(const BinaryOut& layout, const FbxValue& value) {
  // A scratch buffer, so that PutNumber can be reused and the elements compressed as a whole;
  // `layout` only lends its byte order.
  BinaryOut out;
  out.bigEndian = layout.bigEndian;
  size_t size = ElementSize(value.code);
  out.bytes.reserve(ElementCount(value) * size);
  if (value.code == 'f') {
    for (double v : value.reals) PutNumber(out, std::bit_cast<uint32_t>(static_cast<float>(v)), 4);
  } else if (value.code == 'd') {
    for (double v : value.reals) PutNumber(out, std::bit_cast<uint64_t>(v), 8);
  } else {
    for (int64_t v : value.integers) PutNumber(out, static_cast<uint64_t>(v), size);
  }
  // A member of a local is not moved implicitly on return, so without std::move the whole buffer
  // would be copied.
  return std::move(out.bytes);
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& plain) {
  // compressBound gives the largest possible result. compress2 reads `size` as the capacity and
  // overwrites it with the length used, to which the buffer is then trimmed.
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::vector<uint8_t> packed(size);
  int rc = compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()),
                     Z_DEFAULT_COMPRESSION);
  assert(rc == Z_OK);
  (void)rc;
  packed.resize(size);
  return packed;
}

void PutArray(BinaryOut& out, const FbxValue& value) {
  std::vector<uint8_t> stored = ArrayElementBytes(out, value);
  // An encoding set on the value wins over the file-wide switch and is written unchanged, so a
  // test can store an unknown one. Only 1 compresses; with any other number the plain elements
  // follow.
  int encoding = value.encoding >= 0 ? value.encoding : (out.compressArrays ? 1 : 0);
  if (encoding == 1) stored = ZlibCompress(stored);
  // This counts elements, while the length further down counts stored bytes after compression.
  // Three uncompressed I32 elements give count 3, encoding 0 and length 12.
  PutNumber(out, ElementCount(value), 4);
  // The encoding byte comes first in either byte order; the other three stay zero.
  PutByte(out, static_cast<uint8_t>(encoding));
  PutByte(out, 0);
  PutByte(out, 0);
  PutByte(out, 0);
  PutNumber(out, stored.size(), 4);
  out.bytes.insert(out.bytes.end(), stored.begin(), stored.end());
}

// "Class::Name" is stored as Name \0 \1 Class, the binary form of an object name.
std::string BinaryText(const std::string& text) {
  // The first "::" splits the text: "Model::Cube" becomes Cube \0 \1 Model, and in "A::B::C" the
  // name is "B::C". The two separator bytes replace the two colons, so the length does not change.
  // PutValue applies this to every 'S' value; bytes that must stay untouched go in as Raw.
  size_t sep = text.find("::");
  if (sep == std::string::npos) return text;
  std::string stored = text.substr(sep + 2);
  stored += '\0';
  stored += '\1';
  stored += text.substr(0, sep);
  return stored;
}

void PutValue(BinaryOut& out, const FbxValue& value) {
  PutByte(out, static_cast<uint8_t>(value.code));
  switch (value.code) {
    case 'C':
    case 'Z':
      PutNumber(out, static_cast<uint64_t>(value.integer), 1);
      break;
    case 'Y':
      PutNumber(out, static_cast<uint64_t>(value.integer), 2);
      break;
    case 'I':
      PutNumber(out, static_cast<uint64_t>(value.integer), 4);
      break;
    case 'L':
      PutNumber(out, static_cast<uint64_t>(value.integer), 8);
      break;
    case 'F':
      PutNumber(out, std::bit_cast<uint32_t>(static_cast<float>(value.real)), 4);
      break;
    case 'D':
      PutNumber(out, std::bit_cast<uint64_t>(value.real), 8);
      break;
    case 'S': {
      std::string stored = BinaryText(value.bytes);
      PutNumber(out, stored.size(), 4);
      PutText(out, stored);
      break;
    }
    case 'R':
      PutNumber(out, value.bytes.size(), 4);
      PutText(out, value.bytes);
      break;
    default:
      // The array codes end up here, since lists have already been split into their scalar codes.
      PutArray(out, value);
      break;
  }
}

// The number of values a record's FbxValues stand for.
size_t ValueCount(const std::vector<FbxValue>& values) {
  size_t count = 0;
  for (const FbxValue& value : values) count += value.list ? ElementCount(value) : 1;
  return count;
}

// Calls `put(scalar)` for every value a record's FbxValues stand for, lists element by element.
template <class Put>
void ForEachValue(const std::vector<FbxValue>& values, Put put) {
  for (const FbxValue& value : values) {
    if (!value.list) {
      put(value);
      continue;
    }
    // One temporary is reused for the whole list, so `put` must not keep the address of a list
    // element.
    FbxValue element;
    element.code = value.code;
    for (size_t i = 0; i < ElementCount(value); ++i) {
      if (value.code == 'D') {
        element.real = value.reals[i];
      } else {
        element.integer = value.integers[i];
      }
      put(element);
    }
  }
}

void PutNullRecord(BinaryOut& out) {
  // A header with all fields zero and an empty name: three fields and the name length byte, 13
  // bytes with narrow headers and 25 with wide ones.
  out.bytes.insert(out.bytes.end(), 3 * HeaderFieldSize(out) + 1, 0);
}

// Writes the header with placeholders, then values and children, and patches the sizes in
// afterwards. A record "Year" with one I32 at offset 100, narrow headers, has 12 + 1 + 4 header
// bytes and 5 value bytes: its list starts at 117, its list length is 5 and its end offset 122.
void PutRecord(BinaryOut& out, const FbxRecord& record, int depth) {
  size_t field = HeaderFieldSize(out);
  size_t start = out.bytes.size();
  PutNumber(out, 0, field);  // end offset, patched below
  PutNumber(out, ValueCount(record.values), field);
  PutNumber(out, 0, field);  // property list length, patched below
  assert(record.name.size() <= 255);
  PutByte(out, static_cast<uint8_t>(record.name.size()));
  PutText(out, record.name);
  size_t listStart = out.bytes.size();
  size_t layoutIndex = 0;
  if (out.layout != nullptr) {
    // Kept as an index, not a reference: the children append to the same vector and may reallocate
    // it. Pushing before the recursion lists parents ahead of their children.
    layoutIndex = out.layout->records.size();
    out.layout->records.push_back({record.name, depth, start, listStart, 0});
  }
  ForEachValue(record.values, [&](const FbxValue& value) { PutValue(out, value); });
  // Done before the children are written, because the length covers the values alone.
  PatchNumber(out, start + 2 * field, out.bytes.size() - listStart, field);
  if (!record.children.empty() || record.block) {
    for (const FbxRecord& child : record.children) PutRecord(out, child, depth + 1);
    // The null record closes the list of children, and is also what marks an empty block as
    // present.
    PutNullRecord(out);
  }
  // The end offset is absolute, counted from the start of the file, and includes the children and
  // their null record.
  PatchNumber(out, start, out.bytes.size(), field);
  if (out.layout != nullptr) out.layout->records[layoutIndex].end = out.bytes.size();
}

void PutHeader(BinaryOut& out, const BinaryWriteOptions& options) {
  std::string magic = options.magic;
  // Pads a short magic with spaces and cuts a long one, so the fields after it keep their
  // positions and the header is 27 bytes long.
  magic.resize(20, ' ');
  PutText(out, magic);
  PutByte(out, 0);
  PutByte(out, 0x1A);
  PutByte(out, options.bigEndian ? 1 : 0);
  PutNumber(out, options.version, 4);
}

// The footer code, padding to the next multiple of 16 (a full 16 when already there), the
// section length (0 for the main section), the version, 120 zero bytes and the footer magic.
void PutFooter(BinaryOut& out, const BinaryWriteOptions& options, size_t sectionStart,
               SectionLayout& section) {
  Block16 code = FooterCode(options.creationTime);
  section.footerCode = out.bytes.size();
  out.bytes.insert(out.bytes.end(), code.begin(), code.end());
  // 37 bytes so far give 11 of padding, 32 give 16. What follows the padding is 4 + 4 + 120 + 16 =
  // 144 bytes, itself a multiple of 16, so the footer also ends on such a boundary.
  size_t padding = 16 - out.bytes.size() % 16;
  out.bytes.insert(out.bytes.end(), padding, 0);
  section.lengthField = out.bytes.size();
  // A start of 0 marks the main section; a further section cannot start there, as the file header
  // comes first. Its length runs from its first record up to this field.
  PutNumber(out, sectionStart == 0 ? 0 : section.lengthField - sectionStart, 4);
  PutNumber(out, options.version, 4);
  out.bytes.insert(out.bytes.end(), 120, 0);
  out.bytes.insert(out.bytes.end(), std::begin(kFooterMagic), std::end(kFooterMagic));
}

// One section's top-level records and null record; `main` sections start with the header
// extension. Further sections always get a footer, since only that makes them findable.
void PutSection(BinaryOut& out, const std::vector<FbxRecord>& records,
                const BinaryWriteOptions& options, bool main) {
  SectionLayout section;
  section.start = out.bytes.size();
  if (main && options.headerExtension) {
    PutRecord(out, HeaderExtension(options.version, options.creationTime, true), 0);
    // The main section is recorded as starting after the header extension, so the start taken
    // above is replaced.
    section.start = out.bytes.size();
  }
  // Applies to further sections too, each repeating the same identifier and time.
  if (options.fileId) {
    Block16 id = FileIdentifier(options.creationTime);
    PutRecord(out, Rec("FileId", {Raw(std::string(id.begin(), id.end()))}), 0);
    PutRecord(out, Rec("CreationTime", {Text(CreationTimeText(options.creationTime))}), 0);
  }
  for (const FbxRecord& record : records) PutRecord(out, record, 0);
  section.nullRecord = out.bytes.size();
  PutNullRecord(out);
  // Fills in the footer positions of `section`, which is why the section is recorded only
  // afterwards. Without a footer those positions keep their initial values.
  if (!main || options.footer) PutFooter(out, options, main ? 0 : section.start, section);
  if (out.layout != nullptr) out.layout->sections.push_back(section);
}

}  // namespace

std::vector<uint8_t> WriteBinaryFbx(const std::vector<FbxRecord>& records,
                                    const BinaryWriteOptions& options, BinaryLayout* layout) {
  BinaryOut out;
  out.bigEndian = options.bigEndian;
  // From version 7500 on, the three record header fields take 8 bytes each instead of 4.
  out.wideHeaders = options.version >= 7500;
  out.compressArrays = options.compressArrays;
  out.layout = layout;
  // Clears what an earlier call left, so that one layout object can be reused.
  if (layout != nullptr) *layout = {};
  PutHeader(out, options);
  PutSection(out, records, options, true);
  for (const std::vector<FbxRecord>& section : options.furtherSections) {
    PutSection(out, section, options, false);
  }
  return std::move(out.bytes);
}

// ---- ASCII container ------------------------------------------------------------------------

namespace {

constexpr size_t kAsciiLineWidth = 1000;  // long arrays wrap after a comma near this width
constexpr size_t kListValues = 16;        // records of more values are written as number lists

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // A last group of n bytes gives n + 1 letters and is filled up with '='. The single byte "M"
    // (0x4D) makes the group 0x4D0000, whose first two six-bit parts are 19 and 16: "TQ==".
    size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return text;
}

// Quotes become entities so that they do not end the text early, and line breaks so that it stays
// on its line. A "Class::Name" text is kept in that order, unlike in the binary form.
std::string QuotedText(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') {
      quoted += "&quot;";
    } else if (c == '\n') {
      quoted += "&lf;";
    } else if (c == '\r') {
      quoted += "&cr;";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

template <class T>
void AppendShortest(std::string& out, T v) {
  char text[64];
  // Gives the fewest digits that read back as the same value, whatever the locale. It writes no
  // terminator, hence the append by end pointer.
  auto result = std::to_chars(text, text + sizeof text, v);
  out.append(text, result.ptr);
}

void AppendScalar(std::string& out, const FbxValue& value) {
  switch (value.code) {
    case 'C':
      out += static_cast<char>(value.integer);
      break;
    case 'F':
      // The cast selects the float overload: 0.1 prints as 0.1, where the same float widened to
      // double would print as 0.10000000149011612.
      AppendShortest(out, static_cast<float>(value.real));
      break;
    case 'D':
      AppendShortest(out, value.real);
      break;
    case 'S':
      out += QuotedText(value.bytes);
      break;
    case 'R':
      out += '"' + Base64(value.bytes) + '"';
      break;
    default:  // Z Y I L
      AppendShortest(out, value.integer);
      break;
  }
}

// Array codes are lower case and scalar codes upper case, so number lists do not count as arrays.
bool IsArray(const FbxValue& value) { return value.code >= 'a' && value.code <= 'z'; }

void AppendElement(std::string& out, const FbxValue& value, size_t i) {
  if (value.code == 'f') {
    AppendShortest(out, static_cast<float>(value.reals[i]));
  } else if (value.code == 'd') {
    AppendShortest(out, value.reals[i]);
  } else {
    AppendShortest(out, value.integers[i]);
  }
}

// The one "a" record that holds an array's elements, wrapped after a comma on long lines.
void AppendArrayBody(std::string& out, const FbxValue& value, const std::string& indent) {
  out += indent;
  out += "a: ";
  size_t lineStart = out.size();
  size_t count = ElementCount(value);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      out += ',';
      // Checked after the comma, so a line can pass the width by about one element but a number is
      // never split. The indent is not counted.
      if (out.size() - lineStart > kAsciiLineWidth) {
        out += '\n';
        out += indent;
        lineStart = out.size();
      }
    }
    AppendElement(out, value, i);
  }
  out += '\n';
}

void AppendRecord(std::string& out, const FbxRecord& record, int depth) {
  std::string indent(depth, '\t');
  out += indent;
  out += record.name;
  out += ':';
  const FbxValue* array = nullptr;
  // Long lists of values (number lists of version-6 files) go on as exporters write them:
  // continuation lines that start with the comma.
  const bool list = ValueCount(record.values) > kListValues;
  size_t lineStart = out.size();
  size_t i = 0;
  // An array puts only its count here, and its elements follow in the block: "Weights" with the
  // doubles 1 and 2.5 reads "Weights: *2 {", then "a: 1,2.5" one level deeper, then "}".
  ForEachValue(record.values, [&](const FbxValue& value) {
    if (!list) {
      out += i == 0 ? " " : ", ";
    } else if (i == 0) {
      out += ' ';
    } else if (out.size() - lineStart > kAsciiLineWidth) {
      out += '\n' + indent + "    ,";
      lineStart = out.size();
    } else {
      out += ',';
    }
    if (IsArray(value)) {
      out += '*';
      AppendShortest(out, static_cast<uint64_t>(ElementCount(value)));
      // The pointer is used after the loop. It refers to the record's own value, since only list
      // elements are passed as a temporary. Just the first array of a record gets its elements
      // written.
      if (array == nullptr) array = &value;
    } else {
      AppendScalar(out, value);
    }
    ++i;
  });
  if (array == nullptr && record.children.empty() && !record.block) {
    out += '\n';
    return;
  }
  out += " {\n";
  // An array owns its record's nested block; a record with an array has no other children.
  if (array != nullptr) AppendArrayBody(out, *array, indent + '\t');
  for (const FbxRecord& child : record.children) AppendRecord(out, child, depth + 1);
  out += indent;
  out += "}\n";
}

}  // namespace

std::string WriteAsciiFbx(const std::vector<FbxRecord>& records, const AsciiWriteOptions& options) {
  char firstLine[80];
  // The version is split by its decimal digits: 7400 gives 7.4.0 and 6100 gives 6.1.0.
  std::snprintf(firstLine, sizeof firstLine, "; FBX %u.%u.%u project file\n",
                options.version / 1000, options.version % 1000 / 100, options.version % 100);
  std::string out = firstLine;
  out += "; ----------------------------------------------------\n\n";
  if (options.headerExtension) {
    AppendRecord(out, HeaderExtension(options.version, options.creationTime, false), 0);
  }
  for (const FbxRecord& record : records) AppendRecord(out, record, 0);
  if (!options.crlf) return out;
  // Texts carry their line breaks as entities, so every LF here ends a line.
  std::string crlf;
  crlf.reserve(out.size() + out.size() / 16);
  for (char c : out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

// ---- Files ----------------------------------------------------------------------------------

namespace {

bool WriteBytes(const std::string& path, const char* data, size_t size) {
  // Binary mode keeps the platform from translating line feeds, which would shift the offsets in a
  // binary file. An existing file is replaced.
  std::ofstream file(PathFromUtf8(path), std::ios::binary);
  file.write(data, static_cast<std::streamsize>(size));
  // Closing first flushes the buffer, so a failed flush shows in the result. A failed open sets
  // the same state and also comes back as false.
  file.close();
  return !file.fail();
}

}  // namespace

bool WriteFile(const std::string& path, const std::string& bytes) {
  return WriteBytes(path, bytes.data(), bytes.size());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteBytes(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace fbxbake::detail::testing
