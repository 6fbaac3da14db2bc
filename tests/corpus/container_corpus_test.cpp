// Every file of the shared corpus through both containers: it opens, every section opens, every
// block can be entered and every value read. Binary values are read as their type code says;
// ASCII values, which carry no type, with every kind of read, and ASCII arrays must give as many
// elements as their "*N" says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fbx/records/records.h"
#include "support/containers.h"

namespace fbxbake::detail {
namespace {

struct ManifestEntry {
  std::string file;
  std::string encoding;
  int version = 0;
};

std::vector<ManifestEntry> ReadManifest(const std::filesystem::path& path) {
  std::vector<ManifestEntry> entries;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestEntry entry;
    std::string version;
    std::getline(fields, entry.file, '\t');
    std::getline(fields, version, '\t');
    std::getline(fields, entry.encoding, '\t');
    entry.version = std::atoi(version.c_str());
    if (!entry.file.empty()) entries.push_back(entry);
  }
  return entries;
}

struct WalkCounts {
  size_t records = 0;
  size_t values = 0;
  size_t arrayElements = 0;
  size_t emptyArrays = 0;  // ASCII arrays whose block does not hold exactly their count
};

// Reads the current record's values once, each by the read its binary type code calls for.
bool ReadBinaryValues(FbxReader& reader, WalkCounts& counts) {
  for (int left = ValuesLeft(reader); left > 0; left = ValuesLeft(reader)) {
    ++counts.values;
    switch (ValueTypeCode(reader)) {
      case 'C':
        ReadChar(reader);
        break;
      case 'Z':
        ReadInt8(reader);
        break;
      case 'Y':
        ReadInt16(reader);
        break;
      case 'I':
        ReadInt32(reader);
        break;
      case 'F':
        ReadFloat(reader);
        break;
      case 'L':
        ReadInt64(reader);
        break;
      case 'D':
        ReadDouble(reader);
        break;
      case 'R':
        ReadRaw(reader);
        break;
      case 'b':
        counts.arrayElements += ReadBoolArray(reader).size();
        break;
      case 'c':
        counts.arrayElements += ReadByteArray(reader).size();
        break;
      case 'h':
        counts.arrayElements += ReadInt16Array(reader).size();
        break;
      case 'i':
        counts.arrayElements += ReadInt32Array(reader).size();
        break;
      case 'l':
        counts.arrayElements += ReadInt64Array(reader).size();
        break;
      case 'f':
        counts.arrayElements += ReadFloatArray(reader).size();
        break;
      case 'd':
        counts.arrayElements += ReadDoubleArray(reader).size();
        break;
      default:
        ReadText(reader);
        break;
    }
    if (ValuesLeft(reader) != left - 1) {
      ADD_FAILURE() << "a read did not advance the value cursor";
      return false;
    }
  }
  return true;
}

// The element count an ASCII array value must read as: N from its "*N" when the record's nested
// block holds exactly one record with exactly N values, else 0. Leaves the reader on the record.
size_t ExpectedArraySize(FbxReader& reader, const std::string& text) {
  const size_t count = std::strtoull(text.c_str() + 1, nullptr, 10);
  FbxError error;
  const EnteredBlock block(reader, error);
  if (block.entry != BlockEntry::Entered) return 0;
  const bool single = GroupCount(reader) == 1 && GroupRecordCount(reader, 0) == 1 &&
                      FindRecordAt(reader, std::string(GroupName(reader, 0)), 0);
  const bool exact = single && ValueCount(reader) == static_cast<int>(count);
  return exact ? count : 0;
}

// Reads the current record's values with every kind of read, one pass per kind. `name` and
// `index` find the record again for each pass.
bool ReadAsciiValues(FbxReader& reader, const std::string& name, int index, WalkCounts& counts) {
  std::vector<std::string> texts;
  std::vector<char> codes;
  for (int left = ValuesLeft(reader); left > 0; --left) {
    codes.push_back(ValueTypeCode(reader));
    texts.push_back(ReadText(reader));
  }
  counts.values += texts.size();
  std::vector<size_t> arraySizes;
  for (size_t i = 0; i < texts.size(); ++i) {
    arraySizes.push_back(codes[i] == 'a' ? ExpectedArraySize(reader, texts[i]) : 0);
    if (codes[i] == 'a' && arraySizes.back() == 0) ++counts.emptyArrays;
  }

  using ScalarRead = void (*)(FbxReader&);
  static const ScalarRead kScalarReads[] = {
      [](FbxReader& r) { ReadChar(r); },   [](FbxReader& r) { ReadInt8(r); },
      [](FbxReader& r) { ReadInt16(r); },  [](FbxReader& r) { ReadUInt16(r); },
      [](FbxReader& r) { ReadInt32(r); },  [](FbxReader& r) { ReadUInt32(r); },
      [](FbxReader& r) { ReadInt64(r); },  [](FbxReader& r) { ReadUInt64(r); },
      [](FbxReader& r) { ReadBool(r); },   [](FbxReader& r) { ReadFloat(r); },
      [](FbxReader& r) { ReadDouble(r); }, [](FbxReader& r) { ReadTime(r); },
      [](FbxReader& r) { ReadRaw(r); },
  };
  for (ScalarRead read : kScalarReads) {
    FindRecordAt(reader, name, index);
    for (size_t i = 0; i < texts.size(); ++i) read(reader);
  }
  using ArrayRead = size_t (*)(FbxReader&);
  static const ArrayRead kArrayReads[] = {
      [](FbxReader& r) { return ReadBoolArray(r).size(); },
      [](FbxReader& r) { return ReadByteArray(r).size(); },
      [](FbxReader& r) { return ReadInt16Array(r).size(); },
      [](FbxReader& r) { return ReadInt32Array(r).size(); },
      [](FbxReader& r) { return ReadInt64Array(r).size(); },
      [](FbxReader& r) { return ReadFloatArray(r).size(); },
      [](FbxReader& r) { return ReadDoubleArray(r).size(); },
  };
  for (ArrayRead read : kArrayReads) {
    FindRecordAt(reader, name, index);
    for (size_t i = 0; i < texts.size(); ++i) {
      const size_t size = read(reader);
      if (size != arraySizes[i]) {
        ADD_FAILURE() << "array value " << i << " of " << name << " read " << size
                      << " elements, not " << arraySizes[i];
        return false;
      }
      counts.arrayElements += size;
    }
  }
  return true;
}

bool WalkBlock(FbxReader& reader, WalkCounts& counts) {
  const bool ascii = reader.container == FbxContainer::Ascii;
  bool read = true;
  FbxError error;
  const bool walked = WalkRecords(reader, error, [&](std::string_view group, int index) {
    const std::string name(group);
    if (index == 0 && name == GroupName(reader, 0)) {  // a block's first record
      for (int g = 0; g < GroupCount(reader); ++g) {
        EXPECT_EQ(RecordCount(reader, GroupName(reader, g)), GroupRecordCount(reader, g));
      }
    }
    ++counts.records;
    read = read && (ascii ? ReadAsciiValues(reader, name, index, counts)
                          : ReadBinaryValues(reader, counts));
    return read;
  });
  EXPECT_TRUE(walked) << "cannot enter a block: " << error.message;
  return walked && read;
}

// Files that the reader refuses as it must: binary files without "FileId" and "CreationTime"
// have to end right after their top-level null record, and this one carries a footer there.
bool RefusedAsCorrupted(const std::string& file) {
  return file == "synthetic_unicode_7500_binary.fbx";
}

// Opens `path`, then each section in turn, walking all of it.
bool WalkFile(const std::string& path, bool refused, WalkCounts& counts) {
  FbxReader reader;
  FbxError error;
  const bool opened = OpenFbxFile(path, reader, error) && OpenMainSection(reader, error);
  if (refused) {
    EXPECT_FALSE(opened) << "opens, although it has always been refused";
    EXPECT_EQ(error.status, FbxStatus::Corrupted) << error.message;
    return false;
  }
  if (!opened) {
    ADD_FAILURE() << error.message;
    return false;
  }
  if (!WalkBlock(reader, counts)) return false;
  CloseSection(reader);
  for (int section = 0; section < FurtherSectionCount(reader); ++section) {
    if (!OpenFurtherSection(reader, section, error)) {
      ADD_FAILURE() << error.message;
      return false;
    }
    if (!WalkBlock(reader, counts)) return false;
    CloseSection(reader);
  }
  return true;
}

TEST(ContainerCorpusTest, EveryFileOpensAndEveryValueReads) {
  const std::filesystem::path corpus = FBXBAKE_CORPUS_DIR;
  const std::filesystem::path manifest = corpus / "MANIFEST.tsv";
  if (!std::filesystem::exists(manifest)) {
    GTEST_SKIP() << "the shared corpus is absent (looked for " << manifest << ")";
  }
  const std::vector<ManifestEntry> entries = ReadManifest(manifest);
  ASSERT_FALSE(entries.empty());
  size_t walked = 0;
  for (const ManifestEntry& entry : entries) {
    if (entry.version >= 8000) continue;
    SCOPED_TRACE(entry.file);
    WalkCounts counts;
    const bool refused = RefusedAsCorrupted(entry.file);
    if (!WalkFile((corpus / "fbx" / entry.file).string(), refused, counts)) {
      walked += refused;
      continue;
    }
    EXPECT_GT(counts.records, 0u);
    // Such arrays (a count of 0, a comment after the elements) must read as empty; listed so
    // that a change in their number is seen.
    if (counts.emptyArrays > 0) {
      std::cout << entry.file << ": " << counts.emptyArrays << " arrays read as empty\n";
    }
    ++walked;
  }
  EXPECT_EQ(walked, entries.size());
}

}  // namespace
}  // namespace fbxbake::detail
