// Private to the FBX reader: how a block of records is held in memory, shared by the core of the
// reading model (records.cpp) and the two containers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "os/os.h"
#include "fbx/records/detail/inflate.h"
#include "fbx/records/records.h"

namespace fbxbake::detail {

inline constexpr uint64_t kNoNestedBlock = UINT64_MAX;

struct ArraysAhead;  // arrays_ahead.h

// The type codes of array values, in either container's terms: lower-case letters.
inline bool IsArrayCode(char code) { return code >= 'a' && code <= 'z'; }

// One stored value, decoded only when read.
//   Binary: `offset` is the file offset of the payload (the byte after the type code), `length`
//           the bytes from there to the end of the record's property list, `code` the type code.
//   ASCII:  `offset` and `length` locate the value's text in RecordBlock::text (the inside of the
//           quotes for a quoted value); `code` is 'a' when the text begins with '*', else 'S';
//           `quoted` marks a quoted token.
struct StoredValue {
  uint64_t offset = 0;
  uint32_t length = 0;
  char code = 'S';
  bool quoted = false;
};

// Version-6 files write number lists one value per number, so a record may hold millions of
// values. A record of more than this many values keeps a single stored value for all of them
// (`listed`) and each read walks from the value before it: binary properties by their sizes,
// ASCII tokens by their separators. Records of fewer values keep one stored value each.
inline constexpr uint32_t kMaxSeparateValues = 16;

struct RecordEntry {
  std::string_view name;    // into the file's bytes (binary) or RecordBlock::text (ASCII)
  uint32_t firstValue = 0;  // index into RecordBlock::values
  uint32_t valueCount = 0;
  uint32_t valueCursor = 0;
  // Listed records: RecordBlock::values[firstValue] is the first value (binary) or spans the text
  // of every value (ASCII), and `walkAt` is where the value under the cursor starts, in bytes from
  // the first value's type code (binary) or from the span's start (ASCII).
  uint32_t walkAt = 0;
  bool listed = false;
  uint64_t nestedOffset = kNoNestedBlock;  // where the nested block's first record starts
  // Binary: the record's end offset. Its nested block must end by then, so blocks nest strictly
  // and a walk over every block reads each byte at most once per depth.
  uint64_t end = 0;
};

struct RecordGroup {
  std::string_view name;  // as written by the group's first record
  uint32_t first = 0;     // index into RecordBlock::grouped
  uint32_t count = 0;
  uint32_t cursor = 0;  // the group's current record, 0 .. count
};

struct RecordBlock {
  std::vector<RecordEntry> records;  // file order
  std::vector<StoredValue> values;   // every record's values, record by record
  std::vector<uint32_t> grouped;     // record indices, group by group, file order within a group
  std::vector<RecordGroup> groups;   // sorted by lower-cased name
  std::vector<char> text;            // ASCII statement text; a vector so views survive moves
  int32_t currentGroup = -1;         // the group of the last record found
};

// Builds `grouped` and `groups` from `records`: groups sorted by lower-cased name, records in file
// order within each group, all cursors at 0.
void GroupRecords(RecordBlock& block);

// ---- Conversions shared by both containers -----------------------------------------------------

// Double to single with IEEE rounding, spelled out where a plain cast would be undefined (beyond
// the largest single).
float ToSingle(double value);
// Every value through ToSingle.
std::vector<float> ToSingles(std::span<const double> values);

// The flush of tiny results: a non-zero single whose binary exponent is below -125, or a double
// whose exponent is below -1021 (the subnormal numbers and the smallest normal ones), becomes 0.
float FlushTinyFloat(float value);
double FlushTinyDouble(double value);

// Makes the regular file at `path` the reader's bytes, read whole into `ownedBytes`, so that no
// other program can change or shorten them under the reader. False, with the refusal in `error`,
// when the path names no regular file (saying what it names instead), cannot be opened or read
// (with the system's reason), holds more than `memoryLimit` bytes or cannot be allocated, or
// becomes shorter while it is read. A file longer than `readLimit` is read only that far, and
// `state.partial` says so.
bool LoadFileBytes(const std::string& path, uint64_t memoryLimit, FbxReaderState& state,
                   FbxError& error, uint64_t readLimit = UINT64_MAX);

struct FbxReaderState {
  std::unique_ptr<uint8_t[]> ownedBytes;  // the file's bytes, when read from a file
  std::span<const uint8_t> bytes;  // the whole file
  std::optional<FileIdentity> fileIdentity;  // the file read, when read from a file
  uint64_t memoryLimit = kNoMemoryLimit;     // as given to the open
  bool partial = false;  // only the first bytes of the file were read (OpenFbxFileStart)
  int openSection = -1;            // -1 none, 0 main, i + 1 further section i
  bool mainBlockRead = false;      // chain[0] may be kept for reopening the main section
  std::vector<RecordBlock> chain;  // chain[0] is the section's top-level block
  RecordBlock mainTop;             // the main section's top-level block while it is closed
  bool wideRecords = false;        // binary: 64-bit record header fields (header version 7500+)
  std::string sectionNodeId;       // binary: "NodeId" (or "Param2a") of the open section
  std::unordered_set<uint64_t> warnedArrays;  // where the arrays lie that were warned about
  Inflater inflater;                          // binary: inflates every compressed array read
  Worker* worker = nullptr;                   // lent for reading arrays ahead
  std::unique_ptr<ArraysAhead> ahead;         // the arrays of a block being read ahead

  FbxReaderState();
  ~FbxReaderState();
  FbxReaderState(const FbxReaderState&) = delete;
  FbxReaderState& operator=(const FbxReaderState&) = delete;
};

}  // namespace fbxbake::detail
