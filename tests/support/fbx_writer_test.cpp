// The test-side writer must write what it claims, or every reader test built on it proves nothing.
#include "support/fbx_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace fbxbake::detail::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Assembles a little-endian number of up to 8 bytes: the bytes 34 12 give 0x1234. Reading through
// `at` makes an offset past the end of the file throw, so a wrong layout fails the test instead of
// reading stray memory.
uint64_t LoadLE(const Bytes& bytes, size_t at, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= uint64_t{bytes.at(at + i)} << (8 * i);
  return v;
}

// The same for big-endian files: earlier bytes are shifted up as later ones arrive, so 12 34 gives
// 0x1234.
uint64_t LoadBE(const Bytes& bytes, size_t at, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v = (v << 8) | bytes.at(at + i);
  return v;
}

TEST(FooterCode, MatchesTheWorkedExample) {
  CreationTime time;  // 1970-01-01 10:00:00:000
  std::array<uint8_t, 16> id = {0x28, 0xB3, 0x2A, 0xEB, 0xB6, 0x24, 0xCC, 0xC2,
                                0xBF, 0xC8, 0xB0, 0x2A, 0xA9, 0x2B, 0xFC, 0xF1};
  std::array<uint8_t, 16> code = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                  0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
  EXPECT_EQ(FileIdentifier(time), id);
  EXPECT_EQ(FooterCode(time), code);
}

// Input of the pass that makes the identifier, and of the first of the three passes that make the
// footer code. The test below recovers it from both.
constexpr std::array<uint8_t, 16> kTemplate = {0x58, 0xAB, 0xA9, 0xF0, 0x6C, 0xA2, 0xD8, 0x3F,
                                               0x4D, 0x47, 0x49, 0xA3, 0xB4, 0xB2, 0xE7, 0x3D};
// Key of the footer code's middle pass; the passes before and after it are keyed on the creation
// time's text.
constexpr std::array<uint8_t, 16> kFixedKey = {0xE2, 0x4F, 0x7B, 0x5F, 0xCD, 0xE4, 0xC8, 0x6D,
                                               0xDB, 0xD8, 0xFB, 0xD7, 0x40, 0x58, 0xC6, 0x78};

// Undoes one chained pass: in[i] = out[i] ^ out[i - 1] ^ key[i], with 64 before the first byte.
std::array<uint8_t, 16> UndoPass(const std::array<uint8_t, 16>& out,
                                 const std::array<uint8_t, 16>& key) {
  std::array<uint8_t, 16> in{};
  uint8_t prev = 64;
  for (size_t i = 0; i < 16; ++i) {
    in[i] = static_cast<uint8_t>(out[i] ^ prev ^ key[i]);
    // The chain runs over the output bytes, so the byte carried on is out[i], not the recovered
    // in[i]. For the default time the identifier starts with 0x28 and the key text with '0'
    // (0x30): 0x28 ^ 64 ^ 0x30 = 0x58, the template's first byte.
    prev = out[i];
  }
  return in;
}

// Takes exactly 16 characters and drops the terminator, so `digits` must hold at least 16.
std::array<uint8_t, 16> KeyText(const char* digits) {
  std::array<uint8_t, 16> key{};
  std::memcpy(key.data(), digits, 16);
  return key;
}

// The identifier's pass gives away its key text, which shows the order of the fields; the footer
// code must then pass the reader's check against that identifier.
TEST(FooterCode, KeysOnTheCreationTimeFieldsInOrder) {
  struct Row {
    CreationTime time;
    const char* key;  // second, month, hour, day, centiseconds, year, minute
  };
  // In the first row month, day, hour, minute and second are all different, so two swapped fields
  // would change the key. It reads 06 02 04 03 78 2001 05: the 789 milliseconds are cut to 78
  // centiseconds, not rounded to 79, just as 999 gives 99 in the second row.
  for (const Row& row : {Row{{2001, 2, 3, 4, 5, 6, 789}, "0602040378200105"},
                         Row{{2023, 12, 31, 23, 59, 58, 999}, "5812233199202359"},
                         Row{{1970, 1, 1, 10, 0, 0, 0}, "0001100100197000"}}) {
    SCOPED_TRACE(row.key);
    std::array<uint8_t, 16> key = KeyText(row.key);
    std::array<uint8_t, 16> id = FileIdentifier(row.time);
    EXPECT_EQ(UndoPass(id, kTemplate), key);  // key and input play the same part in a pass
    EXPECT_EQ(UndoPass(id, key), kTemplate);
    std::array<uint8_t, 16> code = FooterCode(row.time);
    // Undone from the last pass to the first: time key, fixed key, time key. Any other order would
    // not lead back to the template.
    EXPECT_EQ(UndoPass(UndoPass(UndoPass(code, key), kFixedKey), key), kTemplate);
  }
}

TEST(WriteBinaryFbx, WritesTheHeader) {
  BinaryWriteOptions options = Bare(7300);
  // With no records and the `Bare` options, only the parts that cannot be switched off remain.
  Bytes file = WriteBinaryFbx({}, options);
  ASSERT_EQ(file.size(), 27u + 13u);  // header and the top-level null record
  EXPECT_EQ(std::memcmp(file.data(), "Kaydara FBX Binary  ", 20), 0);
  EXPECT_EQ(file[20], 0);
  EXPECT_EQ(file[21], 0x1A);
  EXPECT_EQ(file[22], 0);
  EXPECT_EQ(LoadLE(file, 23, 4), 7300u);

  options.bigEndian = true;
  options.magic = "Autodesk FBX Binary ";
  file = WriteBinaryFbx({}, options);
  // Compares 21 bytes to take in the zero after the 20-character magic.
  EXPECT_EQ(std::memcmp(file.data(), "Autodesk FBX Binary \0", 21), 0);
  // Byte 22 tells the byte order: zero above for little-endian, nonzero here. The version after it
  // is already stored in the chosen order.
  EXPECT_NE(file[22], 0);
  EXPECT_EQ(LoadBE(file, 23, 4), 7300u);
}

TEST(WriteBinaryFbx, RecordHeadersWidenFrom7500) {
  struct Row {
    uint32_t version;
    size_t field;
  };
  for (Row row : {Row{7400, 4}, Row{7500, 8}, Row{7700, 8}}) {
    SCOPED_TRACE(row.version);
    Bytes file = WriteBinaryFbx({Rec("Ab", {I32(-2)}, {Rec("X")})}, Bare(row.version));
    // Three fields (end offset, property count, property list length) and one byte for the name's
    // length: 13 bytes with 4-byte fields, 25 with 8-byte ones.
    size_t header = 3 * row.field + 1;
    size_t at = 27;
    // Skips the two-letter name and the one property, a type code and 4 bytes of integer. For
    // version 7400 this puts the child at 27 + 13 + 7 = 47, the nested null record at 61, the
    // record's end at 74 and the end of the file at 87. End offsets count from the start of the
    // file, not of the record.
    size_t child = at + header + 2 + 5;
    size_t nestedNull = child + header + 1;
    size_t end = nestedNull + header;
    EXPECT_EQ(LoadLE(file, at, row.field), end);                 // end offset
    EXPECT_EQ(LoadLE(file, at + row.field, row.field), 1u);      // property count
    EXPECT_EQ(LoadLE(file, at + 2 * row.field, row.field), 5u);  // property list length
    EXPECT_EQ(file[at + 3 * row.field], 2);
    EXPECT_EQ(std::string(file.begin() + at + header, file.begin() + at + header + 2), "Ab");
    EXPECT_EQ(file[at + header + 2], 'I');
    EXPECT_EQ(LoadLE(file, at + header + 3, 4), 0xFFFFFFFEu);
    EXPECT_EQ(LoadLE(file, child, row.field), nestedNull);  // the child, then two null records
    EXPECT_EQ(file.size(), end + header);
    // The child has no block and so no null record of its own. What follows it is the null record
    // closing the parent's block and the top-level one, zeros throughout.
    for (size_t i = nestedNull; i < file.size(); ++i) EXPECT_EQ(file[i], 0) << i;
  }
}

TEST(WriteBinaryFbx, WritesEveryScalarCode) {
  struct Row {
    FbxValue value;
    Bytes payload;  // code and payload, little-endian
  };
  // The text's length prefix counts the two separator bytes, so "Model::Cube" stays at 11 when its
  // halves are swapped. The array row holds the code, the element count, the encoding and the
  // payload's size in bytes, then the elements.
  std::vector<Row> rows = {
      {Char('T'), {'C', 'T'}},
      {I8(-1), {'Z', 0xFF}},
      {I16(0x1234), {'Y', 0x34, 0x12}},
      {Bool(true), {'I', 1, 0, 0, 0}},
      {I64(-2), {'L', 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {F32(1.5f), {'F', 0, 0, 0xC0, 0x3F}},
      {F64(1.5), {'D', 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {Text("ab"), {'S', 2, 0, 0, 0, 'a', 'b'}},
      {Text("Model::Cube"), {'S', 11, 0, 0, 0, 'C', 'u', 'b', 'e', 0, 1, 'M', 'o', 'd', 'e', 'l'}},
      {Raw(std::string("\0\xff", 2)), {'R', 2, 0, 0, 0, 0, 0xFF}},
      {I16Array({1, -1}), {'h', 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0xFF, 0xFF}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.value.code);
    // `Bare` leaves array compression on, so the array asks for plain encoding itself; otherwise
    // its payload would be a zlib stream and not the listed bytes.
    row.value.encoding = row.value.code == 'h' ? 0 : -1;
    Bytes file = WriteBinaryFbx({Rec("V", {row.value})}, Bare());
    // Cuts away the file header, the 13-byte record header with its one-letter name, and the
    // top-level null record at the end.
    Bytes payload(file.begin() + 27 + 14, file.end() - 13);
    EXPECT_EQ(payload, row.payload);
  }
}

TEST(WriteBinaryFbx, BigEndianSwapsNumbersButNotTheEncodingByte) {
  BinaryWriteOptions options = Bare();
  options.bigEndian = true;
  options.compressArrays = false;
  Bytes file = WriteBinaryFbx({Rec("V", {I32(1), I32Array({2})})}, options);
  // The record ends where the 13-byte top-level null record starts.
  EXPECT_EQ(LoadBE(file, 27, 4), file.size() - 13);
  EXPECT_EQ(LoadBE(file, 31, 4), 2u);
  Bytes payload(file.begin() + 27 + 14, file.end() - 13);
  Bytes expected = {'I', 0, 0, 0, 1, 'i', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2};
  EXPECT_EQ(payload, expected);
}

TEST(WriteBinaryFbx, CompressedArrayInflatesToItsElements) {
  std::vector<double> reals;
  for (int i = 0; i < 1000; ++i) reals.push_back(i * 0.25);
  Bytes file = WriteBinaryFbx({Rec("V", {F64Array(reals)})}, Bare());
  size_t at = 27 + 14;
  ASSERT_EQ(file[at], 'd');
  EXPECT_EQ(LoadLE(file, at + 1, 4), 1000u);
  EXPECT_EQ(LoadLE(file, at + 5, 4), 1u);  // encoding 1, three zero bytes
  // The size of the compressed stream, which starts 13 bytes after the type code's offset: the
  // code and three 4-byte fields. The check below pins the stream's end to the null record before
  // zlib is given that length.
  size_t stored = LoadLE(file, at + 9, 4);
  ASSERT_EQ(at + 13 + stored, file.size() - 13);
  EXPECT_LT(stored, 8000u);

  std::vector<double> inflated(1000);
  // In and out: the buffer's capacity going in, the number of bytes inflated coming back.
  uLongf size = 8000;
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, file.data() + at + 13,
                       static_cast<uLong>(stored)),
            Z_OK);
  EXPECT_EQ(size, 8000u);
  EXPECT_EQ(inflated, reals);
}

TEST(WriteBinaryFbx, FooterIsAlignedAndEndsWithTheMagic) {
  const Bytes magic = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                       0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
  BinaryWriteOptions options;
  options.creationTime = {2021, 12, 31, 23, 59, 58, 999};
  // Names of growing length move the null record across every alignment, both 0 mod 16.
  for (size_t n = 1; n <= 16; ++n) {
    SCOPED_TRACE(n);
    Bytes file = WriteBinaryFbx({Rec(std::string(n, 'x'))}, options);
    ASSERT_EQ(file.size() % 16, 0u);
    EXPECT_EQ(Bytes(file.end() - 16, file.end()), magic);
    // The footer's tail has a fixed size: 4 bytes of section length, 4 of version, 120 zeros and
    // the 16-byte magic make 144.
    size_t lengthField = file.size() - 144;
    // The main section stores a length of 0, which tells a reader walking backwards that no
    // section comes before it.
    EXPECT_EQ(LoadLE(file, lengthField, 4), 0u);
    EXPECT_EQ(LoadLE(file, lengthField + 4, 4), 7400u);
    for (size_t i = lengthField + 8; i < file.size() - 16; ++i) ASSERT_EQ(file[i], 0);
    // Footer code, then 1 to 16 zero bytes of padding, right after the top-level null record.
    std::array<uint8_t, 16> code = FooterCode(options.creationTime);
    // The padding varies, so the code is searched for backwards from the last place it could fit.
    // The length field sits on a multiple of 16; a code ending 3 bytes past such a boundary is
    // followed by 13 zeros, and one ending right on it by a full 16.
    size_t codeAt = lengthField - 16;
    while (!std::equal(code.begin(), code.end(), file.begin() + codeAt)) --codeAt;
    size_t padding = lengthField - codeAt - 16;
    EXPECT_GE(padding, 1u);
    EXPECT_LE(padding, 16u);
    EXPECT_EQ(Bytes(file.begin() + codeAt - 13, file.begin() + codeAt), Bytes(13, 0));
  }
}

// The optional records come first, in the order real exporters write them.
TEST(WriteBinaryFbx, WritesHeaderExtensionFileIdAndCreationTime) {
  BinaryWriteOptions options;
  options.creationTime = {2001, 2, 3, 4, 5, 6, 7};
  Bytes file = WriteBinaryFbx({}, options);
  std::string text(file.begin(), file.end());
  size_t extension = text.find("FBXHeaderExtension");
  size_t fileId = text.find("FileId");
  // Searched from "FileId" on, because "CreationTimeStamp" in the header extension contains the
  // same word earlier in the file.
  size_t creation = text.find("CreationTime", fileId);
  ASSERT_EQ(extension, 27u + 13u);
  ASSERT_NE(fileId, std::string::npos);
  ASSERT_NE(creation, std::string::npos);
  EXPECT_LT(extension, fileId);
  EXPECT_LT(fileId, creation);
  for (const char* name : {"FBXHeaderVersion", "FBXVersion", "EncryptionType", "CreationTimeStamp",
                           "Millisecond", "Creator"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
  std::array<uint8_t, 16> id = FileIdentifier(options.creationTime);
  // The 16-byte value follows its code and a 4-byte length. The explicit size keeps the zero bytes
  // in the expected string.
  EXPECT_EQ(text.substr(fileId + 6, 5), std::string("R\x10\0\0\0", 5));
  EXPECT_EQ(text.substr(fileId + 11, 16), std::string(id.begin(), id.end()));
  // 17 bytes lead from the name to its text: 12 letters, the 'S' code and a 4-byte length.
  EXPECT_EQ(text.substr(creation + 17, 23), "2001-02-03 04:05:06:007");
}

// A reader finds each section by walking footers back from the end of the file.
TEST(WriteBinaryFbx, FurtherSectionsAreFoundFromTheirFooters) {
  for (uint32_t version : {7400u, 7500u}) {
    SCOPED_TRACE(version);
    BinaryWriteOptions options;
    options.version = version;
    options.furtherSections = {{Rec("Takes", {}, {Rec("Take", {Text("a")})})}, {Rec("More")}};
    BinaryLayout layout;
    Bytes file = WriteBinaryFbx({Rec("Objects", {}, {Rec("Model", {I64(1)})})}, options, &layout);
    ASSERT_EQ(layout.sections.size(), 3u);
    size_t end = file.size();
    // Goes from the last section to the first, as a reader must, since only a section's own footer
    // tells where it starts.
    for (size_t k = layout.sections.size(); k-- > 0;) {
      const SectionLayout& section = layout.sections[k];
      // Rounds the section's end down to a multiple of 16, then steps back over the footer's fixed
      // 144-byte tail.
      size_t lengthField = end - end % 16 - 144;
      ASSERT_EQ(section.lengthField, lengthField);
      EXPECT_EQ(LoadLE(file, lengthField + 4, 4), version);
      uint64_t length = LoadLE(file, lengthField, 4);
      if (k == 0) {
        EXPECT_EQ(length, 0u);
        break;
      }
      // The stored length reaches from the section's first record to the length field itself, not
      // to the end of the footer.
      EXPECT_EQ(lengthField - length, section.start);
      end = section.start;
    }
    // Every record's end-offset field holds the end the layout gives, and names sit where said.
    size_t field = version >= 7500 ? 8 : 4;
    std::vector<std::string> names;
    for (const RecordLayout& record : layout.records) {
      EXPECT_EQ(LoadLE(file, record.start, field), record.end) << record.name;
      size_t nameAt = record.start + 3 * field + 1;
      // The layout gives no name offset, so the name is taken as what lies between the record
      // header and the first property.
      EXPECT_EQ(std::string(file.begin() + nameAt, file.begin() + record.properties), record.name);
      if (record.depth == 0) names.push_back(record.name);
    }
    std::vector<std::string> expected = {
        "FBXHeaderExtension", "FileId", "CreationTime", "Objects",      "FileId",
        "CreationTime",       "Takes",  "FileId",       "CreationTime", "More"};
    EXPECT_EQ(names, expected);
    // The first record is the header extension, and the main section's start is placed after it,
    // at "FileId".
    EXPECT_EQ(layout.sections[0].start, layout.records[0].end);
  }
}

TEST(WriteAsciiFbx, WritesASmallTree) {
  FbxValue packed = F64Array({0, 1.5, -2});
  // The tree covers one case per output rule: a block with and without values, an array that owns
  // its record's block, the three escaped characters, raw bytes, an empty text and a record with
  // nothing in it. The single 0.1f must print as 0.1, its shortest form as a float, not as the
  // longer digits it has once widened to double. Class and name keep their "Model::Cube" order
  // here, unlike in binary files.
  std::vector<FbxRecord> records = {
      Rec("Objects", {},
          {Rec("Model", {I64(1234), Text("Model::Cube"), Text("Mesh")},
               {Rec("Shading", {Char('Y')}), Rec("Vertices", {packed}),
                Rec("Name", {Text("a\"b\nc\rd")}), Rec("Blob", {Raw("hello")}),
                Rec("Real", {F64(0.1), F32(0.1f), I32(-7)}), Rec("Empty", {Text("")})})}),
      Rec("Leaf"),
  };
  AsciiWriteOptions options;
  options.version = 7300;
  options.headerExtension = false;
  EXPECT_EQ(WriteAsciiFbx(records, options),
            "; FBX 7.3.0 project file\n"
            "; ----------------------------------------------------\n"
            "\n"
            "Objects: {\n"
            "\tModel: 1234, \"Model::Cube\", \"Mesh\" {\n"
            "\t\tShading: Y\n"
            "\t\tVertices: *3 {\n"
            "\t\t\ta: 0,1.5,-2\n"
            "\t\t}\n"
            "\t\tName: \"a&quot;b&lf;c&cr;d\"\n"
            "\t\tBlob: \"aGVsbG8=\"\n"
            "\t\tReal: 0.1, 0.1, -7\n"
            "\t\tEmpty: \"\"\n"
            "\t}\n"
            "}\n"
            "Leaf:\n");
}

TEST(WriteAsciiFbx, WritesTheHeaderExtension) {
  AsciiWriteOptions options;
  options.creationTime = {2001, 2, 3, 4, 5, 6, 7};
  std::string text = WriteAsciiFbx({}, options);
  EXPECT_EQ(text.rfind("; FBX 7.4.0 project file\n", 0), 0u);
  EXPECT_NE(text.find("\nFBXHeaderExtension: {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n"),
            std::string::npos);
  EXPECT_NE(text.find("\tCreationTimeStamp: {\n\t\tVersion: 1000\n\t\tYear: 2001\n"),
            std::string::npos);
  // The binary writer's header extension has this record; the ASCII one leaves it out.
  EXPECT_EQ(text.find("EncryptionType"), std::string::npos);
}

TEST(WriteAsciiFbx, EndsLinesWithCrLfWhenAsked) {
  AsciiWriteOptions options;
  options.headerExtension = false;
  options.crlf = true;
  // The line feed inside the text becomes &lf; and so is not touched by the line-end setting.
  EXPECT_EQ(WriteAsciiFbx({Rec("A", {Text("x\ny")}, {Rec("B")})}, options),
            "; FBX 7.4.0 project file\r\n"
            "; ----------------------------------------------------\r\n"
            "\r\n"
            "A: \"x&lf;y\" {\r\n"
            "\tB:\r\n"
            "}\r\n");
}

TEST(WriteAsciiFbx, WrapsLongArraysAfterAComma) {
  // Six digits and a comma per element make about 14,000 characters, enough for many wrapped
  // lines.
  std::vector<int64_t> values(2000, 123456);
  AsciiWriteOptions options;
  options.headerExtension = false;
  std::string text = WriteAsciiFbx({Rec("A", {I32Array(values)})}, options);
  size_t body = text.find("\ta: ");
  ASSERT_NE(body, std::string::npos);
  size_t elements = 0, lines = 0;
  size_t pos = body + 4;
  while (true) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol - pos);
    // The limit leaves slack over 1000, because a line is broken only after a comma.
    EXPECT_LE(line.size(), 1100u);
    for (char c : line) elements += c == ',';
    ++lines;
    // A line ending in a comma goes on in the next one; the last line of the array has none.
    if (line.empty() || line.back() != ',') break;
    // The record is at the top level, so that indentation is one tab: skip the line feed and the
    // tab.
    pos = eol + 2;  // continuation lines keep the "a:" line's indentation
  }
  EXPECT_GT(lines, 1u);
  // 2000 elements need 1999 commas, so wrapping has neither dropped a separator nor added one.
  EXPECT_EQ(elements, values.size() - 1);
}

}  // namespace
}  // namespace fbxbake::detail::testing
