// The record reading model, the same for both containers: groups, cursors, blocks, sections and
// named reads. Every test runs on a binary and an ASCII file holding the same records.
#include "fbx/records/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fbx/records/detail/reader_state.h"
#include "support/containers.h"
#include "support/fbx_writer.h"

namespace fbxbake::detail {

using namespace fbxbake::detail;
namespace {

using namespace fbxbake::detail::testing;

// The bytes of one file and a reader over them (the reader views the bytes).
struct OpenedFile {
  std::vector<uint8_t> bytes;
  FbxReader reader;
  FbxError error;
};

class RecordModelTest : public ::testing::TestWithParam<FbxContainer> {
 protected:
  // Writes `records` with nothing else at the top level and opens its main section.
  OpenedFile& Open(const std::vector<FbxRecord>& records, uint32_t version = 7400) {
    if (GetParam() == FbxContainer::Binary) {
      BinaryWriteOptions options;
      options.version = version;
      options.headerExtension = false;
      options.fileId = false;
      options.footer = false;
      file_.bytes = WriteBinaryFbx(records, options);
    } else {
      AsciiWriteOptions options;
      options.version = version;
      options.headerExtension = false;
      const std::string text = WriteAsciiFbx(records, options);
      file_.bytes.assign(text.begin(), text.end());
    }
    EXPECT_TRUE(OpenFbxBytes(file_.bytes, "model.fbx", file_.reader, file_.error))
        << file_.error.message;
    EXPECT_TRUE(OpenMainSection(file_.reader, file_.error)) << file_.error.message;
    return file_;
  }

  OpenedFile file_;
};

INSTANTIATE_TEST_SUITE_P(Containers, RecordModelTest, kBothContainers, ContainerName);

std::vector<std::string> GroupNames(const FbxReader& reader) {
  std::vector<std::string> names;
  for (int group = 0; group < GroupCount(reader); ++group) {
    names.emplace_back(GroupName(reader, group));
  }
  return names;
}

TEST_P(RecordModelTest, GroupsAreSortedIgnoringCaseAndKeepFileOrderWithin) {
  FbxReader& reader =
      Open({Rec("Takes"), Rec("Model", {I32(1)}), Rec("Objects"), Rec("model", {I32(2)}),
            Rec("Connections"), Rec("_Hidden"), Rec("MODEL", {I32(3)})})
          .reader;
  // Lower-cased, '_' (0x5F) sorts before every letter; by raw bytes "Connections" would not.
  EXPECT_EQ(GroupNames(reader),
            (std::vector<std::string>{"_Hidden", "Connections", "Model", "Objects", "Takes"}));
  EXPECT_EQ(GroupRecordCount(reader, 2), 3);
  EXPECT_EQ(RecordCount(reader, "mOdEl"), 3);
  EXPECT_EQ(RecordCount(reader, "Mode"), 0);

  std::vector<int> values;
  while (FindRecord(reader, "model")) {
    values.push_back(ReadInt32(reader));
    FinishRecord(reader);
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(FindRecord(reader, "Model"));
}

TEST_P(RecordModelTest, GroupCursorsMoveByFinishAndByIndex) {
  FbxReader& reader =
      Open({Rec("X", {I32(10)}), Rec("Y"), Rec("X", {I32(11)}), Rec("X", {I32(12)})}).reader;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(FindRecord(reader, "X"));
    EXPECT_EQ(ReadInt32(reader), 10 + i);
    FinishRecord(reader);
  }
  EXPECT_FALSE(FindRecord(reader, "X"));

  ASSERT_TRUE(FindRecordAt(reader, "X", 0));
  EXPECT_EQ(ReadInt32(reader), 10);
  // Finding again rewinds the value cursor and stays on the same record until it is finished.
  ASSERT_TRUE(FindRecord(reader, "x"));
  EXPECT_EQ(ReadInt32(reader), 10);
  FinishRecord(reader);
  ASSERT_TRUE(FindRecord(reader, "X"));
  EXPECT_EQ(ReadInt32(reader), 11);

  EXPECT_TRUE(FindRecordAt(reader, "X", 2));
  EXPECT_FALSE(FindRecordAt(reader, "X", 3));
  EXPECT_FALSE(FindRecordAt(reader, "X", -1));
  EXPECT_FALSE(FindRecordAt(reader, "Z", 0));
  // A failed find leaves no current record: reads give their empty results.
  EXPECT_EQ(ReadInt32(reader), 0);
  EXPECT_EQ(ValueCount(reader), 0);
}

TEST_P(RecordModelTest, ValueCursorAndReadsPastTheEnd) {
  FbxReader& reader = Open({Rec("P", {Text("Lcl Translation"), F64(1.5), I32(7)})}).reader;
  ASSERT_TRUE(FindRecord(reader, "P"));
  EXPECT_EQ(ValueCount(reader), 3);
  EXPECT_EQ(ValuesLeft(reader), 3);
  EXPECT_EQ(ReadText(reader), "Lcl Translation");
  EXPECT_EQ(ValuesLeft(reader), 2);
  EXPECT_EQ(ReadDouble(reader), 1.5);
  EXPECT_EQ(ReadInt32(reader), 7);
  EXPECT_EQ(ValuesLeft(reader), 0);
  EXPECT_EQ(ValueTypeCode(reader), 'S');  // no value left
  EXPECT_EQ(ReadInt32(reader), 0);
  EXPECT_EQ(ReadDouble(reader), 0.0);
  EXPECT_EQ(ReadText(reader), "");
  EXPECT_TRUE(ReadDoubleArray(reader).empty());
  EXPECT_TRUE(ReadRaw(reader).empty());
  EXPECT_EQ(ReadTimeSpan(reader), (std::pair<int64_t, int64_t>{0, 0}));
}

// A version-6 "Key" list in miniature, long enough to be kept as one list: integers, doubles and
// one-letter words.
std::vector<FbxValue> MixedList(int count) {
  std::vector<FbxValue> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(i % 5 == 2 ? Char(static_cast<char>('a' + i % 26))
                                : (i % 2 == 0 ? I64(1000 * i) : F64(i + 0.25)));
  }
  return values;
}

TEST_P(RecordModelTest, LongValueListsReadInOrderAgainAfterEveryRewind) {
  const bool binary = GetParam() == FbxContainer::Binary;
  const std::vector<FbxValue> list = MixedList(300);
  FbxReader& reader = Open({Rec("Short", {I32(1), I32(2)}), Rec("Key", list)}, 6100).reader;
  auto expectAll = [&](int from) {
    for (int i = from; i < static_cast<int>(list.size()); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(ValuesLeft(reader), static_cast<int>(list.size()) - i);
      if (binary) {
        EXPECT_EQ(ValueTypeCode(reader), list[i].code);
      }
      if (list[i].code == 'C') {
        EXPECT_EQ(ReadChar(reader), static_cast<char>(list[i].integer));
      } else if (list[i].code == 'L') {
        EXPECT_EQ(ReadInt64(reader), list[i].integer);
      } else {
        EXPECT_EQ(ReadDouble(reader), list[i].real);
      }
    }
    EXPECT_EQ(ValuesLeft(reader), 0);
    EXPECT_EQ(ReadDouble(reader), 0.0);
  };
  ASSERT_TRUE(FindRecord(reader, "Key"));
  EXPECT_EQ(ValueCount(reader), 300);
  expectAll(0);
  // Finding the record again, by name or by index, starts over; so does reopening the section.
  ASSERT_TRUE(FindRecord(reader, "Key"));
  ReadInt64(reader);
  ReadDouble(reader);
  ASSERT_TRUE(FindRecordAt(reader, "Key", 0));
  expectAll(0);
  ASSERT_TRUE(FindRecordAt(reader, "Key", 0));
  for (int i = 0; i < 150; ++i) ReadText(reader);
  ASSERT_TRUE(FindRecord(reader, "Short"));
  EXPECT_EQ(ReadInt32(reader), 1);
  ASSERT_TRUE(FindRecord(reader, "Key"));  // another record read in between: still from the start
  expectAll(0);
  CloseSection(reader);
  ASSERT_TRUE(OpenMainSection(reader, file_.error));
  ASSERT_TRUE(FindRecord(reader, "Key"));
  expectAll(0);
}

TEST_P(RecordModelTest, NumberListsAreArraysFromVersion7AndValueRunsBefore) {
  std::vector<FbxValue> numbers;
  for (int i = 0; i < 40; ++i) numbers.push_back(F64(i * 0.5));
  const std::vector<FbxRecord> records = {
      Rec("Vertices", numbers), Rec("Indices", {I32(4), I32(-5), I32(6)}),
      Rec("Array", {F64Array({1, 2, 3})}), Rec("Tail", {Text("name"), F64(7), F64(8)})};
  std::vector<double> expected;
  for (int i = 0; i < 40; ++i) expected.push_back(i * 0.5);

  FbxReader& version6 = Open(records, 6100).reader;
  EXPECT_EQ(ReadNamed(version6, "Vertices", std::vector<double>(), ReadDoubleList), expected);
  EXPECT_EQ(ReadNamed(version6, "Indices", std::vector<int32_t>(), ReadInt32List),
            (std::vector<int32_t>{4, -5, 6}));
  EXPECT_EQ(ReadNamed(version6, "Array", std::vector<double>(), ReadDoubleList),
            (std::vector<double>{1, 2, 3}));
  ASSERT_TRUE(FindRecord(version6, "Tail"));
  ReadText(version6);  // the list is what follows the cursor
  EXPECT_EQ(ReadDoubleList(version6), (std::vector<double>{7, 8}));
  EXPECT_TRUE(ReadDoubleList(version6).empty());

  FbxReader& version7 = Open(records, 7400).reader;
  EXPECT_TRUE(ReadNamed(version7, "Vertices", std::vector<double>(), ReadDoubleList).empty());
  EXPECT_EQ(ReadNamed(version7, "Array", std::vector<double>(), ReadDoubleList),
            (std::vector<double>{1, 2, 3}));
}

TEST_P(RecordModelTest, NamedReadsGiveTheDefaultOnlyForMissingRecords) {
  FbxReader& reader = Open({Rec("Version", {I32(232)}), Rec("Empty"), Rec("Name", {Text("n")}),
                            Rec("Version", {I32(233)})})
                          .reader;
  EXPECT_EQ(ReadNamed(reader, "Version", 100, ReadInt32), 232);
  EXPECT_EQ(ReadNamed(reader, "Version", 100, ReadInt32), 233);  // the first was finished
  EXPECT_EQ(ReadNamed(reader, "Version", 100, ReadInt32), 100);
  EXPECT_EQ(ReadNamed(reader, "Missing", 100, ReadInt32), 100);
  EXPECT_EQ(ReadNamed(reader, "Empty", 100, ReadInt32), 0);
  EXPECT_EQ(ReadNamed(reader, "Name", std::string("x"), ReadText), "n");
  EXPECT_EQ(ReadNamed(reader, "Missing", std::string("x"), ReadText), "x");
}

TEST_P(RecordModelTest, BlocksAreEnteredAndLeftAsAChain) {
  FbxReader& reader =
      Open({Rec("Objects", {},
                {Rec("Model", {I32(1)}, {Rec("Child", {I32(5)})}), Rec("Model", {I32(2)})}),
            Rec("Leaf", {I32(9)})})
          .reader;
  FbxError error{FbxStatus::Unreadable, "untouched"};
  ASSERT_TRUE(FindRecord(reader, "Leaf"));
  {
    const EnteredBlock none(reader, error);
    EXPECT_EQ(none.entry, BlockEntry::NoBlock);  // no nested block: no error either
  }
  EXPECT_EQ(error.message, "untouched");
  EXPECT_EQ(BlockDepth(reader), 0);  // ending a guard that entered nothing leaves nothing

  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(FindRecord(reader, "Objects"));
    const EnteredBlock objects(reader, error);
    ASSERT_EQ(objects.entry, BlockEntry::Entered) << error.message;
    EXPECT_EQ(BlockDepth(reader), 1);
    EXPECT_FALSE(FindRecord(reader, "Leaf"));  // navigation is on the innermost block
    // Entering again reads the block afresh: the first Model comes back each time.
    ASSERT_TRUE(FindRecord(reader, "Model"));
    EXPECT_EQ(ReadInt32(reader), 1);
    {
      const EnteredBlock model(reader, error);
      ASSERT_EQ(model.entry, BlockEntry::Entered);
      EXPECT_EQ(BlockDepth(reader), 2);
      EXPECT_EQ(ReadNamed(reader, "Child", 0, ReadInt32), 5);
    }
    EXPECT_EQ(BlockDepth(reader), 1);
    FinishRecord(reader);
    ASSERT_TRUE(FindRecord(reader, "Model"));
    EXPECT_EQ(ReadInt32(reader), 2);
    FinishRecord(reader);
  }
  EXPECT_EQ(BlockDepth(reader), 0);
  EXPECT_EQ(ReadNamed(reader, "Leaf", 0, ReadInt32), 9);
}

TEST_P(RecordModelTest, ReopeningTheMainSectionResetsEveryCursor) {
  OpenedFile& file = Open({Rec("A", {I32(1)}), Rec("A", {I32(2)}), Rec("B", {}, {Rec("C")})});
  FbxReader& reader = file.reader;
  ASSERT_TRUE(FindRecord(reader, "A"));
  FinishRecord(reader);
  ASSERT_TRUE(FindRecord(reader, "B"));
  FbxError error;
  const EnteredBlock block(reader, error);
  ASSERT_EQ(block.entry, BlockEntry::Entered);
  EXPECT_FALSE(OpenMainSection(reader, error));  // one section at a time
  CloseSection(reader);
  EXPECT_EQ(GroupCount(reader), 0);
  EXPECT_FALSE(FindRecord(reader, "A"));

  ASSERT_TRUE(OpenMainSection(reader, error)) << error.message;
  EXPECT_EQ(BlockDepth(reader), 0);
  EXPECT_EQ(ReadNamed(reader, "A", 0, ReadInt32), 1);
  EXPECT_EQ(ReadNamed(reader, "A", 0, ReadInt32), 2);
  EXPECT_EQ(FurtherSectionCount(reader), 0);
  EXPECT_FALSE(OpenFurtherSection(reader, 0, error));
}

TEST_P(RecordModelTest, WalkVisitsGroupsInOrderEachRecordBeforeItsBlock) {
  FbxReader& reader =
      Open({Rec("b", {I32(1)}, {Rec("Inner", {I32(2)})}), Rec("A", {I32(3)}),
            Rec("a", {I32(4)}, {Rec("Deep", {I32(5)}, {Rec("Deeper", {I32(6)})})})})
          .reader;
  struct Row {
    const char* what;
    const char* skipped;  // the visit returns false for this name: its blocks are not walked
    const char* expected;  // name, index, depth and first value of each visit
  };
  const Row rows[] = {
      {"every block", "", "A0@0=3 A1@0=4 Deep0@1=5 Deeper0@2=6 b0@0=1 Inner0@1=2"},
      {"a skipped block", "Deep", "A0@0=3 A1@0=4 Deep0@1=5 b0@0=1 Inner0@1=2"},
  };
  for (const Row& row : rows) {
    std::string visits;
    FbxError error;
    const bool walked = WalkRecords(reader, error, [&](std::string_view name, int index) {
      visits += (visits.empty() ? "" : " ") + std::string(name) + std::to_string(index) + "@" +
                std::to_string(BlockDepth(reader)) + "=" + std::to_string(ReadInt32(reader));
      return name != row.skipped;
    });
    EXPECT_TRUE(walked) << row.what;
    EXPECT_EQ(visits, row.expected) << row.what;
    EXPECT_EQ(BlockDepth(reader), 0) << row.what;
  }
}

// Records nested `depth` deep below one top-level record "L".
FbxRecord Nested(int depth) {
  FbxRecord record = Rec("L", {I32(depth)});
  record.block = true;
  if (depth > 0) record.children.push_back(Nested(depth - 1));
  return record;
}

TEST_P(RecordModelTest, BlocksNestedTooDeeplyAreRefused) {
  FbxReader& reader = Open({Nested(70)}).reader;
  FbxError error;
  std::vector<EnteredBlock> blocks;
  blocks.reserve(kMaxBlockDepth + 1);
  while (FindRecord(reader, "L")) {
    if (blocks.emplace_back(reader, error).entry != BlockEntry::Entered) break;
  }
  ASSERT_EQ(blocks.size(), kMaxBlockDepth + 1u);
  EXPECT_EQ(blocks.back().entry, BlockEntry::Failed);
  EXPECT_EQ(error.status, FbxStatus::Corrupted);
  EXPECT_EQ(error.message, "the FBX file is damaged: a block of it cannot be read");
  EXPECT_EQ(BlockDepth(reader), kMaxBlockDepth);
  blocks.pop_back();  // the refused entry: nothing to leave
  blocks.pop_back();
  EXPECT_EQ(BlockDepth(reader), kMaxBlockDepth - 1);

  // A walk stops at the refused block with the same refusal, every block it entered left.
  blocks.clear();
  ASSERT_EQ(BlockDepth(reader), 0);
  FbxError walkError;
  int visits = 0;
  EXPECT_FALSE(WalkRecords(reader, walkError, [&](std::string_view, int) { return ++visits > 0; }));
  EXPECT_EQ(visits, kMaxBlockDepth + 1);
  EXPECT_EQ(walkError.status, FbxStatus::Corrupted);
  EXPECT_EQ(BlockDepth(reader), 0);
}

}  // namespace
}  // namespace fbxbake::detail
