/*
 * Reads an opened file over and over in different ways and folds the results into one number.
 * WalkAllRecords opens the main section and then each further one, passes those that open to
 * WalkBlock, and closes each before the next. WalkBlock visits the records, runs through each
 * name's group once more by finding and finishing, and has ReadEveryKind read each record with one
 * kind of read after another, whether or not it suits the values. All of them move the same
 * reader, so each pass has to find its record again.
 */
#include "walk_records.h"

#include <string>
#include <vector>

namespace fbxbake::detail {
namespace {

// Size plus last element, so {3, 5} gives 2 + 5 = 7. The empty case is kept apart because back()
// needs an element; negative elements simply wrap.
template <class T>
uint64_t Digest(const std::vector<T>& elements) {
  uint64_t digest = elements.size();
  if (!elements.empty()) digest += static_cast<uint64_t>(elements.back());
  return digest;
}

uint64_t Digest(const std::string& text) { return text.size(); }
// NaN is the one value unequal to itself and gives 7; others give 0 or 1. Casting the number
// itself would be undefined for NaN or values out of range.
uint64_t Digest(double value) { return value == value ? static_cast<uint64_t>(value != 0) : 7; }

// Reads every value of the current record with one kind of read.
template <class Read>
uint64_t ReadAll(FbxReader& reader, std::string_view name, int index, Read read) {
  // The previous kind of read has used up the record's values, so the record is found afresh. The
  // loop ends only if each read uses up at least one value, even one of another type.
  uint64_t digest = 0;
  if (!FindRecordAt(reader, name, index)) return 0;
  while (ValuesLeft(reader) > 0) digest += read(reader);
  return digest;
}

uint64_t ReadEveryKind(FbxReader& reader, std::string_view name, int index) {
  uint64_t d = 0;
  d += ReadAll(reader, name, index, [](FbxReader& r) {
    return static_cast<uint64_t>(ValueTypeCode(r)) + Digest(ReadText(r));
  });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadChar(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadInt8(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadUInt8(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadInt16(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadUInt16(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadInt32(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadUInt32(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadInt64(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return ReadUInt64(r); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadBool(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadFloat(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadDouble(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return uint64_t(ReadTime(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) {
    const auto span = ReadTimeSpan(r);
    return uint64_t(span.first) ^ uint64_t(span.second);
  });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadRaw(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadBoolArray(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadByteArray(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadInt16Array(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadInt32Array(r)); });
  d += ReadAll(reader, name, index, [](FbxReader& r) { return Digest(ReadInt64Array(r)); });
  // Floating-point lists send their last element through the double overload, since the template
  // would cast it straight to an integer.
  d += ReadAll(reader, name, index, [](FbxReader& r) {
    const std::vector<float> elements = ReadFloatArray(r);
    return elements.size() + (elements.empty() ? 0 : Digest(elements.back()));
  });
  d += ReadAll(reader, name, index, [](FbxReader& r) {
    const std::vector<double> elements = ReadDoubleArray(r);
    return elements.size() + (elements.empty() ? 0 : Digest(elements.back()));
  });
  return d;
}

uint64_t WalkBlock(FbxReader& reader, FbxError& error) {
  uint64_t digest = 0;
  const bool walked = WalkRecords(reader, error, [&](std::string_view name, int index) {
    // Once per name is enough, as this part covers the whole group by itself. It moves the reader
    // that WalkRecords is walking with, so that walk must not depend on where the callback leaves
    // it.
    if (index == 0) {
      // The find-and-finish loop and the named reads visit the group's records again.
      digest += static_cast<uint64_t>(RecordCount(reader, name));
      while (FindRecord(reader, name)) {
        digest += static_cast<uint64_t>(ValueCount(reader));
        FinishRecord(reader);
      }
      // The loop above has run past the group's last record, so its first one is found again.
      FindRecordAt(reader, name, 0);
      digest += static_cast<uint64_t>(ReadNamed(reader, name, int64_t{-1}, ReadInt64));
    }
    digest += ReadEveryKind(reader, name, index);
    return true;
  });
  return digest + static_cast<uint64_t>(walked);
}

}  // namespace

uint64_t WalkAllRecords(FbxReader& reader) {
  uint64_t digest = static_cast<uint64_t>(reader.version);
  FbxError error;
  // Section -1 stands for the main one: with two further sections the loop runs -1, 0, 1.
  for (int section = -1; section < FurtherSectionCount(reader); ++section) {
    const bool opened =
        section < 0 ? OpenMainSection(reader, error) : OpenFurtherSection(reader, section, error);
    if (opened) digest += WalkBlock(reader, error);
    // A section that fails to open adds its status and is closed all the same, and the loop goes
    // on to the next.
    digest += static_cast<uint64_t>(error.status);
    CloseSection(reader);
  }
  // The main section once more, from the block kept when it was closed: a light pass suffices.
  if (OpenMainSection(reader, error)) {
    for (int group = 0; group < GroupCount(reader); ++group) {
      const std::string name(GroupName(reader, group));
      while (FindRecord(reader, name)) {
        // Read without asking how many values are left, so records with none get a read too.
        digest += static_cast<uint64_t>(ReadInt64(reader));
        FinishRecord(reader);
      }
    }
    CloseSection(reader);
  }
  return digest;
}

}  // namespace fbxbake::detail
