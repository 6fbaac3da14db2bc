// The binary container: header, header extension, version gate, record layouts of both widths
// and byte orders, value conversions, arrays, footer codes, sections and damaged input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fbx/records/records.h"
#include "os/os.h"
#include "pipeline/pipeline.h"
#include "support/containers.h"
#include "support/fbx_writer.h"
#include "support/temp_folder.h"

namespace fbxbake::detail {
namespace {

using namespace fbxbake::detail::testing;

// The bytes of one file and a reader over them (the reader views the bytes).
struct BinaryFile {
  // Tests patch, shrink or grow this vector after Write and before Open. Once the reader is open
  // its view points into this buffer, so a change that reallocates would leave the reader on freed
  // memory.
  std::vector<uint8_t> bytes;
  FbxReader reader;
  FbxError error;

  // Damage among ordinary records does not show here. Several tests below expect Open to succeed
  // and the section opened afterwards to be refused, so keep the two steps apart when the stage of
  // a failure matters.
  bool Open() { return OpenFbxBytes(bytes, "b.fbx", reader, error); }
  // The && stops at the first failing step, so error still describes that step and no section is
  // opened on a file that was refused.
  bool OpenMain() { return Open() && OpenMainSection(reader, error); }
};

// Default options give a file with a header extension, an identifier and a footer. Tests that want
// to place those records themselves, or to have none, pass Bare(). The layout, when asked for,
// gives offsets into the returned bytes and is valid as long as nothing is inserted before them.
BinaryFile Write(const std::vector<FbxRecord>& records, const BinaryWriteOptions& options = {},
                 BinaryLayout* layout = nullptr) {
  BinaryFile file;
  file.bytes = WriteBinaryFbx(records, options, layout);
  return file;
}

// Overwrites size bytes in place, with no bounds check, so at + size must lie within the vector.
// Bits of value above that width are dropped. Patching 0x0102 over 4 bytes gives 02 01 00 00, or
// 00 00 01 02 when bigEndian is set.
void Patch(std::vector<uint8_t>& bytes, size_t at, uint64_t value, size_t size,
           bool bigEndian = false) {
  for (size_t i = 0; i < size; ++i) {
    // Byte i of the value, counted from its low end, goes to at + i or is mirrored to at + size -
    // 1 - i. The size must not exceed 8, because shifting a 64-bit value by 64 or more is
    // undefined.
    bytes[bigEndian ? at + size - 1 - i : at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Gives the first record of that name in layout order, so names a test looks up should be unique
// in its file. The reference points into the layout and must not outlive it.
const RecordLayout& Find(const BinaryLayout& layout, const std::string& name) {
  for (const RecordLayout& record : layout.records) {
    if (record.name == name) return record;
  }
  ADD_FAILURE() << "no record " << name;
  // A reference has to be returned even after the failure is recorded. This needs a layout with at
  // least one record.
  return layout.records.front();
}

// ---- Header, version gate, header extension ----------------------------------------------------

TEST(BinaryHeader, MagicTextAndTerminator) {
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    FbxStatus status;
  };
  // A header whose words are there but damaged is a damaged FBX file; without them, another kind.
  const std::string damaged = "the FBX file is damaged: its binary header is damaged";
  const std::string other = "not an FBX file: it starts with neither FBX header, binary or text";
  const std::vector<Row> rows = {
      {"Kaydara magic", [](auto&) {}, FbxStatus::Ok},
      {"byte 21 is not examined", [](auto& b) { b[21] = 0x00; }, FbxStatus::Ok},
      {"byte 20 not zero", [](auto& b) { b[20] = 'x'; }, FbxStatus::Corrupted},
      {"magic in other case", [](auto& b) { b[0] = 'k'; }, FbxStatus::NotFbx},
      {"one trailing space only", [](auto& b) { b[19] = 0; }, FbxStatus::Corrupted},
      {"header cut short", [](auto& b) { b.resize(26); }, FbxStatus::Corrupted},
      {"empty", [](auto& b) { b.clear(); }, FbxStatus::NotFbx},
  };
  for (const Row& row : rows) {
    // A fresh file for each row, so that one row's damage does not carry over to the next.
    BinaryFile file = Write({Rec("A", {I32(1)})}, Bare());
    row.change(file.bytes);
    EXPECT_EQ(file.Open(), row.status == FbxStatus::Ok) << row.what;
    EXPECT_EQ(file.error.status, row.status) << row.what;
    // The "empty" row is checked by status alone. Its label is compared as a std::string because
    // comparing two const char pointers would compare addresses, not letters.
    if (row.status == FbxStatus::Corrupted) {
      EXPECT_EQ(file.error.message, damaged) << row.what;
    } else if (row.status == FbxStatus::NotFbx && row.what != std::string("empty")) {
      EXPECT_EQ(file.error.message, other) << row.what;
    }
  }
  BinaryWriteOptions autodesk = Bare();
  // With its one trailing space this text is 20 characters long, filling bytes 0 to 19, so the
  // zero that must follow it still falls on byte 20.
  autodesk.magic = "Autodesk FBX Binary ";
  BinaryFile file = Write({Rec("A", {I32(1)})}, autodesk);
  ASSERT_TRUE(file.OpenMain()) << file.error.message;
  EXPECT_EQ(ReadNamed(file.reader, "A", 0, ReadInt32), 1);
}

TEST(BinaryHeader, VersionGate) {
  struct Row {
    uint32_t version;
    std::string refusal;  // empty: opens
  };
  // The gate looks at the thousands: 7999 still opens and 8000 does not. In the message 12345 is
  // split into 12, 3 and 45, that is thousands, hundreds and the last two digits.
  const std::vector<Row> rows = {
      {7400, ""},
      {7500, ""},
      {7700, ""},
      {6100, ""},  // older majors are the scene reader's to refuse
      {7999, ""},
      {8000, "FBX version 8.0.0 is not supported (versions 3.0 to 7.x are)"},
      {12345, "FBX version 12.3.45 is not supported (versions 3.0 to 7.x are)"},
  };
  for (const Row& row : rows) {
    BinaryFile file = Write({Rec("A", {I32(1)})}, Bare(row.version));
    const bool opened = file.OpenMain();
    EXPECT_EQ(opened, row.refusal.empty()) << row.version << ": " << file.error.message;
    // Reading a value back shows that the records are laid out as the reader expects for that
    // version, not merely that the gate let the number through.
    if (opened) {
      EXPECT_EQ(file.reader.version, row.version);
      EXPECT_EQ(ReadNamed(file.reader, "A", 0, ReadInt32), 1) << row.version;
    } else {
      EXPECT_EQ(file.error.status, FbxStatus::UnsupportedVersion);
      EXPECT_EQ(file.error.message, row.refusal);
    }
  }
}

// The extension has no values of its own, just a nested block. The block is what makes the reader
// take it for a header extension; a record of this name with values alone stays an ordinary
// record.
FbxRecord Extension(std::vector<FbxRecord> children) {
  return Rec("FBXHeaderExtension", {}, std::move(children));
}

TEST(BinaryHeader, HeaderExtensionValues) {
  FbxRecord stamp = Rec("CreationTimeStamp", {},
                        {Rec("Version", {I32(1000)}), Rec("Year", {I32(2020)}),
                         Rec("Month", {I32(5)}), Rec("Millisecond", {I32(250)})});
  BinaryLayout layout;
  BinaryFile file =
      Write({Extension({Rec("FBXHeaderVersion", {I32(1003)}), Rec("FBXVersion", {I32(7300)}), stamp,
                        Rec("Creator", {Text("maker")})}),
             Rec("Objects", {I32(4)})},
            Bare(7400), &layout);
  ASSERT_TRUE(file.OpenMain()) << file.error.message;
  const FbxReader& reader = file.reader;
  // The header says 7400 and the extension 7300: the extension's number wins.
  EXPECT_EQ(reader.version, 7300u);
  EXPECT_EQ(reader.header.headerVersion, 1003);
  EXPECT_EQ(reader.header.creator, "maker");
  EXPECT_EQ(reader.header.creationTime.year, 2020);
  EXPECT_EQ(reader.header.creationTime.month, 5);
  EXPECT_EQ(reader.header.creationTime.millisecond, 250);
  // The main section begins after the extension, at "Objects". This is why the extension is not
  // counted among the top-level records below.
  EXPECT_EQ(reader.sections.at(0).offset, Find(layout, "Objects").start);
  EXPECT_EQ(RecordCount(reader, "FBXHeaderExtension"), 0);
  EXPECT_EQ(RecordCount(reader, "Objects"), 1);
}

TEST(BinaryHeader, HeaderExtensionVariants) {
  struct Row {
    const char* what;
    FbxRecord first;
    // Compared just for the rows that open, so the numbers given in the refused rows are not
    // checked.
    uint32_t version;        // reader.version once open
    FbxStatus status;
    bool extensionIsRecord;  // the first record stays among the top-level records
  };
  FbxRecord valuesOnly = Rec("FBXHeaderExtension", {I32(1)});
  // An extension without FBXVersion leaves the version at 0 rather than at the header's 7400, and
  // the file still opens. Where the first record is not taken for an extension, the header's 7400
  // stands, even if an FBXVersion of 8100 is nested in it.
  const std::vector<Row> rows = {
      {"no FBXVersion", Extension({Rec("FBXHeaderVersion", {I32(1003)})}), 0, FbxStatus::Ok, false},
      {"FBXVersion refused", Extension({Rec("FBXVersion", {I32(8100)})}), 8100,
       FbxStatus::UnsupportedVersion, false},
      {"name compared exactly", Rec("FbxHeaderExtension", {}, {Rec("FBXVersion", {I32(8100)})}),
       7400, FbxStatus::Ok, true},
      {"no nested block", valuesOnly, 7400, FbxStatus::Ok, true},
      {"encryption 2", Extension({Rec("FBXVersion", {I32(7400)}), Rec("EncryptionType", {I32(2)})}),
       7400, FbxStatus::Unreadable, false},
      {"encryption 1", Extension({Rec("FBXVersion", {I32(7400)}), Rec("EncryptionType", {I32(1)})}),
       7400, FbxStatus::Unreadable, false},
  };
  for (const Row& row : rows) {
    BinaryFile file = Write({row.first, Rec("Objects")}, Bare(7400));
    EXPECT_EQ(file.OpenMain(), row.status == FbxStatus::Ok)
        << row.what << ": " << file.error.message;
    EXPECT_EQ(file.error.status, row.status) << row.what;
    if (row.status == FbxStatus::Ok) {
      EXPECT_EQ(file.reader.version, row.version) << row.what;
      // An extension that was recognised is no longer found among the records, while one that was
      // not is found once under its own name.
      EXPECT_EQ(RecordCount(file.reader, row.first.name), row.extensionIsRecord ? 1 : 0)
          << row.what;
    }
  }
  // Both encryption types give the same status, so the messages are what tells an unsupported type
  // from a file that would need a password.
  BinaryFile unsupported =
      Write({Extension({Rec("FBXVersion", {I32(7400)}), Rec("EncryptionType", {I32(2)})})}, Bare());
  EXPECT_FALSE(unsupported.Open());
  EXPECT_EQ(unsupported.error.message, "the FBX file's encryption type is not supported");
  BinaryFile enciphered =
      Write({Extension({Rec("FBXVersion", {I32(7400)}), Rec("EncryptionType", {I32(1)})})}, Bare());
  EXPECT_FALSE(enciphered.Open());
  EXPECT_EQ(enciphered.error.status, FbxStatus::Unreadable);
  EXPECT_EQ(enciphered.error.message, "the FBX file is enciphered, and no password can be given");
}

TEST(BinaryHeader, DamagedHeaderExtensionIsCorrupted) {
  BinaryLayout layout;
  BinaryFile file = Write({Rec("Objects")}, BinaryWriteOptions{}, &layout);
  const RecordLayout& creator = Find(layout, "Creator");
  // The damage has to sit inside the header extension. A top-level "Creator" would be looked at
  // when the section is opened, and Open would then succeed.
  ASSERT_EQ(creator.depth, 1);
  Patch(file.bytes, creator.start, creator.start, 4);  // an end offset that does not advance
  // The extension is read by Open itself, so its damage is reported here, before any section is
  // opened.
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(file.error.status, FbxStatus::Corrupted);
  EXPECT_EQ(file.error.message, "the FBX file is damaged: a block of it cannot be read");
}

// ---- Values in both record widths and byte orders ----------------------------------------------

struct LayoutCase {
  uint32_t version;
  bool bigEndian;
  bool compress;
};

// Serves both as the test name suffix and as the printed parameter. GoogleTest wants such names
// unique and made of letters, digits or underscores, so the parts are joined without separators:
// 7400, little-endian, compressed gives "7400LittleEndianZlib".
std::string LayoutName(const LayoutCase& layout) {
  return std::to_string(layout.version) + (layout.bigEndian ? "BigEndian" : "LittleEndian") +
         (layout.compress ? "Zlib" : "Plain");
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << LayoutName(layout); }

class BinaryValuesTest : public ::testing::TestWithParam<LayoutCase> {};

// Four cases stand in for eight combinations. Versions below 7500 have narrow record fields and
// the others wide ones; each width meets both byte orders and both encodings, and each byte order
// meets both encodings. Dropping a case loses some of these pairs.
INSTANTIATE_TEST_SUITE_P(Layouts, BinaryValuesTest,
                         ::testing::Values(LayoutCase{7400, false, true},
                                           LayoutCase{7400, true, false},
                                           LayoutCase{7500, false, false},
                                           LayoutCase{7700, true, true}),
                         [](const auto& param) { return LayoutName(param.param); });

TEST_P(BinaryValuesTest, EveryKindReadsBack) {
  BinaryWriteOptions options;
  options.version = GetParam().version;
  options.bigEndian = GetParam().bigEndian;
  options.compressArrays = GetParam().compress;
  // The numbers are chosen to expose wrong widths and signs: -300 does not fit 8 bits, -70000 does
  // not fit 16 and -5000000000 does not fit 32. The raw bytes start with a zero, which would cut
  // them off if they were handled as a C string.
  BinaryFile file =
      Write({Rec("Scalars", {Char('T'), I8(-5), I16(-300), I32(-70000), I64(-5000000000),
                             Bool(true), F32(1.25f), F64(-2.5e-300)}),
             Rec("Texts", {Text("plain"), Text("Model::Cube"), Raw(std::string("\0\1\2", 3))}),
             Rec("Objects", {},
                 {Rec("Arrays", {BoolArray({1, 0, 1}), ByteArray({7, 200}), I16Array({-2, 3}),
                                 I32Array({-1, 2, 3}), I64Array({-(int64_t{1} << 40)}),
                                 F32Array({0.5, -1.5}), F64Array({0, 0, 1})})})},
            options);
  ASSERT_TRUE(file.OpenMain()) << file.error.message;
  FbxReader& reader = file.reader;
  EXPECT_EQ(reader.bigEndian, GetParam().bigEndian);
  EXPECT_EQ(reader.version, GetParam().version);
  EXPECT_EQ(reader.header.creator.empty(), false);

  ASSERT_TRUE(FindRecord(reader, "Scalars"));
  std::string codes;
  for (int i = 0; i < ValueCount(reader); ++i) {
    codes += ValueTypeCode(reader);
    // The value is thrown away. The read is there to move on to the next value, whatever its kind;
    // without it ValueTypeCode would report the same value again.
    ReadRaw(reader);
  }
  // Bool(true) is the sixth value and shows up as 'I': outside arrays the writer stores a truth
  // value as a 32-bit integer, and ReadBool below gets it back from there.
  EXPECT_EQ(codes, "CZYILIFD");
  // Finding the record again puts the reader back on its first value, since the loop above has
  // used them up.
  ASSERT_TRUE(FindRecord(reader, "Scalars"));
  EXPECT_EQ(ReadChar(reader), 'T');
  EXPECT_EQ(ReadInt8(reader), -5);
  EXPECT_EQ(ReadInt16(reader), -300);
  EXPECT_EQ(ReadInt32(reader), -70000);
  EXPECT_EQ(ReadInt64(reader), -5000000000);
  EXPECT_TRUE(ReadBool(reader));
  EXPECT_EQ(ReadFloat(reader), 1.25f);
  EXPECT_EQ(ReadDouble(reader), -2.5e-300);

  ASSERT_TRUE(FindRecord(reader, "Texts"));
  EXPECT_EQ(ReadText(reader), "plain");
  EXPECT_EQ(ReadText(reader), "Model::Cube");
  EXPECT_EQ(ReadRaw(reader), (std::vector<uint8_t>{0, 1, 2}));

  ASSERT_TRUE(FindRecord(reader, "Objects"));
  // "Arrays" is nested in "Objects" and can be found only once that block has been entered. The
  // object must live as long as the reads below, because leaving its scope leaves the block.
  const EnteredBlock block1(reader, file.error);
  ASSERT_EQ(block1.entry, BlockEntry::Entered);
  ASSERT_TRUE(FindRecord(reader, "Arrays"));
  EXPECT_EQ(ValueTypeCode(reader), 'b');
  EXPECT_EQ(ReadBoolArray(reader), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(ReadByteArray(reader), (std::vector<uint8_t>{7, 200}));
  EXPECT_EQ(ReadInt16Array(reader), (std::vector<int16_t>{-2, 3}));
  EXPECT_EQ(ReadInt32Array(reader), (std::vector<int32_t>{-1, 2, 3}));
  EXPECT_EQ(ReadInt64Array(reader), (std::vector<int64_t>{-(int64_t{1} << 40)}));
  EXPECT_EQ(ReadFloatArray(reader), (std::vector<float>{0.5f, -1.5f}));
  EXPECT_EQ(ValueTypeCode(reader), 'd');
  EXPECT_EQ(ReadDoubleArray(reader), (std::vector<double>{0, 0, 1}));
}

// ---- Conversions -------------------------------------------------------------------------------

// Reads the single value of a one-record file with `read`.
template <class T>
T ReadOne(const FbxValue& value, const std::function<T(FbxReader&)>& read) {
  // The file and its reader are local, so T must own its data, as strings and vectors do. A view
  // into the file's bytes would dangle after the return.
  BinaryFile file = Write({Rec("V", {value})}, Bare());
  // EXPECT is used because the ASSERT macros contain a plain return, which does not compile in a
  // function that returns a value.
  EXPECT_TRUE(file.OpenMain()) << file.error.message;
  EXPECT_TRUE(FindRecord(file.reader, "V"));
  return read(file.reader);
}

TEST(BinaryConversions, IntegerReadsConvertByTypeCode) {
  using Read = std::function<int64_t(FbxReader&)>;
  // The reads are widened to int64_t so that one row type serves them all. That type holds the
  // largest unsigned 32-bit result, 4294967295, as well as the negative ones.
  const Read int8 = [](FbxReader& r) { return ReadInt8(r); };
  const Read uint8 = [](FbxReader& r) { return ReadUInt8(r); };
  const Read uint16 = [](FbxReader& r) { return ReadUInt16(r); };
  const Read int32 = [](FbxReader& r) { return ReadInt32(r); };
  const Read uint32 = [](FbxReader& r) { return ReadUInt32(r); };
  const Read int64 = [](FbxReader& r) { return ReadInt64(r); };
  const Read boolean = [](FbxReader& r) { return ReadBool(r) ? 1 : 0; };
  const Read character = [](FbxReader& r) { return ReadChar(r); };
  struct Row {
    const char* what;
    FbxValue value;
    Read read;
    int64_t expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Integers keep their low bits: 300 is 0x12C, whose low byte 0x2C is 44, and -2 in 16 bits is
  // 65534 when read unsigned. Reals drop their fraction and are then clamped to the target's
  // range, with NaN giving 0. Texts, arrays and raw bytes read as 0. ReadBool follows the integer
  // rule, so 0.5 is false, while ReadChar takes nothing but 'C'.
  const std::vector<Row> rows = {
      {"L truncated to 32 bits", I64((int64_t{1} << 32) + 5), int32, 5},
      {"Y sign-extended", I16(-2), int64, -2},
      {"Y as unsigned 16", I16(-2), uint16, 65534},
      {"I truncated to 8 bits", I32(300), uint8, 44},
      {"Z as signed 8", I8(-1), int8, -1},
      {"I -1 as unsigned 32", I32(-1), uint32, 4294967295},
      {"C zero-extended", Char('\xF0'), int32, 240},
      {"D truncated toward zero", F64(-1.7), int32, -1},
      {"F truncated toward zero", F32(2.9f), int32, 2},
      {"D saturates high", F64(1e20), int32, std::numeric_limits<int32_t>::max()},
      {"D saturates low", F64(-1e20), int64, std::numeric_limits<int64_t>::min()},
      {"F negative to unsigned", F32(-1), uint32, 0},
      {"D NaN", F64(nan), int64, 0},
      {"text", Text("12"), int32, 0},
      {"array", I32Array({5}), int32, 0},
      {"raw", Raw("abcd"), int32, 0},
      {"bool of D 0.5", F64(0.5), boolean, 0},
      {"bool of I 2", I32(2), boolean, 1},
      {"char of C", Char('T'), character, 'T'},
      {"char of I", I32(65), character, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadOne(row.value, row.read), row.expected) << row.what;
}

TEST(BinaryConversions, RealsFlushTinyResults) {
  using Read = std::function<double(FbxReader&)>;
  // Widening a float to double is exact, so a single can be compared with its expected value
  // without a tolerance. This is also why 0.1 is expected back as 0.1f and not as 0.1.
  const Read single = [](FbxReader& r) { return ReadFloat(r); };
  const Read twice = [](FbxReader& r) { return ReadDouble(r); };
  struct Row {
    const char* what;
    FbxValue value;
    Read read;
    double expected;
  };
  // The smallest normal number is itself flushed to zero: 2^-126 read as a single gives 0, while
  // 2^-125 comes back unchanged. Doubles do the same at 2^-1022 and 2^-1021. Unlike the integer
  // reads, these do not convert across kinds, so the integer 3 reads as 0.
  const std::vector<Row> rows = {
      {"single of tiny double", F64(1e-39), single, 0},
      {"single of smallest normal single", F32(1.17549435e-38f), single, 0},
      {"single of 2^-125", F64(std::ldexp(1.0, -125)), single, std::ldexp(1.0, -125)},
      {"single rounds a double", F64(0.1), single, 0.1f},
      {"double of smallest normal", F64(2.2250738585072014e-308), twice, 0},
      {"double of 2^-1021", F64(std::ldexp(1.0, -1021)), twice, std::ldexp(1.0, -1021)},
      {"double of single", F32(1.5f), twice, 1.5},
      {"double of integer", I32(3), twice, 0},
      {"single of text", Text("1"), single, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadOne(row.value, row.read), row.expected) << row.what;
}

TEST(BinaryConversions, TimesFromIntegersOrSeconds) {
  const std::function<int64_t(FbxReader&)> time = [](FbxReader& r) { return ReadTime(r); };
  struct Row {
    FbxValue value;
    int64_t expected;
  };
  // A real counts seconds at 46186158000 ticks each, so 0.5 gives 23093079000, and a result too
  // large is clamped to the largest int64_t. An 'L' value is already in ticks and is kept as it
  // is. A 32-bit integer is not accepted as a time and gives 0.
  const std::vector<Row> rows = {
      {F64(1.0), 46186158000},
      {F64(-1.0), -46186158000},
      {I64(5), 5},
      {F32(0.5f), 23093079000},
      {F64(1e300), std::numeric_limits<int64_t>::max()},
      {I32(7), 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadOne(row.value, time), row.expected);

  BinaryFile file = Write({Rec("Span", {I64(10), F64(2.0)})}, Bare());
  ASSERT_TRUE(file.OpenMain());
  ASSERT_TRUE(FindRecord(file.reader, "Span"));
  // Each end of the span is converted by its own type code: the integer 10 stays 10 ticks, and 2.0
  // seconds become 2 x 46186158000 = 92372316000.
  EXPECT_EQ(ReadTimeSpan(file.reader), (std::pair<int64_t, int64_t>{10, 92372316000}));
}

TEST(BinaryConversions, TextsAndRawBytes) {
  const std::function<std::string(FbxReader&)> text = [](FbxReader& r) { return ReadText(r); };
  struct Row {
    FbxValue value;
    std::string expected;
  };
  // A text ends at its first zero byte unless that zero begins the \0 \1 pair, in which case the
  // two halves are swapped and joined by "::". The lengths are passed to std::string because a
  // bare literal would already lose what follows the zero.
  const std::vector<Row> rows = {
      {Text("Model::Cube"), "Model::Cube"},  // stored as Cube \0 \1 Model
      {Text(std::string("Cube\0x", 6)), "Cube"},
      {Text(std::string("Cube\0", 5)), "Cube"},
      {Text("Model::"), "Model::"},
      {Text(""), ""},
      {I32(5), ""},
      {Raw("abc"), ""},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadOne(row.value, text), row.expected);

  const std::function<std::vector<uint8_t>(FbxReader&)> raw = [](FbxReader& r) {
    return ReadRaw(r);
  };
  EXPECT_EQ(ReadOne(Raw(std::string("a\0b", 3)), raw), (std::vector<uint8_t>{'a', 0, 'b'}));
  EXPECT_EQ(ReadOne(Raw(""), raw), std::vector<uint8_t>{});
  // Taken for the length of a raw value, the low four bytes of this integer would ask for
  // 2147483647 bytes. The type code has to be checked before a length is believed.
  EXPECT_EQ(ReadOne(I64(0x7fffffff), raw), std::vector<uint8_t>{});  // never reads neighbours
}

// ---- Arrays ------------------------------------------------------------------------------------

// A record "A" holding `values`, with the layout of the array's payload (its count field).
struct ArrayFile {
  BinaryFile file;
  size_t record = 0;   // the record's end-offset field
  size_t payload = 0;  // the array's count field: encoding at +4, stored length at +8
};

// The values are moved in and the offsets are noted before any damage is done, so tests can patch
// by field name instead of by number. The payload offset belongs to the first value, which must be
// an array.
ArrayFile WriteArray(std::vector<FbxValue> values) {
  BinaryLayout layout;
  ArrayFile array;
  array.file = Write({Rec("A", std::move(values))}, Bare(), &layout);
  array.record = Find(layout, "A").start;
  // The property list starts with the one-byte type code of its first value, and the array's count
  // follows directly after it.
  array.payload = Find(layout, "A").properties + 1;
  return array;
}

// Opens the file as well, so a test must finish patching before it calls this. The read uses up
// the value; to read the array again, the record has to be found again.
std::vector<double> ReadArrayOf(ArrayFile& array) {
  EXPECT_TRUE(array.file.OpenMain()) << array.file.error.message;
  EXPECT_TRUE(FindRecord(array.file.reader, "A"));
  return ReadDoubleArray(array.file.reader);
}

// The encoding is set on the value itself: 0 stores the elements plainly and 1 compresses them
// with zlib. Any other number is better patched in afterwards, as the "encoding 2" row does.
FbxValue Doubles(std::vector<double> elements, int encoding) {
  FbxValue value = F64Array(std::move(elements));
  value.encoding = encoding;
  return value;
}

TEST(BinaryArrays, DecodeOrRefuseWhole) {
  struct Row {
    const char* what;
    int encoding;
    std::function<void(ArrayFile&)> change;
    std::vector<double> expected;
    std::string problem = {};  // the warning left for the user, if any
  };
  // The explicit reference return type matters. With a deduced type the lambda would return a copy
  // of the vector, and the patches would be lost.
  auto bytes = [](ArrayFile& a) -> std::vector<uint8_t>& { return a.file.bytes; };
  // The true array is three doubles, 24 bytes plain. With the count patched to 2 the plain data
  // should be 16 bytes, so the warning says it holds 24 / 8 = 3. A count of 0 gives an empty array
  // without a warning, even though data follows. Otherwise a mismatch discards the whole array; no
  // partial result is returned.
  const std::vector<Row> rows = {
      {"plain", 0, [](ArrayFile&) {}, {1, 2, 3}},
      {"zlib", 1, [](ArrayFile&) {}, {1, 2, 3}},
      {"plain, stored length not count x 8",
       0,
       [&](ArrayFile& a) { Patch(bytes(a), a.payload, 2, 4); },
       {},
       "declares 2 values but holds 3"},
      {"plain, count 0", 0, [&](ArrayFile& a) { Patch(bytes(a), a.payload, 0, 4); }, {}},
      {"zlib, count 0", 1, [&](ArrayFile& a) { Patch(bytes(a), a.payload, 0, 4); }, {}},
      {"zlib, stream ends short of the count",
       1,
       [&](ArrayFile& a) { Patch(bytes(a), a.payload, 4, 4); },
       {},
       "declares 4 values, but its compressed data does not inflate to exactly that many"},
      {"zlib, stream needs more room",
       1,
       [&](ArrayFile& a) { Patch(bytes(a), a.payload, 2, 4); },
       {},
       "declares 2 values, but its compressed data does not inflate to exactly that many"},
      {"zlib, damaged checksum",
       1,
       [&](ArrayFile& a) {
         // Reads just the lowest byte of the stored length. That is enough because three
         // compressed doubles take far fewer than 256 bytes.
         const size_t stored = bytes(a)[a.payload + 8];
         // The data starts at +12, after the count, encoding and length fields, and a zlib stream
         // ends with its checksum. The altered byte thus leaves the doubles themselves intact, and
         // the array must be refused on the checksum alone.
         bytes(a)[a.payload + 12 + stored - 1] ^= 0x55;
       },
       {},
       "declares 3 values, but its compressed data does not inflate to exactly that many"},
      {"encoding 2", 0, [&](ArrayFile& a) { bytes(a)[a.payload + 4] = 2; }, {}, "unknown encoding 2"},
      {"only the first encoding byte counts",
       0,
       [&](ArrayFile& a) { bytes(a)[a.payload + 7] = 9; },
       {1, 2, 3}},
      {"hostile count",
       1,
       [&](ArrayFile& a) { Patch(bytes(a), a.payload, 0xFFFFFFFF, 4); },
       {},
       "declares 4294967295 values, more than an array can hold"},
  };
  for (const Row& row : rows) {
    ArrayFile array = WriteArray({Doubles({1, 2, 3}, row.encoding)});
    row.change(array);
    EXPECT_EQ(ReadArrayOf(array), row.expected) << row.what;
    // Back to the start of the record, so that the read below meets the same array again and not
    // the end of the values.
    ASSERT_TRUE(FindRecord(array.file.reader, "A"));
    ReadDoubleArray(array.file.reader);  // warned about once however often it is read
    const std::vector<FbxWarning> warned = {
        {"A", "the top level", row.problem, WarningCode::ArrayCount}};
    // The whole list is compared, so a second copy of the warning would fail the row, as would any
    // warning on a row that expects none.
    EXPECT_EQ(array.file.reader.warnings, row.problem.empty() ? std::vector<FbxWarning>{} : warned)
        << row.what;
  }
}

TEST(BinaryArrays, BytesAfterTheZlibStreamMakeItUnreadable) {
  // The array swallows the five bytes of the 'I' property after it, as trailing stream bytes.
  ArrayFile array = WriteArray({Doubles({1, 2, 3}, 1), I32(7)});
  // An 'I' property is one type code and four bytes, hence the 5 added to the stored length below.
  const uint64_t stored = array.file.bytes[array.payload + 8];
  Patch(array.file.bytes, array.payload + 8, stored + 5, 4);
  // The array now reaches to the end of the property list, so a count of 2 would promise a
  // property that is no longer there. The record would then be refused for that and the array
  // never tried.
  Patch(array.file.bytes, array.record + 4, 1, 4);  // property count
  EXPECT_EQ(ReadArrayOf(array), std::vector<double>{});
}

TEST(BinaryArrays, ElementTypeMustMatch) {
  BinaryFile file = Write({Rec("A", {F64Array({1}), BoolArray({1}), ByteArray({1})})}, Bare());
  ASSERT_TRUE(file.OpenMain());
  FbxReader& reader = file.reader;
  ASSERT_TRUE(FindRecord(reader, "A"));
  // The readers named Array do not convert elements: doubles are not narrowed to floats here.
  // ReadSingleList, used further down, does round a 'd' array to singles.
  EXPECT_TRUE(ReadFloatArray(reader).empty());
  EXPECT_TRUE(ReadByteArray(reader).empty());  // 'b' is not 'c'
  EXPECT_TRUE(ReadBoolArray(reader).empty());  // 'c' is not 'b'
  ASSERT_TRUE(FindRecord(reader, "A"));
  EXPECT_TRUE(ReadInt64Array(reader).empty());
}

// ---- Arrays read ahead on a second thread -------------------------------------------------------

// A mesh-like block whose arrays are over a megabyte each: one nested a block deeper, one whose
// compressed stream is short of its count, one small, one in a record not read ahead.
std::vector<uint8_t> LargeArraysFile() {
  // At 300000 elements the doubles inflate to 2.4 MB and the 32-bit integers to 1.2 MB.
  constexpr size_t kLarge = 300'000;
  std::vector<double> points(kLarge), normals(kLarge);
  std::vector<int64_t> corners(kLarge);
  for (size_t i = 0; i < kLarge; ++i) {
    points[i] = 0.1 * static_cast<double>(i);
    // Values that round to singles in every way: down, up, to the largest single, to infinity.
    normals[i] = std::array<double, 4>{0.1, 1e-30, 3.4028235e38, 3.5e38}[i % 4] *
                 (1.0 + 1e-9 * static_cast<double>(i));
    // Each fourth value is negative, as FBX marks the last corner of a polygon: index 3 gives 3 -
    // 978 = -975. The remainder is at most 976, so subtracting 978 cannot leave it positive or
    // zero.
    corners[i] = static_cast<int64_t>(i % 977) - (i % 4 == 3 ? 978 : 0);
  }
  BinaryLayout layout;
  std::vector<uint8_t> bytes = WriteBinaryFbx(
      {Rec("Geometry", {I64(1)},
           {Rec("Vertices", {Doubles(points, 1)}), Rec("PolygonVertexIndex", {I32Array(corners)}),
            Rec("Short", {Doubles(points, 1)}), Rec("Small", {Doubles({1, 2, 3}, 1)}),
            Rec("Other", {Doubles(points, 1)}),
            Rec("LayerElementNormal", {I32(0)}, {Rec("Normals", {Doubles(normals, 1)})})})},
      Bare(), &layout);
  // The stream holds 300000 doubles and the count now says 300001. The patch must come after
  // writing, since the writer would otherwise store a count that matches.
  Patch(bytes, Find(layout, "Short").properties + 1, kLarge + 1, 4);
  return bytes;
}

// The flag is true for the array that lies one block deeper, inside "LayerElementNormal". "Other"
// is left out on purpose so that a plain read takes place between the ones read ahead. The letter
// case of "vertices" differs from the record's, which must not change what is read.
constexpr std::array<RecordToReadAhead, 5> kAhead = {{{"vertices", false},
                                                      {"PolygonVertexIndex", false},
                                                      {"Short", false},
                                                      {"Small", false},
                                                      {"Normals", true}}};

struct MeshArrays {
  std::vector<double> points, again, shortOfCount, small, other;
  std::vector<int32_t> corners;
  std::vector<float> normals;
  std::vector<double> normalsAsDoubles;
  std::vector<FbxWarning> warnings;
  // Warnings are compared along with the arrays, so a run that gives the right numbers but warns
  // twice, or not at all, counts as different.
  bool operator==(const MeshArrays&) const = default;
};

// Reads the mesh's arrays as a reader of meshes would, in file order or not, with or without a
// worker lent.
MeshArrays ReadMeshArrays(const std::vector<uint8_t>& bytes, Worker* worker, bool backwards) {
  // A null worker gives the single-threaded result that the other runs are measured against.
  // Reading backwards takes the nested normals first, although they come last in the file.
  MeshArrays read;
  FbxReader reader;
  FbxError error;
  EXPECT_TRUE(OpenFbxBytes(bytes, "mesh.fbx", reader, error) && OpenMainSection(reader, error));
  // ArraysReadAhead is handed the reader and not the worker, so the worker has to be lent before
  // that object is made.
  LendWorker(reader, worker);
  EXPECT_TRUE(FindRecord(reader, "Geometry"));
  const EnteredBlock block(reader, error);
  // Declared after the block so that it is destroyed first: the read-ahead is over before the
  // block is left, and before the reader goes away.
  const ArraysReadAhead ahead(reader, kAhead);
  // Leaves the reader as it found it: the inner block is left when the lambda returns, so
  // "Vertices" and the others can be found in "Geometry" afterwards.
  const auto readNormals = [&] {
    EXPECT_TRUE(FindRecord(reader, "LayerElementNormal"));
    const EnteredBlock element(reader, error);
    read.normals = ReadNamed(reader, "Normals", std::vector<float>(), ReadSingleList);
    // ReadNamed has already used up the array. Going back to the first "Normals" record allows a
    // second read as doubles, which gives the unrounded source of the singles.
    EXPECT_TRUE(FindRecordAt(reader, "Normals", 0));
    read.normalsAsDoubles = ReadDoubleList(reader);
  };
  if (backwards) readNormals();
  read.points = ReadNamed(reader, "Vertices", std::vector<double>(), ReadDoubleList);
  read.corners = ReadNamed(reader, "PolygonVertexIndex", std::vector<int32_t>(), ReadInt32List);
  read.shortOfCount = ReadNamed(reader, "Short", std::vector<double>(), ReadDoubleList);
  read.small = ReadNamed(reader, "Small", std::vector<double>(), ReadDoubleList);
  read.other = ReadNamed(reader, "Other", std::vector<double>(), ReadDoubleList);
  EXPECT_TRUE(FindRecordAt(reader, "Vertices", 0));
  // The same array a second time, after the first read has had its chance to take the result
  // prepared in advance. It must still come back complete.
  read.again = ReadDoubleList(reader);
  if (!backwards) readNormals();
  read.warnings = reader.warnings;
  return read;
}

TEST(ArraysReadAhead, ReadsGiveWhatTheyGiveOnOneThread) {
  const std::vector<uint8_t> bytes = LargeArraysFile();
  const MeshArrays alone = ReadMeshArrays(bytes, nullptr, false);
  // Guards the comparisons below: if nothing could be read at all, each run would be equally empty
  // and they would pass.
  ASSERT_EQ(alone.points.size(), 300'000u);
  EXPECT_EQ(alone.again, alone.points);
  EXPECT_EQ(alone.warnings,
            (std::vector<FbxWarning>{{"Short", "Geometry",
                                      "declares 300001 values, but its compressed data does not "
                                      "inflate to exactly that many",
                                      WarningCode::ArrayCount}}));
  // Singles are the doubles rounded, beyond the largest single to infinity.
  ASSERT_EQ(alone.normals.size(), alone.normalsAsDoubles.size());
  // The normals repeat four kinds of value, so eight elements cover each kind twice.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(alone.normals[i], static_cast<float>(alone.normalsAsDoubles[i])) << i;
  }
  // Element 3 starts from 3.5e38, which is beyond the largest single of about 3.4028235e38.
  EXPECT_TRUE(std::isinf(alone.normals[3]));
  // One worker serves the ten runs in turn, so a job left over from one reader would disturb the
  // next.
  Worker worker;
  for (bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "the nested array read first" : "in file order");
    // Repeated because the order in which the two threads finish can differ from run to run, while
    // the result must not.
    for (int run = 0; run < 5; ++run)
      EXPECT_TRUE(ReadMeshArrays(bytes, &worker, backwards) == alone);
  }
}

// ---- Footer code -------------------------------------------------------------------------------

// The worked example: creation time 1970-01-01 10:00:00:000.
const std::string kExampleId = "\x28\xB3\x2A\xEB\xB6\x24\xCC\xC2\xBF\xC8\xB0\x2A\xA9\x2B\xFC\xF1";
// Belongs to the identifier and the creation time together. None of the three can be changed
// without recomputing the code.
const std::vector<uint8_t> kExampleCode = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                           0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
const char* kExampleTime = "1970-01-01 10:00:00:000";

TEST(BinaryFooter, FooterCodeCheck) {
  struct Row {
    const char* what;
    std::vector<FbxRecord> records;
    bool opens;
  };
  std::string alteredId = kExampleId;
  // A single flipped bit, the smallest change to the identifier that the check has to notice.
  alteredId[5] ^= 1;
  // The identifier may come as raw bytes in "FileId" or as text in "Source", and must have 16 of
  // them; substr(1) drops the first and leaves 15. An identifier without a creation time, or a
  // time without an identifier, does not pass either.
  const std::vector<Row> rows = {
      {"worked example",
       {Rec("FileId", {Raw(kExampleId)}), Rec("CreationTime", {Text(kExampleTime)})},
       true},
      {"Source text in place of FileId",
       {Rec("Source", {Text(kExampleId)}), Rec("CreationTime", {Text(kExampleTime)})},
       true},
      {"identifier altered",
       {Rec("FileId", {Raw(alteredId)}), Rec("CreationTime", {Text(kExampleTime)})},
       false},
      {"other creation time",
       {Rec("FileId", {Raw(kExampleId)}), Rec("CreationTime", {Text("1970-01-01 10:00:01:000")})},
       false},
      {"FileId of 15 bytes",
       {Rec("FileId", {Raw(kExampleId.substr(1))}), Rec("CreationTime", {Text(kExampleTime)})},
       false},
      {"Source of 15 characters",
       {Rec("Source", {Text(kExampleId.substr(1))}), Rec("CreationTime", {Text(kExampleTime)})},
       false},
      {"identifier only", {Rec("FileId", {Raw(kExampleId)})}, false},
      {"creation time only", {Rec("CreationTime", {Text(kExampleTime)})}, false},
  };
  for (const Row& row : rows) {
    BinaryWriteOptions options;
    // Keeps the writer from adding an identifier of its own, so the row's records are the only
    // source for the check.
    options.fileId = false;
    BinaryLayout layout;
    BinaryFile file = Write(row.records, options, &layout);
    // Replaces the code that the writer put into the footer with the worked example. Both are 16
    // bytes, so no offset moves.
    std::memcpy(file.bytes.data() + layout.sections[0].footerCode, kExampleCode.data(), 16);
    // Even the rows with a wrong code get this far: the footer code is compared when the section
    // is opened.
    ASSERT_TRUE(file.Open()) << row.what << ": " << file.error.message;
    EXPECT_EQ(OpenMainSection(file.reader, file.error), row.opens) << row.what;
    if (!row.opens) {
      EXPECT_EQ(file.error.status, FbxStatus::Corrupted) << row.what;
      EXPECT_EQ(file.error.message, "the FBX file is damaged: a block of it cannot be read") << row.what;
    }
  }
}

TEST(BinaryFooter, WriterCodesPassAndOneAlteredByteFails) {
  // Steps through bytes 0, 5, 10 and 15, which includes both ends of the code. A comparison that
  // stopped early would let the last one pass.
  for (int byte = 0; byte < 16; byte += 5) {
    BinaryLayout layout;
    BinaryFile file = Write({Rec("Objects")}, BinaryWriteOptions{}, &layout);
    // The unaltered twin opens, so the failure below can be put down to the flipped bit and not to
    // the writer's code.
    ASSERT_TRUE(file.OpenMain()) << file.error.message;
    BinaryFile altered = Write({Rec("Objects")}, BinaryWriteOptions{}, &layout);
    altered.bytes[layout.sections[0].footerCode + byte] ^= 0x10;
    ASSERT_TRUE(altered.Open());
    EXPECT_FALSE(OpenMainSection(altered.reader, altered.error)) << byte;
    EXPECT_EQ(altered.error.status, FbxStatus::Corrupted);
  }
}

TEST(BinaryFooter, WithoutIdentifierTheFileMustEndAtTheNullRecord) {
  BinaryFile bare = Write({Rec("A")}, Bare());
  EXPECT_TRUE(bare.OpenMain()) << bare.error.message;

  BinaryFile appended = Write({Rec("A")}, Bare());
  // The null record ends the file here, and a single further byte is enough to refuse it, even a
  // zero.
  appended.bytes.push_back(0);
  ASSERT_TRUE(appended.Open());
  EXPECT_FALSE(OpenMainSection(appended.reader, appended.error));
  EXPECT_EQ(appended.error.status, FbxStatus::Corrupted);

  BinaryWriteOptions footer = Bare();
  footer.footer = true;
  BinaryFile withFooter = Write({Rec("A")}, footer);
  // A footer is no help without an identifier: there is nothing to check its code against, so it
  // counts as bytes after the null record.
  EXPECT_FALSE(withFooter.OpenMain());

  // With an identifier only the code counts: bytes after the footer change nothing.
  for (size_t extra : {1u, 15u, 16u, 300u}) {
    BinaryFile trailing = Write({Rec("A", {I32(3)})});
    trailing.bytes.resize(trailing.bytes.size() + extra, 0xAB);
    ASSERT_TRUE(trailing.OpenMain()) << extra << ": " << trailing.error.message;
    EXPECT_EQ(ReadNamed(trailing.reader, "A", 0, ReadInt32), 3);
  }
}

// ---- Sections ----------------------------------------------------------------------------------

TEST(BinarySections, FurtherSectionsFromTheirFooters) {
  BinaryWriteOptions options;
  options.version = 7500;
  // Each inner list is one section with its own records and footer, so the file has three
  // sections: the main one and two more.
  options.furtherSections = {{Rec("Extra", {I32(5)})}, {Rec("More", {I32(6)})}};
  BinaryLayout layout;
  BinaryFile file = Write({Rec("Main", {I32(4)})}, options, &layout);
  ASSERT_EQ(layout.sections.size(), 3u);
  // The main footer's version replaces the main section's; a further section's 0 reads as 4000.
  Patch(file.bytes, layout.sections[0].lengthField + 4, 7300, 4);
  // The version field lies four bytes after the length field of the footer. The middle section is
  // left unpatched and so shows the plain case, 7500.
  Patch(file.bytes, layout.sections[2].lengthField + 4, 0, 4);
  ASSERT_TRUE(file.Open()) << file.error.message;
  FbxReader& reader = file.reader;
  ASSERT_EQ(FurtherSectionCount(reader), 2);
  // The version of the file as a whole stays the header's, although the main section's own version
  // is now 7300.
  EXPECT_EQ(reader.version, 7500u);
  EXPECT_EQ(reader.sections[0].version, 7300u);
  EXPECT_EQ(reader.sections[1].offset, layout.sections[1].start);
  EXPECT_EQ(reader.sections[1].version, 7500u);
  EXPECT_EQ(reader.sections[2].version, 4000u);

  FbxError& error = file.error;
  // The second pass shows that a section can be opened again after it was closed, and that the
  // walk through the others leaves nothing behind.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(OpenMainSection(reader, error)) << error.message;
    EXPECT_EQ(ReadNamed(reader, "Main", 0, ReadInt32), 4);
    // Records of other sections are not visible from this one.
    EXPECT_EQ(RecordCount(reader, "Extra"), 0);
    CloseSection(reader);
    ASSERT_TRUE(OpenFurtherSection(reader, 0, error)) << error.message;
    EXPECT_EQ(ReadNamed(reader, "Extra", 0, ReadInt32), 5);
    CloseSection(reader);
    ASSERT_TRUE(OpenFurtherSection(reader, 1, error)) << error.message;
    EXPECT_EQ(ReadNamed(reader, "More", 0, ReadInt32), 6);
    CloseSection(reader);
  }
  // Further sections are numbered from 0 without the main one, so 2 is the first index past the
  // end.
  EXPECT_FALSE(OpenFurtherSection(reader, 2, error));
  EXPECT_EQ(error.status, FbxStatus::Unreadable);
  EXPECT_FALSE(OpenFurtherSection(reader, -1, error));
}

TEST(BinarySections, AlteredFurtherFooterCodeIsRefusedWhenOpened) {
  BinaryWriteOptions options;
  options.furtherSections = {{Rec("Extra")}};
  BinaryLayout layout;
  BinaryFile file = Write({Rec("Main")}, options, &layout);
  // Layout entry 1 is the first further section, which the reader calls further section 0.
  file.bytes[layout.sections[1].footerCode] ^= 1;
  // The main section opens in spite of the damage, because each section's code is checked when
  // that section is opened.
  ASSERT_TRUE(file.OpenMain()) << file.error.message;
  CloseSection(file.reader);
  EXPECT_FALSE(OpenFurtherSection(file.reader, 0, file.error));
  EXPECT_EQ(file.error.status, FbxStatus::Corrupted);
  // A failed section leaves none open.
  EXPECT_TRUE(OpenMainSection(file.reader, file.error)) << file.error.message;
}

// ---- Damaged blocks ----------------------------------------------------------------------------

class DamagedBlockTest : public ::testing::TestWithParam<uint32_t> {};

// One version on each side of the change in field width: record fields take 4 bytes in 7400 and 8
// bytes in 7500.
INSTANTIATE_TEST_SUITE_P(RecordWidths, DamagedBlockTest, ::testing::Values(7400u, 7500u));

TEST_P(DamagedBlockTest, TopLevelDamageRefusesTheSection) {
  // A record begins with three fields of this width, the end offset, the property count and the
  // length of the property list, and then one byte for the length of the name. The name length is
  // therefore at start + 3 * field, which is 12 or 24 bytes in.
  const size_t field = GetParam() >= 7500 ? 8 : 4;
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const RecordLayout&, const RecordLayout&)> change;
  };
  const std::vector<Row> rows = {
      {"end offset equal to the previous one",
       [&](auto& b, const auto& first, const auto& second) {
         // The second record starts where the first ends, so its end offset now equals its own
         // start. A reader that accepted this would never move forward.
         Patch(b, second.start, first.end, field);
       }},
      {"end offset past the file",
       [&](auto& b, const auto&, const auto& second) {
         Patch(b, second.start, b.size() + 1, field);
       }},
      {"unknown type code",
       [&](auto& b, const auto& first, const auto&) { b[first.properties] = 'X'; }},
      {"property count beyond the list",
       [&](auto& b, const auto& first, const auto&) {
         // The first record has two properties, so 1000 runs far past its list.
         Patch(b, first.start + field, 1000, field);
       }},
      {"property count of 2^32 + 1",
       [&](auto& b, const auto& first, const auto&) {
         // Cut to 32 bits, 2^32 + 1 would look like a believable count of 1, so the full width
         // must be checked. A 4-byte field cannot hold that number and gets its largest value
         // instead.
         Patch(b, first.start + field, field == 8 ? (uint64_t{1} << 32) + 1 : 0xFFFFFFFF, field);
       }},
      {"property list shorter than its properties",
       [&](auto& b, const auto& first, const auto&) {
         // The list really takes 14 bytes: 5 for the integer and 9 for the double. With a length
         // of 3 it ends in the middle of the first value.
         Patch(b, first.start + 2 * field, 3, field);
       }},
      {"property list longer than the record",
       [&](auto& b, const auto& first, const auto&) {
         Patch(b, first.start + 2 * field, 1000, field);
       }},
      {"name past the record",
       [&](auto& b, const auto& first, const auto&) { b[first.start + 3 * field] = 255; }},
      {"null record cut off", [&](auto& b, const auto&, const auto&) { b.resize(b.size() - 1); }},
  };
  for (const Row& row : rows) {
    BinaryLayout layout;
    BinaryFile file = Write({Rec("First", {I32(1), F64(2)}), Rec("Second", {Text("x")})},
                            Bare(GetParam()), &layout);
    row.change(file.bytes, Find(layout, "First"), Find(layout, "Second"));
    ASSERT_TRUE(file.Open()) << row.what;
    EXPECT_FALSE(OpenMainSection(file.reader, file.error)) << row.what;
    EXPECT_EQ(file.error.status, FbxStatus::Corrupted) << row.what;
    EXPECT_EQ(file.error.message, "the FBX file is damaged: a block of it cannot be read") << row.what;
    // A refused section leaves no records to be found, not even those that were read before the
    // damage.
    EXPECT_EQ(GroupCount(file.reader), 0) << row.what;
  }
}

TEST_P(DamagedBlockTest, NestedDamageShowsWhenTheBlockIsEntered) {
  const size_t field = GetParam() >= 7500 ? 8 : 4;
  const std::vector<
      std::function<void(std::vector<uint8_t>&, const RecordLayout&, const RecordLayout&)>>
      changes = {
          [&](auto& b, const auto&, const auto& child) { b[child.properties] = '?'; },
          // Read on, the nested block would go on with "After" and the top-level null record;
          // but a nested block may not reach past its parent record.
          [&](auto& b, const auto& parent, const auto& child) {
            // The child then ends exactly where its parent does, which leaves no room for the null
            // record that should close the nested block.
            Patch(b, child.start, parent.end, field);
          },
      };
  for (const auto& change : changes) {
    BinaryLayout layout;
    BinaryFile file =
        Write({Rec("Parent", {I32(1)}, {Rec("Child", {I32(2)})}), Rec("After", {I32(3)})},
              Bare(GetParam()), &layout);
    change(file.bytes, Find(layout, "Parent"), Find(layout, "Child"));
    // Opening the section does not look into nested blocks, so the damage is still unnoticed here
    // and the parent's own values can be read.
    ASSERT_TRUE(file.OpenMain()) << file.error.message;
    ASSERT_TRUE(FindRecord(file.reader, "Parent"));
    EXPECT_EQ(ReadInt32(file.reader), 1);
    {
      // The inner scope ends the object before the depth is checked, so the checks below also
      // cover its destructor after a failed entry.
      const EnteredBlock block(file.reader, file.error);
      EXPECT_EQ(block.entry, BlockEntry::Failed);
    }
    EXPECT_EQ(file.error.status, FbxStatus::Corrupted);
    EXPECT_EQ(BlockDepth(file.reader), 0);
    // Damage inside one block costs just that block: the next record at the same level can still
    // be read.
    EXPECT_EQ(ReadNamed(file.reader, "After", 0, ReadInt32), 3);
  }
}

// Opens every section, enters every block and reads every value in several kinds; whatever the
// bytes, this must neither crash nor read outside them (the sanitizer build checks the latter).
void WalkEverything(std::span<const uint8_t> bytes) {
  FbxReader reader;
  FbxError error;
  // A refusal is an acceptable outcome for damaged bytes, so nothing is asserted here or anywhere
  // in the walk.
  if (!OpenFbxBytes(bytes, "w.fbx", reader, error)) return;
  const auto walk = [&] {
    WalkRecords(reader, error, [&](std::string_view name, int index) {
      while (ValuesLeft(reader) > 0) ReadText(reader);
      // Back to the first value, so that the next loop reads the same values as other kinds. That
      // loop makes three reads for each check of ValuesLeft, so it also reads when no value is
      // left.
      FindRecordAt(reader, name, index);
      while (ValuesLeft(reader) > 0) ReadInt64(reader), ReadDouble(reader), ReadRaw(reader);
      FindRecordAt(reader, name, index);
      while (ValuesLeft(reader) > 0) ReadDoubleArray(reader), ReadBoolArray(reader);
      return true;
    });
  };
  // Here -1 stands for the main section, and the numbers from 0 for the further ones.
  for (int section = -1; section < FurtherSectionCount(reader); ++section) {
    const bool opened =
        section < 0 ? OpenMainSection(reader, error) : OpenFurtherSection(reader, section, error);
    if (opened) walk();
    // Called even when the section failed to open, so closing with nothing open is exercised as
    // well.
    CloseSection(reader);
  }
}

TEST(BinaryRobustness, EveryPrefixAndEveryAlteredByte) {
  for (uint32_t version : {7400u, 7500u}) {
    BinaryWriteOptions options;
    options.version = version;
    // Ties the byte order to the version: narrow fields are tested in little-endian and wide ones
    // in big-endian.
    options.bigEndian = version == 7500;
    options.furtherSections = {{Rec("S", {I32(1)})}};
    const std::vector<uint8_t> bytes = WriteBinaryFbx(
        {Rec("Objects", {I64(9)},
             {Rec("Model", {Text("Model::M"), F64(1), I32Array({1, 2}), F64Array({1})},
                  {Rec("P", {Raw("r"), F32(2)})})})},
        options);
    // Starts at the empty file and, because of the <=, ends with the whole one, so the undamaged
    // bytes are walked too.
    for (size_t size = 0; size <= bytes.size(); ++size) {
      WalkEverything(std::span(bytes).first(size));
    }
    std::vector<uint8_t> altered = bytes;
    for (size_t at = 0; at < bytes.size(); ++at) {
      // The lowest and highest byte values drive lengths, counts and offsets to extremes, while
      // the single flipped bit keeps them near the true value and so more likely to be believed.
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t(bytes[at] ^ 0x04)}) {
        altered[at] = value;
        WalkEverything(altered);
      }
      // Put back before moving on, so that exactly one byte differs from the good file at any
      // time.
      altered[at] = bytes[at];
    }
  }
}

TEST(BinaryArrays, ArraysBeyondTheMemoryBudgetAreRefusedBeforeInflating) {
  // Zeros compress to almost nothing and inflate to 2 MB; nested arrays count too.
  const std::vector<FbxRecord> records = {
      Rec("Objects", {}, {Rec("Geometry", {}, {Rec("Vertices", {F64Array(std::vector<double>(250000))})})})};
  BinaryFile file = Write(records, Bare());
  // Shows that the size of the file says nothing about the memory needed: the arrays take 250000 x
  // 8 = 2000000 bytes once inflated.
  ASSERT_LT(file.bytes.size(), 10000u);
  constexpr uint64_t kMegabyte = uint64_t{1} << 20;
  // Refused by OpenFbxBytes, before any section is opened or array read. Of the 4 MB allowed, the
  // arrays may have just 1 MB, so the budget cannot be compared with their size directly.
  EXPECT_FALSE(OpenFbxBytes(file.bytes, "b.fbx", file.reader, file.error, 4 * kMegabyte));
  EXPECT_EQ(file.error.status, FbxStatus::OutOfMemory);
  EXPECT_EQ(file.error.message,
            "not enough memory: its arrays would take 2 MB, and this run can give "
            "them 1 MB of the 4 MB it may use");
  // The same reader and the same bytes with a larger budget: the earlier refusal must not stick to
  // the reader.
  EXPECT_TRUE(OpenFbxBytes(file.bytes, "b.fbx", file.reader, file.error, 9 * kMegabyte))
      << file.error.message;

  // A file larger than the budget is not even read.
  const TempFolder dir("fbxbake_binary_test");
  const std::string path = dir.PathOf("big.fbx");
  ASSERT_TRUE(WriteFile(path, file.bytes));
  // The budget is 1000 bytes and the file is below 10000, yet the message gives both as 1 MB,
  // since sizes are rounded up to whole megabytes.
  EXPECT_FALSE(OpenFbxFile(path, file.reader, file.error, 1000));
  EXPECT_EQ(file.error.message, "not enough memory: the file holds 1 MB, and a run may use 1 MB");
}

// ---- Files -------------------------------------------------------------------------------------

TEST(BinaryFiles, OpenFromThePathOrSayWhyNot) {
  const TempFolder dir("fbxbake_binary_test");
  const std::string path = dir.PathOf("mapped.fbx");
  ASSERT_TRUE(WriteFile(path, WriteBinaryFbx({Rec("Model", {Text("Model::Cube")})})));
  FbxReader reader;
  FbxError error;
  ASSERT_TRUE(OpenFbxFile(path, reader, error)) << error.message;
  ASSERT_TRUE(OpenMainSection(reader, error)) << error.message;
  EXPECT_EQ(ReadNamed(reader, "Model", std::string(), ReadText), "Model::Cube");
  EXPECT_EQ(reader.path, path);

  const std::string empty = dir.PathOf("empty.fbx");
  ASSERT_TRUE(WriteFile(empty, std::string()));
  struct Row {
    std::string path;
    std::string message;
    FbxStatus status;
  };
  const std::string missing = dir.PathOf("missing.fbx");
  const std::string folder = Utf8Of(dir.Path());
  // The three refusals differ in kind: a path that cannot be opened is Unreadable, whereas an
  // empty file was opened and is simply not FBX. The first text is built from the system's own
  // wording, so it is not spelled out here.
  const std::vector<Row> rows = {
      // Code 2 is "file not found" for both systems, in their own words.
      {missing, "cannot open the file: " + SystemErrorText(2), FbxStatus::Unreadable},
      {folder, "cannot open the file: it is a folder", FbxStatus::Unreadable},
      {empty, "not an FBX file: the file is empty", FbxStatus::NotFbx},
  };
  for (const Row& row : rows) {
    // A new reader for each row, so that the check below cannot be satisfied or spoiled by the
    // state of an earlier file.
    FbxReader refused;
    EXPECT_FALSE(OpenFbxFile(row.path, refused, error)) << row.path;
    EXPECT_EQ(error.status, row.status) << row.path;
    EXPECT_EQ(error.message, row.message);
    EXPECT_FALSE(OpenMainSection(refused, error));  // a refused file stays closed
  }
}

}  // namespace
}  // namespace fbxbake::detail
