// The ASCII container through the public reading model: first-line recognition and versions, the
// header extension, how statement text is cut into records and values, value conversions, arrays,
// raw values, times, and text that must not upset the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fbx/records/records.h"
#include "support/containers.h"
#include "support/fbx_writer.h"

namespace fbxbake::detail {
namespace {

constexpr std::string_view kTruncated = "the FBX file is cut off: a block is still open at its end";

using namespace fbxbake::detail::testing;
using namespace std::string_literals;

constexpr const char* kFirstLine = "; FBX 7.4.0 project file\n";

// The text of one file and a reader over it (the reader views the text).
struct AsciiFile {
  std::string text;
  FbxReader reader;
  FbxError error;
};

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Opens `text` as a whole file; on success the main section is open.
bool OpenText(AsciiFile& file, std::string text) {
  file.text = std::move(text);
  if (!OpenFbxBytes(BytesOf(file.text), "test.fbx", file.reader, file.error)) return false;
  return OpenMainSection(file.reader, file.error);
}

// Every record of the innermost block, group by group: name=[value|value]{nested records}.
std::string Dump(FbxReader& reader) {
  std::string out;
  for (int group = 0; group < GroupCount(reader); ++group) {
    const std::string name(GroupName(reader, group));
    for (int index = 0; index < GroupRecordCount(reader, group); ++index) {
      EXPECT_TRUE(FindRecordAt(reader, name, index));
      if (!out.empty()) out += ' ';
      out += name + "=[";
      for (int value = 0, count = ValueCount(reader); value < count; ++value) {
        if (value > 0) out += '|';
        out += ReadText(reader);
      }
      out += ']';
      FbxError error;
      const EnteredBlock block(reader, error);
      if (block.entry == BlockEntry::Entered) out += '{' + Dump(reader) + '}';
    }
  }
  return out;
}

// Opens a file made of the usual first line and `body`, and dumps its top-level records.
std::string DumpBody(const std::string& body) {
  AsciiFile file;
  if (!OpenText(file, kFirstLine + body)) return "not opened: " + file.error.message;
  return Dump(file.reader);
}

// ---- First line and version ---------------------------------------------------------------------

TEST(AsciiTest, FirstLineGivesTheVersion) {
  struct Row {
    std::string firstLine;
    uint32_t version;
  };
  const Row rows[] = {
      {"; FBX 7.4.0 project file\n", 7400},
      {"; FBX 7.3 project file\n", 7300},
      {"; Anything 6.1.0 PROJECT FILE\n", 6100},
      {";FBX 7.4.0 project file", 7400},  // white space may be empty; no line feed needed
      {"; FBX 7.4.17 project file\n", 7417},
      {"; FBX 7.14.123 project file\n", 7423},  // minor modulo 10, revision modulo 100
      {"; Filmbox 1.5 project file\n", 1000},
      {"; Filmbox 2.7 project file\n", 2001},
      {"; Filmbox 4.5 project file\n", 4050},
      {"; Filmbox 5.0 project file\n", 5000},    // not in the table: the general rule
      {"; filmbox 4.5 project file\n", 4500},    // the word is compared exactly
      {"; Filmbox 4.5.0 project file\n", 4500},  // three parts never use the table
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.firstLine);
    AsciiFile file;
    ASSERT_TRUE(OpenText(file, row.firstLine)) << file.error.message;
    EXPECT_EQ(file.reader.container, FbxContainer::Ascii);
    EXPECT_EQ(file.reader.version, row.version);
    ASSERT_EQ(file.reader.sections.size(), 1u);
    EXPECT_EQ(file.reader.sections[0].offset, 0u);
    EXPECT_EQ(FurtherSectionCount(file.reader), 0);
  }
}

TEST(AsciiTest, FirstLinesThatAreNotRecognised) {
  // An FBX header spelled wrong is a damaged FBX file; anything else is another kind of file.
  const std::string damaged =
      "the FBX file is damaged: its first line is not of the form \"; FBX 7.4.0 project file\"";
  const std::string other = "not an FBX file: it starts with neither FBX header, binary or text";
  const struct {
    std::string firstLine;
    FbxStatus status;
    std::string message;
  } rows[] = {
      {" ; FBX 7.4.0 project file\n", FbxStatus::NotFbx, other},
      {"# FBX 7.4.0 project file\n", FbxStatus::NotFbx, other},
      {"; FBX 7.4.0 project\n", FbxStatus::Corrupted, damaged},
      {"; FBX 7.4.0 project files\n", FbxStatus::Corrupted, damaged},
      {"; FBX 7,4,0 project file\n", FbxStatus::Corrupted, damaged},
      {"; FBX 7.4-0 project file\n", FbxStatus::Corrupted, damaged},
      {"; FBX seven project file\n", FbxStatus::Corrupted, damaged},
      {"; FBX 7.4.0 project\nfile\n", FbxStatus::Corrupted, damaged},
      {"; FBX 7.4.0 project\0file\n"s, FbxStatus::Corrupted, damaged},
      // Only the first 63 bytes are read, which cuts "file" short.
      {"; FBX 7.4.0" + std::string(45, ' ') + "project file\n", FbxStatus::Corrupted, damaged},
      {"", FbxStatus::NotFbx, "not an FBX file: the file is empty"},
      {";", FbxStatus::NotFbx, other},
      {"\x89PNG\r\n\x1a\n", FbxStatus::NotFbx, other},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.firstLine);
    AsciiFile file;
    EXPECT_FALSE(OpenText(file, row.firstLine));
    EXPECT_EQ(file.error.status, row.status);
    EXPECT_EQ(file.error.message, row.message);
  }
  AsciiFile file;
  EXPECT_TRUE(OpenText(file, "; FBX 7.4.0" + std::string(40, ' ') + "project file\n"));
}

TEST(AsciiTest, VersionGateRefusesMajorVersionsAboveSeven) {
  AsciiFile file;
  EXPECT_FALSE(OpenText(file, "; FBX 8.0.0 project file\n"));
  EXPECT_EQ(file.error.status, FbxStatus::UnsupportedVersion);
  EXPECT_EQ(file.error.message, "FBX version 8.0.0 is not supported (versions 3.0 to 7.x are)");

  EXPECT_TRUE(OpenText(file, "; FBX 7.7.0 project file\n"));
}

// ---- Header extension ---------------------------------------------------------------------------

std::string HeaderExtension(const std::string& name, const std::string& body) {
  return std::string(kFirstLine) + name + ": {\n" + body + "}\nObjects: {\n}\n";
}

TEST(AsciiTest, HeaderExtensionReplacesTheVersionAndFillsTheHeader) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, HeaderExtension("FBXHeaderExtension",
                                             "\tFBXHeaderVersion: 1003\n"
                                             "\tFBXVersion: 7300\n"
                                             "\tCreationTimeStamp:  {\n"
                                             "\t\tVersion: 1000\n"
                                             "\t\tYear: 2024\n\t\tMonth: 2\n\t\tDay: 18\n"
                                             "\t\tHour: 14\n\t\tMinute: 13\n\t\tSecond: 35\n"
                                             "\t\tMillisecond: 577\n"
                                             "\t}\n"
                                             "\tCreator: \"FBX SDK &quot;x&quot;\"\n"
                                             "\tEncryptionType: 5\n")))
      << file.error.message;
  const FbxReader& reader = file.reader;
  EXPECT_EQ(reader.version, 7300u);
  EXPECT_EQ(reader.sections[0].version, 7300u);
  EXPECT_EQ(reader.header.headerVersion, 1003);
  EXPECT_EQ(reader.header.encryptionType, 0);  // never read from an ASCII file
  EXPECT_EQ(reader.header.creator, "FBX SDK \"x\"");
  EXPECT_EQ(reader.header.creationTime.year, 2024);
  EXPECT_EQ(reader.header.creationTime.month, 2);
  EXPECT_EQ(reader.header.creationTime.day, 18);
  EXPECT_EQ(reader.header.creationTime.hour, 14);
  EXPECT_EQ(reader.header.creationTime.minute, 13);
  EXPECT_EQ(reader.header.creationTime.second, 35);
  EXPECT_EQ(reader.header.creationTime.millisecond, 577);
  // The header extension stays among the main section's records.
  EXPECT_TRUE(FindRecord(file.reader, "FBXHeaderExtension"));
  EXPECT_TRUE(FindRecord(file.reader, "Objects"));
}

TEST(AsciiTest, HeaderExtensionIsTakenOnlyAsTheFirstRecordWithABlock) {
  struct Row {
    std::string text;
    uint32_t version;
    std::string creator;
  };
  const std::string versions = "\tFBXVersion: 7100\n\tFBXHeaderVersion: 1002\n\tCreator: \"c\"\n";
  const Row rows[] = {
      {HeaderExtension("FBXHeaderExtension", versions), 7100, "c"},
      // Without "FBXVersion" the version becomes 0.
      {HeaderExtension("FBXHeaderExtension", "\tCreator: \"c\"\n"), 0, ""},
      // "Creator" needs a header version above 1001.
      {HeaderExtension("FBXHeaderExtension",
                       "\tFBXVersion: 7100\n\tFBXHeaderVersion: 1001\n"
                       "\tCreator: \"c\"\n"),
       7100, ""},
      {HeaderExtension("fbxHeaderExtension", versions), 7400, ""},
      {std::string(kFirstLine) + "Objects: {\n}\nFBXHeaderExtension: {\n" + versions + "}\n", 7400,
       ""},
      {std::string(kFirstLine) + "FBXHeaderExtension: 1\nObjects: {\n" + versions + "}\n", 7400,
       ""},
      {std::string(kFirstLine) + "; a comment\n\n   FBXHeaderExtension:{\n" + versions + "}\n",
       7100, "c"},
      // A brace before any record opens nothing.
      {std::string(kFirstLine) + "{\n}\nFBXHeaderExtension: {\n" + versions + "}\n", 7100, "c"},
      // A quoted span from before the brace to after the block ends the value at its closing
      // quote; the brace still opens the block of the record before it.
      {std::string(kFirstLine) + "FBXHeaderExtension: \"x\n{\n" + versions + "}\n\"y: 1\n", 7100,
       "c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    AsciiFile file;
    ASSERT_TRUE(OpenText(file, row.text)) << file.error.message;
    EXPECT_EQ(file.reader.version, row.version);
    EXPECT_EQ(file.reader.header.creator, row.creator);
  }
}

TEST(AsciiTest, HeaderExtensionVersionPassesTheGate) {
  AsciiFile file;
  EXPECT_FALSE(OpenText(file, HeaderExtension("FBXHeaderExtension", "FBXVersion: 8100\n")));
  EXPECT_EQ(file.error.status, FbxStatus::UnsupportedVersion);
  EXPECT_EQ(file.error.message, "FBX version 8.1.0 is not supported (versions 3.0 to 7.x are)");
}

// ---- Records and values -------------------------------------------------------------------------

struct DumpRow {
  std::string body;
  std::string dump;
};

void ExpectDumps(const std::vector<DumpRow>& rows) {
  for (const DumpRow& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(DumpBody(row.body), row.dump);
  }
}

TEST(AsciiTest, NamesAndValues) {
  ExpectDumps({
      {"A: 1,2\nB: x\n", "A=[1|2] B=[x]"},
      // Values continue on following lines until the next name.
      {"A: 1,\n\t2, 3\nB: 4\n", "A=[1|2|3] B=[4]"},
      {"A:\t1\v2\f3 4\n", "A=[1|2|3|4]"},
      {"A: 1,2\r\nB: 3\r\n", "A=[1|2] B=[3]"},
      // A space before the colon is part of the name.
      {"Name : 1\n", "Name =[1]"},
      {"Some Name: 1\n", "Some Name=[1]"},
      {"\"My: Name\": 1\n", "My: Name=[1]"},
      // Quoted values keep separators and braces; "" is a value, an empty token is not.
      {"A: \"a,b:c{d}\", \"\"\n", "A=[a,b:c{d}|]"},
      {"A: ,,1,,\n", "A=[1]"},
      // A ';' after values is text, not a comment.
      {"A: 1;2 ;x\n", "A=[1;2|;x]"},
      {"; comment\nA: 1\n   ; indented comment {\n\n  \t\nB: 2\n", "A=[1] B=[2]"},
      // Values before any name belong to a record with the empty name.
      {"1, 2\nA: 3\n", "=[1|2] A=[3]"},
      // After white space, a colon ahead on the line (before a comma, quote or line break)
      // makes everything up to it one name.
      {"A: x y: 1\n", "A=[] x y=[1]"},
      {"A: x y, z: 1\n", "A=[x|y] z=[1]"},
      {"A: 1 2 3 B: 4\n", "1 2 3 B=[4] A=[]"},
      {"A: x \"y\" z: 1\n", "A=[x|y] z=[1]"},
      // Text after a closing quote is dropped; a quoted value then white space ends the value.
      {"A: \"q\"tail, c\n", "A=[q|c]"},
      {"A: \"q\" : 1\n", "=[1] A=[q]"},
      // An unpaired quote runs to the end of the text.
      {"A: \"x{ \nB: 1\n", "A=[x{ \nB: 1\n]"},
      {"A: \"line1\nline2\", 3\n", "A=[line1\nline2|3]"},
      // The end of the text ends a value.
      {"A: 1", "A=[1]"},
      {"A: x y", "A=[x|y]"},
      {"A:", "A=[]"},
      // '@' and bytes above 0x7F are ordinary characters.
      {"A@b: c@d\n", "A@b=[c@d]"},
      {"Mödel: \"ä\", äx\n", "Mödel=[ä|äx]"},
      {"", ""},
  });
}

TEST(AsciiTest, NestedBlocks) {
  ExpectDumps({
      {"A: 1 {\n\tB: 2\n}\nC: 3\n", "A=[1]{B=[2]} C=[3]"},
      {"A: {\n B: {\n  C: 1\n }\n D: 2\n}\nE: 3\n", "A=[]{B=[]{C=[1]} D=[2]} E=[3]"},
      // One-line blocks, text before a block's own closing brace, several braces on a line.
      {"A: 1 { B: 2 }\nC: 3\n", "A=[1]{B=[2]} C=[3]"},
      {"A: {\n  a: 1,2 }\nC: 3\n", "A=[]{a=[1|2]} C=[3]"},
      {"A: {B: 1} C: {D: 2}\n", "A=[]{B=[1]} C=[]{D=[2]}"},
      {"A: {B: {C: 1} D: 2} E: 3\n", "A=[]{B=[]{C=[1]} D=[2]} E=[3]"},
      // A record keeps its first block.
      {"A: {B: 1} {C: 2}\n", "A=[]{B=[1]}"},
      // A brace ends the token before it.
      {"A: x{\n}y\n", "A=[x|y]{}"},
      // A quoted span across a brace ends at its closing quote, and the brace still counts.
      {"A: \"x\n{\n B: 1\n}\n\"y: 1\n", "A=[x\n\n]{B=[1]} y=[1]"},
      // Braces in quotes and in comment lines do not count.
      {"A: \"{\" {\n B: \"}\"\n}\nC: 2\n", "A=[{]{B=[}]} C=[2]"},
      {"A: {\n ; }\n B: 1\n}\nC: 2\n", "A=[]{B=[1]} C=[2]"},
      // A file that ends inside a block was cut off; an unmatched '}' ends the block.
      {"A: {\n B: 1\n", "not opened: the FBX file is cut off: a block is still open at its end"},
      {"A: 1\n}\nB: 2\n", "A=[1]"},
      // A brace before any record opens nothing.
      {"{\n A: 1\n}\nB: 2\n", "B=[2]"},
  });
}

// A lone carriage return ends a line as a line feed does, and a CR LF is one line end: old Mac
// text and Windows text read as their twins with line feeds.
TEST(AsciiTest, EveryKindOfLineEndEndsALine) {
  const std::vector<std::string> bodies = {
      "A: 1,\n\t2, 3\nB: 4\n",
      "; comment\nA: 1\n   ; indented comment {\n\n  \t\nB: 2\n",
      "A: {\n B: {\n  C: 1\n }\n D: 2\n}\nE: 3\n",
      "A: \"{\" {\n B: \"}\"\n}\nC: 2\n",
      "A: {\n ; }\n B: 1\n}\nC: 2\n",
      "A: {\n B: 1\n",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const std::string withFeeds = std::string(kFirstLine) + body;
    std::string withReturns = withFeeds;
    std::replace(withReturns.begin(), withReturns.end(), '\n', '\r');
    std::string withBoth;
    for (char c : withFeeds) withBoth += c == '\n' ? std::string("\r\n") : std::string(1, c);
    AsciiFile expected;
    const bool opened = OpenText(expected, withFeeds);
    for (const std::string& text : {withReturns, withBoth}) {
      AsciiFile file;
      ASSERT_EQ(OpenText(file, text), opened) << file.error.message;
      EXPECT_EQ(file.reader.version, 7400u);
      if (opened) {
        EXPECT_EQ(Dump(file.reader), Dump(expected.reader));
      }
    }
  }
  // Mixed in one file, each ends its line: the comment does not swallow the record after it.
  EXPECT_EQ(DumpBody("; comment\rA: 1\r\nB: 2\n\rC: 3"), "A=[1] B=[2] C=[3]");
}

// The numbers 1 to `count` separated by `separator`, and as a dump shows them.
std::string Numbers(int count, const std::string& separator = ",") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? separator : "") + std::to_string(i);
  return text;
}
std::string Dumped(int count) { return Numbers(count, "|"); }

TEST(AsciiTest, LongValueListsCutLikeShortOnes) {
  // Records of many plain values (version-6 number lists) are kept as one run of text and cut on
  // reading; whatever breaks the run must leave every value where it was.
  ExpectDumps({
      {"A: " + Numbers(18) + "\n     ," + Numbers(3) + "\nB: x\n",
       "A=[" + Dumped(18) + "|" + Dumped(3) + "] B=[x]"},
      {"A: " + Numbers(18) + ",\n\t" + Numbers(3) + "\n",
       "A=[" + Dumped(18) + "|" + Dumped(3) + "]"},
      {"A: " + Numbers(20, " ") + "\n", "A=[" + Dumped(20) + "]"},
      {"A: " + Numbers(20) + ",\"q,r\",21\n", "A=[" + Dumped(20) + "|q,r|21]"},
      {"A: " + Numbers(20) + ", x&lf;y, 21\n", "A=[" + Dumped(20) + "|x\ny|21]"},
      {"A: " + Numbers(20) + ", *3, 21\n", "A=[" + Dumped(20) + "|*3|21]"},
      {"A: " + Numbers(20) + " {\n B: 1\n} 21,22\n", "A=[" + Dumped(20) + "|21|22]{B=[1]}"},
      {"A: " + Numbers(20) + "{\n B: 1\n}\n", "A=[" + Dumped(20) + "]{B=[1]}"},
      {"A: " + Numbers(20), "A=[" + Dumped(20) + "]"},
      {"A: " + Numbers(18) + "\r\n ," + Numbers(3) + "\r\nB: x\r\n",
       "A=[" + Dumped(18) + "|" + Dumped(3) + "] B=[x]"},
      // A colon ahead still makes a name of what comes before it.
      {"A: " + Numbers(20) + " x: 3\n", "20 x=[3] A=[" + Dumped(19) + "]"},
  });
}

TEST(AsciiTest, EntitiesAreReplacedInValuesButNotInNames) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, std::string(kFirstLine) +
                                 "A: \"a&quot;b&lf;c&cr;d&amp;&quot\", x&lf;y, \"&lf;5\"\n"
                                 "\"n&quot;\": 1\n"));
  FbxReader& reader = file.reader;
  ASSERT_TRUE(FindRecord(reader, "A"));
  EXPECT_EQ(ReadText(reader), "a\"b\nc\rd&amp;&quot");
  EXPECT_EQ(ReadText(reader), "x\ny");
  EXPECT_EQ(ReadInt32(reader), 5);  // the line feed is white space to the number
  EXPECT_EQ(RecordCount(reader, "n&quot;"), 1);
}

TEST(AsciiTest, TypeCodes) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, std::string(kFirstLine) + "A: *3, \"*x\", 1, \"\" {\n a: 1,2,3\n}\n"));
  FbxReader& reader = file.reader;
  ASSERT_TRUE(FindRecord(reader, "A"));
  std::string codes;
  for (int i = 0; i < 5; ++i) {
    codes += ValueTypeCode(reader);
    ReadText(reader);
  }
  EXPECT_EQ(codes, "aaSSS");
}

// ---- Conversions --------------------------------------------------------------------------------

struct IntegerRow {
  std::string text;
  int8_t int8;
  int16_t int16;
  uint16_t uint16;
  uint32_t uint32;
  int64_t int64;
  uint64_t uint64;
};

TEST(AsciiTest, IntegerReads) {
  const IntegerRow rows[] = {
      {"0", 0, 0, 0, 0, 0, 0},
      {"300", 44, 300, 300, 300, 300, 300},
      {"-1", -1, -1, 65535, 4294967295u, -1, UINT64_MAX},
      {"70000", 112, 4464, 4464, 70000, 70000, 70000},
      {"-129", 127, -129, 65407, 4294967167u, -129, 18446744073709551487u},
      {"4294967296", -1, -1, 65535, 4294967295u, 4294967296, 4294967296u},
      {"-4294967296", 0, 0, 65535, 4294967295u, -4294967296, 18446744069414584320u},
      {"9223372036854775808", -1, -1, 65535, 4294967295u, INT64_MAX, 9223372036854775808u},
      {"-9223372036854775809", 0, 0, 65535, 4294967295u, INT64_MIN, 9223372036854775807u},
      {"  +12abc", 12, 12, 12, 12, 12, 12},
      {"1.9", 1, 1, 1, 1, 1, 1},
      {"abc", 0, 0, 0, 0, 0, 0},
      {"0x10", 0, 0, 0, 0, 0, 0},
  };
  for (const IntegerRow& row : rows) {
    SCOPED_TRACE(row.text);
    AsciiFile file;
    ASSERT_TRUE(OpenText(file, std::string(kFirstLine) + "V: \"" + row.text + "\"\n"));
    FbxReader& reader = file.reader;
    // Each named read finishes the record; the next one starts over from it.
    auto read = [&](auto fallback, auto readAs) {
      FindRecordAt(reader, "V", 0);
      return ReadNamed(reader, "V", fallback, readAs);
    };
    EXPECT_EQ(read(int8_t{99}, ReadInt8), row.int8);
    EXPECT_EQ(read(uint8_t{99}, ReadUInt8), static_cast<uint8_t>(row.int8));
    EXPECT_EQ(read(int16_t{99}, ReadInt16), row.int16);
    EXPECT_EQ(read(uint16_t{99}, ReadUInt16), row.uint16);
    EXPECT_EQ(read(uint32_t{99}, ReadUInt32), row.uint32);
    EXPECT_EQ(read(int32_t{99}, ReadInt32), static_cast<int32_t>(row.uint32));
    EXPECT_EQ(read(false, ReadBool), row.uint32 != 0);
    EXPECT_EQ(read(int64_t{99}, ReadInt64), row.int64);
    EXPECT_EQ(read(uint64_t{99}, ReadUInt64), row.uint64);
  }
}

TEST(AsciiTest, FloatingPointReadsFlushTinyValues) {
  struct Row {
    std::string text;
    float single;
    double dbl;
  };
  const float infinity = std::numeric_limits<float>::infinity();
  const Row rows[] = {
      {"1.5", 1.5f, 1.5},
      {"-0.1", -0.1f, -0.1},
      {"0.1e1", 1.0f, 1.0},
      {"1e-39", 0.0f, 1e-39},
      {"1.1754944e-38", 0.0f, 1.1754944e-38},  // the smallest normal single: exponent -126
      {"2.3509887e-38", 2.3509887e-38f, 2.3509887e-38},  // exponent -125 is kept
      {"2.2250738585072014e-308", 0.0f, 0.0},  // the smallest normal double: exponent -1022
      {"4.4501477170144028e-308", 0.0f, 4.4501477170144028e-308},
      {"3.4028235e38", 3.4028235e38f, 3.4028235e38},
      {"3.40282356e38", 3.4028235e38f, 3.40282356e38},  // rounds down to the largest single
      {"3.4028236e38", infinity, 3.4028236e38},
      {"1e400", infinity, std::numeric_limits<double>::infinity()},
      {"0x1p3", 8.0f, 8.0},
      {"x", 0.0f, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    AsciiFile file;
    ASSERT_TRUE(OpenText(file, std::string(kFirstLine) + "V: " + row.text + "\n"));
    EXPECT_EQ(ReadNamed(file.reader, "V", 9.0f, ReadFloat), row.single);
    FindRecordAt(file.reader, "V", 0);
    EXPECT_EQ(ReadNamed(file.reader, "V", 9.0, ReadDouble), row.dbl);
  }
}

TEST(AsciiTest, CharacterReadTakesTheFirstByte) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, std::string(kFirstLine) + "V: xyz, \"\", \"&quot;\", 7\n"));
  ASSERT_TRUE(FindRecord(file.reader, "V"));
  EXPECT_EQ(ReadChar(file.reader), 'x');
  EXPECT_EQ(ReadChar(file.reader), '\0');
  EXPECT_EQ(ReadChar(file.reader), '"');
  EXPECT_EQ(ReadChar(file.reader), '7');
  EXPECT_EQ(ReadChar(file.reader), '\0');  // past the values
}

TEST(AsciiTest, TimesAreUnitsFrom2001AndSecondsBefore) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, std::string(kFirstLine) + "T: 46186158000, -5, 1.5\n"));
  ASSERT_TRUE(FindRecord(file.reader, "T"));
  EXPECT_EQ(ReadTimeSpan(file.reader), std::make_pair(int64_t{46186158000}, int64_t{-5}));
  EXPECT_EQ(ReadTime(file.reader), 1);

  ASSERT_TRUE(OpenText(file, "; Filmbox 2.7 project file\nT: 46186158000\n"));
  EXPECT_EQ(ReadNamed(file.reader, "T", int64_t{0}, ReadTime), 46186158000);

  ASSERT_TRUE(OpenText(file,
                       "; Filmbox 1.5 project file\nT: 1, -0.5, 0.0000000001, 1e300, "
                       "-1e300, nan\n"));
  ASSERT_TRUE(FindRecord(file.reader, "T"));
  EXPECT_EQ(ReadTime(file.reader), 46186158000);
  EXPECT_EQ(ReadTime(file.reader), -23093079000);
  EXPECT_EQ(ReadTime(file.reader), 4);  // 4.6186158 units, rounded at a hundredth, truncated
  EXPECT_EQ(ReadTime(file.reader), INT64_MAX);
  EXPECT_EQ(ReadTime(file.reader), INT64_MIN);
  EXPECT_EQ(ReadTime(file.reader), 0);
}

TEST(AsciiTest, RawValuesAreBase64) {
  struct Row {
    std::string text;
    std::string bytes;
  };
  const Row rows[] = {
      {"\"QUJD\"", "ABC"},  {"\"QUI=\"", "AB"},
      {"\"QQ==\"", "A"},    {"\"AP8A/w==\"", std::string("\0\xff\0\xff", 4)},
      {"QUJDRA==", "ABCD"}, {"\"\"", ""},
      {"\"QUJ\"", ""},       // not a multiple of 4
      {"\"QU JD\"", ""},     // white space inside
      {"\"QU\nJD\"", ""},    // a line break inside
      {"\"QUJD&lf;\"", ""},  // an entity becomes a line break
      {"\"QU=D\"", ""},      // '=' before the padding
      {"\"Q===\"", ""},      // at most two padding characters
      {"\"QU*D\"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    AsciiFile file;
    ASSERT_TRUE(OpenText(file, std::string(kFirstLine) + "R: " + row.text + "\n"));
    ASSERT_TRUE(FindRecord(file.reader, "R"));
    const std::vector<uint8_t> bytes = ReadRaw(file.reader);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.bytes);
  }
}

// ---- Arrays -------------------------------------------------------------------------------------

std::vector<double> DoubleArrayOf(const std::string& body) {
  AsciiFile file;
  EXPECT_TRUE(OpenText(file, kFirstLine + body));
  if (!FindRecord(file.reader, "V")) return {-1};
  return ReadDoubleArray(file.reader);
}

TEST(AsciiTest, ArrayNeedsOneRecordWithExactlyTheCount) {
  using Doubles = std::vector<double>;
  EXPECT_EQ(DoubleArrayOf("V: *6 {\n\ta: 0,1,2.5,-3,4e1,5\n}\n"), (Doubles{0, 1, 2.5, -3, 40, 5}));
  EXPECT_EQ(DoubleArrayOf("V: *4 {\n\ta: 1,2,\n\t3\n\t,4\n}\n"), (Doubles{1, 2, 3, 4}));
  EXPECT_EQ(DoubleArrayOf("V: *3 { a: 1,2,3 }\n"), (Doubles{1, 2, 3}));
  EXPECT_EQ(DoubleArrayOf("V: *2 {\n\t1, 2\n}\n"), (Doubles{1, 2}));  // an unnamed record
  EXPECT_EQ(DoubleArrayOf("V: *2 {\n\tanything: \"1\",2\n}\n"), (Doubles{1, 2}));
  EXPECT_EQ(DoubleArrayOf("V: *2 {\n\ta: 1,2 {\n\t\tb: 3\n\t}\n}\n"), (Doubles{1, 2}));
  EXPECT_EQ(DoubleArrayOf("V: *2 {\n\ta: 1e-320,-1e-310\n}\n"), (Doubles{0, 0}));

  // Refused arrays read empty; those whose count disagrees with what they hold also leave one
  // warning for the user, however often they are read.
  struct Refused {
    std::string body;
    std::string problem;  // empty: no warning
  };
  const Refused refused[] = {
      {"V: *6 {\n\ta: 0,1,2,3,4\n}\n", "declares 6 values but holds 5"},
      {"V: *6 {\n\ta: 0,1,2,3,4,5,6\n}\n", "declares 6 values but holds 7"},
      {"V: *3 {\n\ta: 0,1,2\n\tb: 3\n}\n", "declares 3 values, but its values are not in one record"},
      {"V: *3 {\n\ta: 0,1,2\n\ta: 3\n}\n", "declares 3 values, but its values are not in one record"},
      // A value before the name makes a second record.
      {"V: *3 {\n\t0\n\ta: 1,2\n}\n", "declares 3 values, but its values are not in one record"},
      {"V: *0 {\n}\n", ""},
      {"V: *-2 {\n\ta: 1,2\n}\n", "declares -2 values"},
      {"V: *x {\n\ta: 1\n}\n", "declares x values but holds 1"},
      {"V: 2 {\n\ta: 1,2\n}\n", ""},  // not an array
      {"V: *2\n\ta: 1,2\n", ""},       // no block
      {"V: *99999999999999999999 {\n\ta: 1\n}\n",
       "declares 99999999999999999999 values, more than the rest of the file can hold"},
      {"V: *1000000000000 {\n\ta: 1\n}\n",
       "declares 1000000000000 values, more than the rest of the file can hold"},
      // The block ends at its brace.
      {"V: *4 {\n\ta: 1,2,3\n}\nW: 4\n", "declares 4 values but holds 3"},
  };
  for (const Refused& row : refused) {
    SCOPED_TRACE(row.body);
    AsciiFile file;
    ASSERT_TRUE(OpenText(file, kFirstLine + row.body)) << file.error.message;
    ASSERT_TRUE(FindRecord(file.reader, "V"));
    EXPECT_EQ(ReadDoubleArray(file.reader), Doubles{});
    ASSERT_TRUE(FindRecord(file.reader, "V"));
    EXPECT_EQ(ReadFloatArray(file.reader), std::vector<float>{});  // read again, by another type
    const std::vector<FbxWarning> expected = {
        {"V", "the top level", row.problem, WarningCode::ArrayCount}};
    EXPECT_EQ(file.reader.warnings,
              row.problem.empty() ? std::vector<FbxWarning>{} : expected);
  }
}

TEST(AsciiTest, ArrayElementsConvertAsSingleReads) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, std::string(kFirstLine) + "V: *6 {\n\ta: 0,2,-1,300,70000,x\n}\n"
                                                       "F: *3 {\n\ta: 1.5,1e-39,\"&lf;2\"\n}\n"));
  FbxReader& reader = file.reader;
  auto array = [&](auto read) {
    FindRecordAt(reader, "V", 0);
    return read(reader);
  };
  EXPECT_EQ(array(ReadBoolArray), (std::vector<uint8_t>{0, 1, 1, 1, 1, 0}));
  EXPECT_EQ(array(ReadByteArray), (std::vector<uint8_t>{0, 2, 255, 44, 112, 0}));
  EXPECT_EQ(array(ReadInt16Array), (std::vector<int16_t>{0, 2, -1, 300, 4464, 0}));
  EXPECT_EQ(array(ReadInt32Array), (std::vector<int32_t>{0, 2, -1, 300, 70000, 0}));
  EXPECT_EQ(array(ReadInt64Array), (std::vector<int64_t>{0, 2, -1, 300, 70000, 0}));
  ASSERT_TRUE(FindRecord(reader, "F"));
  EXPECT_EQ(ReadFloatArray(reader), (std::vector<float>{1.5f, 0.0f, 2.0f}));
}

TEST(AsciiTest, ArrayReadLeavesCursorsAndBlocksAsTheyWere) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(
      file, std::string(kFirstLine) + "Outer: {\n\tV: *2, 7 {\n\t\ta: 1,2\n\t}\n\tW: 8\n}\n"));
  FbxReader& reader = file.reader;
  ASSERT_TRUE(FindRecord(reader, "Outer"));
  const EnteredBlock block1(reader, file.error);
  ASSERT_EQ(block1.entry, BlockEntry::Entered);
  ASSERT_TRUE(FindRecord(reader, "V"));
  EXPECT_EQ(ReadInt32Array(reader), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(BlockDepth(reader), 1);
  EXPECT_EQ(ReadInt32(reader), 7);
  EXPECT_EQ(ReadNamed(reader, "W", 0, ReadInt32), 8);
  // The array's block can also be entered as an ordinary block.
  ASSERT_TRUE(FindRecordAt(reader, "V", 0));
  const EnteredBlock block2(reader, file.error);
  ASSERT_EQ(block2.entry, BlockEntry::Entered);
  EXPECT_EQ(Dump(reader), "a=[1|2]");
}

TEST(AsciiTest, LargeArrayOnOneLine) {
  constexpr int kCount = 300000;
  std::string body = "V: *" + std::to_string(kCount) + " {\n\ta: ";
  for (int i = 0; i < kCount; ++i) body += (i ? "," : "") + std::to_string(i - 1000);
  body += "\n}\n";
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, kFirstLine + body));
  ASSERT_TRUE(FindRecord(file.reader, "V"));
  const std::vector<int32_t> values = ReadInt32Array(file.reader);
  ASSERT_EQ(values.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; i += 9973) EXPECT_EQ(values[i], i - 1000);
  EXPECT_EQ(values.back(), kCount - 1001);
}

// ---- Whole files from the test-side writer ------------------------------------------------------

TEST(AsciiTest, ReadsBackWhatTheWriterWrote) {
  std::vector<int64_t> longArray(2500);
  for (size_t i = 0; i < longArray.size(); ++i) longArray[i] = static_cast<int64_t>(i * i) - 7;
  AsciiWriteOptions options;
  options.version = 7500;
  options.crlf = true;
  const std::string text = WriteAsciiFbx(
      {Rec(
          "Objects", {},
          {Rec("Model", {I64(1234), Text("Model::Cube"), Text("Mesh")},
               {Rec("Scalars", {I32(-5), F32(0.1f), F64(-2.5e-7), Bool(true), Char('Q')}),
                Rec("Texts", {Text("a \"quoted\"\nline, {with} : marks"),
                              Raw(std::string("\x00\x01\xfe", 3))}),
                Rec("Long", {I32Array(longArray)}), Rec("Reals", {F64Array({0.5, -1e300, 3})})})})},
      options);
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, text)) << file.error.message;
  FbxReader& reader = file.reader;
  EXPECT_EQ(reader.version, 7500u);
  ASSERT_TRUE(FindRecord(reader, "Objects"));
  const EnteredBlock block3(reader, file.error);
  ASSERT_EQ(block3.entry, BlockEntry::Entered);
  ASSERT_TRUE(FindRecord(reader, "Model"));
  EXPECT_EQ(ReadInt64(reader), 1234);
  EXPECT_EQ(ReadText(reader), "Model::Cube");
  EXPECT_EQ(ReadText(reader), "Mesh");
  const EnteredBlock block4(reader, file.error);
  ASSERT_EQ(block4.entry, BlockEntry::Entered);

  ASSERT_TRUE(FindRecord(reader, "Scalars"));
  EXPECT_EQ(ReadInt32(reader), -5);
  EXPECT_EQ(ReadFloat(reader), 0.1f);
  EXPECT_EQ(ReadDouble(reader), -2.5e-7);
  EXPECT_TRUE(ReadBool(reader));
  EXPECT_EQ(ReadChar(reader), 'Q');

  ASSERT_TRUE(FindRecord(reader, "Texts"));
  EXPECT_EQ(ReadText(reader), "a \"quoted\"\nline, {with} : marks");
  EXPECT_EQ(ReadRaw(reader), (std::vector<uint8_t>{0x00, 0x01, 0xfe}));

  ASSERT_TRUE(FindRecord(reader, "Long"));
  EXPECT_EQ(ValueTypeCode(reader), 'a');
  const std::vector<int32_t> values = ReadInt32Array(reader);
  EXPECT_EQ(std::vector<int64_t>(values.begin(), values.end()), longArray);
  ASSERT_TRUE(FindRecord(reader, "Reals"));
  EXPECT_EQ(ReadDoubleArray(reader), (std::vector<double>{0.5, -1e300, 3}));
}

TEST(AsciiTest, FileEndingInsideABlockIsTruncated) {
  const std::string text = WriteAsciiFbx({Rec(
      "Objects", {},
      {Rec("Model", {I64(1), Text("Model::Cube"), Text("Mesh")},
           {Rec("Vertices", {F64Array({0, 1, 2, 3})}), Rec("Name", {Text("a {quoted} brace")})})})});
  const size_t opened = text.find("Objects: {") + 10;
  const size_t closed = text.rfind('}');
  ASSERT_LT(opened, closed);
  for (size_t cut = opened; cut <= closed; ++cut) {
    AsciiFile file;
    EXPECT_FALSE(OpenText(file, text.substr(0, cut))) << cut;
    EXPECT_EQ(file.error.status, FbxStatus::Corrupted) << cut;
    EXPECT_EQ(file.error.message, kTruncated) << cut;
  }
  AsciiFile whole;
  EXPECT_TRUE(OpenText(whole, text.substr(0, closed + 1))) << whole.error.message;
}

TEST(AsciiTest, ArrayWarningNamesTheObjectThatHoldsIt) {
  AsciiFile file;
  ASSERT_TRUE(OpenText(file, std::string(kFirstLine) +
                                 "Objects: {\n"
                                 "\tGeometry: 7, \"Geometry::Body\", \"Mesh\" {\n"
                                 "\t\tVertices: *4 {\n\t\t\ta: 1,2,3\n\t\t}\n"
                                 "\t\tLayer: 0 {\n\t\t\tW: *1 {\n\t\t\t\ta: 1,2\n\t\t\t}\n\t\t}\n"
                                 "\t}\n"
                                 "}\n"))
      << file.error.message;
  FbxReader& reader = file.reader;
  ASSERT_TRUE(FindRecord(reader, "Objects"));
  const EnteredBlock objects(reader, file.error);
  ASSERT_TRUE(FindRecord(reader, "Geometry"));
  const EnteredBlock geometry(reader, file.error);
  ASSERT_TRUE(FindRecord(reader, "Vertices"));
  EXPECT_EQ(ReadDoubleArray(reader), std::vector<double>{});
  ASSERT_TRUE(FindRecord(reader, "Layer"));
  const EnteredBlock layer(reader, file.error);
  ASSERT_TRUE(FindRecord(reader, "W"));
  EXPECT_EQ(ReadDoubleArray(reader), std::vector<double>{});
  EXPECT_EQ(reader.warnings,
            (std::vector<FbxWarning>{
                {"Vertices", "Geometry::Body", "declares 4 values but holds 3", WarningCode::ArrayCount},
                {"W", "Geometry::Body", "declares 1 values but holds 2", WarningCode::ArrayCount}}));
}

// ---- Hostile text -------------------------------------------------------------------------------

// Enters every block it can and reads every value with every kind of read.
void WalkEverything(FbxReader& reader) {
  using Read = void (*)(FbxReader&);
  static const Read kReads[] = {
      [](FbxReader& r) { ReadText(r); },       [](FbxReader& r) { ReadChar(r); },
      [](FbxReader& r) { ReadInt8(r); },       [](FbxReader& r) { ReadInt16(r); },
      [](FbxReader& r) { ReadUInt16(r); },     [](FbxReader& r) { ReadUInt32(r); },
      [](FbxReader& r) { ReadInt64(r); },      [](FbxReader& r) { ReadUInt64(r); },
      [](FbxReader& r) { ReadBool(r); },       [](FbxReader& r) { ReadFloat(r); },
      [](FbxReader& r) { ReadDouble(r); },     [](FbxReader& r) { ReadTime(r); },
      [](FbxReader& r) { ReadRaw(r); },        [](FbxReader& r) { ReadBoolArray(r); },
      [](FbxReader& r) { ReadByteArray(r); },  [](FbxReader& r) { ReadInt16Array(r); },
      [](FbxReader& r) { ReadInt32Array(r); }, [](FbxReader& r) { ReadInt64Array(r); },
      [](FbxReader& r) { ReadFloatArray(r); }, [](FbxReader& r) { ReadDoubleArray(r); },
  };
  FbxError error;
  WalkRecords(reader, error, [&](std::string_view name, int index) {
    const int count = ValueCount(reader);
    for (int value = 0; value <= count; ++value) {  // one read past the end too
      for (Read read : kReads) {
        FindRecordAt(reader, name, index);
        for (int skip = 0; skip < value; ++skip) ReadText(reader);
        ValueTypeCode(reader);
        read(reader);
      }
    }
    return true;
  });
}

TEST(AsciiTest, HostileTextIsReadWithoutHarm) {
  const std::string hostile[] = {
      std::string(100000, '{'),
      std::string(100000, '}'),
      "A: " + std::string(100000, '"'),
      "A: {" + std::string(100000, '"') + "}",
      "A: *99999999999999 {\n a: 1\n}\n",
      "A: *4 {\n a: 1,2,3,4",
      "A\0: \0{\0\n\0}\0,\0"s,
      "A: " + std::string(1000000, 'x'),
      "A: " + std::string(200000, ' ') + "x",
      "A:" + std::string(100000, ':'),
      std::string(100000, '\n'),
      "A: {{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{",
  };
  for (const std::string& body : hostile) {
    SCOPED_TRACE(body.substr(0, 40));
    AsciiFile file;
    if (!OpenText(file, kFirstLine + body)) {
      EXPECT_EQ(file.error.message, kTruncated);  // a block left open
      continue;
    }
    WalkEverything(file.reader);
  }
}

TEST(AsciiTest, RandomTextIsReadWithoutHarm) {
  static const char kAlphabet[] = "{}\":,; \t\n\r*a1-.e&@\x80\0";
  std::mt19937 random(12345);
  std::uniform_int_distribution<size_t> length(0, 300);
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
  for (int i = 0; i < 2000; ++i) {
    std::string body(length(random), ' ');
    for (char& c : body) c = kAlphabet[pick(random)];
    SCOPED_TRACE(body);
    AsciiFile file;
    if (!OpenText(file, kFirstLine + body)) {
      EXPECT_EQ(file.error.message, kTruncated);  // a block left open
      continue;
    }
    WalkEverything(file.reader);
  }
}

}  // namespace
}  // namespace fbxbake::detail
