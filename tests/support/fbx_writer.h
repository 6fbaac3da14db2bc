// Test-side FBX writer: builds a record tree in memory and writes it as a binary or an ASCII FBX
// file, so that tests, benchmarks and the shipped sample make their fixtures in code.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fbxbake::detail::testing {

// One value of a record, with its binary type code:
//   'C' character, 'Z' 8-bit, 'Y' 16-bit, 'I' 32-bit, 'L' 64-bit integer, 'F' single, 'D' double,
//   'S' text, 'R' raw bytes, and the arrays 'b' 'c' 'h' 'i' 'l' 'f' 'd'.
struct FbxValue {
  char code = 'I';
  int64_t integer = 0;            // C Z Y I L
  double real = 0;                // F D
  std::string bytes;              // S R
  std::vector<int64_t> integers;  // b c h i l
  std::vector<double> reals;      // f d
  int encoding = -1;              // arrays: 0 plain, 1 zlib, -1 as the write options say
  bool list = false;              // 'I' or 'D' with `integers` or `reals`: one value per element
};

FbxValue Char(char c);
FbxValue I8(int8_t v);
FbxValue I16(int16_t v);
FbxValue I32(int32_t v);
FbxValue I64(int64_t v);
FbxValue Bool(bool v);  // written as 'I' 0 or 1, as exporters do
FbxValue F32(float v);
FbxValue F64(double v);
FbxValue Text(std::string s);  // binary "Class::Name" texts are written as Name \0 \1 Class
FbxValue Raw(std::string bytes);
FbxValue BoolArray(std::vector<int64_t> v);
FbxValue ByteArray(std::vector<int64_t> v);
FbxValue I16Array(std::vector<int64_t> v);
FbxValue I32Array(std::vector<int64_t> v);
FbxValue I64Array(std::vector<int64_t> v);
FbxValue F32Array(std::vector<double> v);
FbxValue F64Array(std::vector<double> v);

// Number lists as version-6 files write them: as many 'I' or 'D' values as elements, held in one
// FbxValue so that large lists stay small in memory.
FbxValue I32List(std::vector<int64_t> v);
FbxValue F64List(std::vector<double> v);

struct FbxRecord {
  std::string name;
  std::vector<FbxValue> values;
  std::vector<FbxRecord> children;
  bool block = false;  // write a nested block even when `children` is empty
};

// Rec("Vertices", {F64Array({0, 0, 0})}) or Rec("Objects", {}, {child, child}).
FbxRecord Rec(std::string name, std::vector<FbxValue> values = {},
              std::vector<FbxRecord> children = {});

struct CreationTime {
  int year = 1970, month = 1, day = 1, hour = 10, minute = 0, second = 0, millisecond = 0;
};

struct BinaryWriteOptions {
  uint32_t version = 7400;  // 7500 and later write 64-bit record headers
  bool bigEndian = false;
  bool compressArrays = true;   // arrays with encoding -1 are written zlib-compressed
  bool headerExtension = true;  // "FBXHeaderExtension" first, with "FBXVersion" = version
  bool fileId = true;           // "FileId" and "CreationTime" with the matching footer code
  bool footer = true;           // the main section's footer after the top-level null record
  CreationTime creationTime;
  std::string magic = "Kaydara FBX Binary  ";
  // Sections after the main one (rare in real files). Each gets "FileId" and "CreationTime" when
  // `fileId` is set, its null record and a footer whose section length leads back to its start.
  std::vector<std::vector<FbxRecord>> furtherSections;
};

// Options for a file holding nothing but the given records: no header extension, no
// identifier, no footer.
inline BinaryWriteOptions Bare(uint32_t version = 7400) {
  BinaryWriteOptions options;
  options.version = version;
  options.headerExtension = false;
  options.fileId = false;
  options.footer = false;
  return options;
}

// Where WriteBinaryFbx put things, so that a test can damage a file at a chosen spot.
struct RecordLayout {
  std::string name;
  int depth = 0;          // 0 for a section's top-level records
  size_t start = 0;       // the record's end-offset field
  size_t properties = 0;  // its first property's type code
  size_t end = 0;         // the first byte after the record and its nested block
};

struct SectionLayout {
  size_t start = 0;        // the first top-level record
  size_t nullRecord = 0;   // the top-level null record
  size_t footerCode = 0;   // the footer's 16-byte code (0 when no footer was written)
  size_t lengthField = 0;  // the footer's section length, then its version (4 bytes each)
};

struct BinaryLayout {
  std::vector<RecordLayout> records;    // every record written, nested ones too, in file order
  std::vector<SectionLayout> sections;  // the main section first
};

struct AsciiWriteOptions {
  uint32_t version = 7400;
  bool headerExtension = true;  // "FBXHeaderExtension" first, with "FBXVersion" = version
  CreationTime creationTime;    // for the header extension's "CreationTimeStamp"
  bool crlf = false;            // end lines with CR LF, as files written on Windows may
};

// Writes the 27-byte header, the header extension, "FileId" and "CreationTime" (as the options
// say), the records, the top-level null record, the footer, then any further sections. Record
// headers are 13 bytes before the name below version 7500 and 25 bytes from 7500 on; a nested
// block (children, or `block` set) ends with a null record of the same width. `layout`, when
// given, receives the offsets of every record and section.
std::vector<uint8_t> WriteBinaryFbx(const std::vector<FbxRecord>& records,
                                    const BinaryWriteOptions& options = {},
                                    BinaryLayout* layout = nullptr);

// Writes "; FBX 7.4.0 project file" (from the version), the header extension when asked, and the
// records as `Name: v, v` lines with tab-indented `{` ... `}` blocks. Texts are quoted with
// &quot; &lf; &cr; for the three characters that need it, reals in their shortest round-trip
// form, raw bytes as quoted Base64 and arrays as `*N {` / `a: v,v,...` / `}` (wrapped after a
// comma near 1000 characters). An array owns its record's nested block: a record holds at most
// one array and then no children.
std::string WriteAsciiFbx(const std::vector<FbxRecord>& records,
                          const AsciiWriteOptions& options = {});

// The identifier and footer code that a writer derives from a creation time.
std::array<uint8_t, 16> FileIdentifier(const CreationTime& time);
std::array<uint8_t, 16> FooterCode(const CreationTime& time);

// Writes bytes to a file (for tests that need a path); returns false on failure.
bool WriteFile(const std::string& path, const std::string& bytes);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace fbxbake::detail::testing
