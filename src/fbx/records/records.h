// The FBX record tree, read from either container.
//
// An FBX file (binary or ASCII) is a tree of named records carrying typed values; a record may
// hold a nested block of further records. This header is the one way to read that tree, whatever
// the container:
//
//   - A block is held as record groups: records whose names are equal ignoring ASCII case form
//     one group, groups are sorted by their lower-cased names (iterating by index visits them in
//     that order, not in file order) and records keep file order within a group.
//   - Every group has a cursor on its current record; every record has a value cursor.
//   - Navigation works on the innermost open block: find a record (by name, or by name and
//     index), finish it (advance its group's cursor), enter its nested block, leave it again.
//   - Reads take the value under the current record's value cursor and advance it. A read past
//     the record's values, or of a value that cannot give the requested kind, is no failure: it
//     yields 0, false, the empty text or the empty array.
//   - Values are decoded on access; nested blocks are read when entered and dropped when left, so
//     memory holds the file's bytes (mapped, not copied) and one chain of open blocks.
//
// Failures to open a file, a section or a block are reported as an FbxError with the status code
// and message of the container; nothing here throws or aborts on input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fbx/records/fbx_types.h"
#include "os/os.h"

namespace fbxbake::detail {

// The refusal of bytes that neither container recognises: a damaged FBX file (DamagedHeader,
// status Corrupted) when they start with a binary header's words or their first line is an FBX
// text header's spelled wrong, else not an FBX file (NotFbx).
FbxError UnrecognisedFile(std::span<const uint8_t> bytes);

// The version gate, on a version major * 1000 + minor * 100 + revision: false, with status
// UnsupportedVersion in `error`, for no version at all (0: Refusal::NoVersion), a major above 7
// or below `lowestMajor` ("FBX version 8.0.0 is not supported (versions 3.0 to 7.x are)").
// Opening a file applies it with no lower bound; the scene reader with the lowest major it reads
// (3).
bool PassesVersionGate(uint32_t version, uint32_t lowestMajor, FbxError& error);

// One section of a file: where its top-level block starts and the version it was written with.
struct FbxSection {
  uint64_t offset = 0;
  uint32_t version = 0;
};

// What the header extension ("FBXHeaderExtension") says about the file.
struct FbxHeaderInfo {
  int32_t headerVersion = 0;
  int32_t encryptionType = 0;
  std::string creator;
  struct {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  } creationTime;
};

class Worker;  // pipeline/pipeline.h: the run's second thread

struct FbxReaderState;  // the file's bytes and the chain of open blocks; private to the reader

// An open FBX file. The public fields are read-only once OpenFbxFile has succeeded.
struct FbxReader {
  std::string path;        // as given; named in error messages
  FbxContainer container = FbxContainer::Binary;
  uint32_t version = 0;    // major * 1000 + minor * 100 + revision, after the header extension
  bool bigEndian = false;  // binary files only
  FbxHeaderInfo header;
  std::vector<FbxSection> sections;  // the main section first
  // Every array read so far that the file contradicts itself about, once each, in reading order.
  std::vector<FbxWarning> warnings;
  std::unique_ptr<FbxReaderState> state;

  FbxReader();
  ~FbxReader();
  FbxReader(FbxReader&&) noexcept;
  FbxReader& operator=(FbxReader&&) noexcept;
};

// ---- Opening and sections ----------------------------------------------------------------------

// Opens the file at `path`: reads it into memory (only a regular file; a folder, pipe or device is
// refused saying what it is), recognises the container, reads the header extension, applies the
// version gate (major versions above 7 are refused) and, for binary files, finds the sections
// from their footers. On failure `error` holds the status and message and the reader is closed.
//
// `memoryLimit` is what the run may use: the file's bytes must fit in it, and in a binary file the
// arrays it declares (counted before any is inflated) must fit in a quarter of what is left, since
// the scene and the conversion hold several times their size. A file over either bound is refused
// as Unreadable with a message that begins "Not enough memory".
bool OpenFbxFile(const std::string& path, FbxReader& reader, FbxError& error,
                 uint64_t memoryLimit = kNoMemoryLimit);

// The same over bytes already in memory; `bytes` must outlive the reader. `name` stands in for
// the path in messages.
bool OpenFbxBytes(std::span<const uint8_t> bytes, const std::string& name, FbxReader& reader,
                  FbxError& error, uint64_t memoryLimit = kNoMemoryLimit);

// Opens the file at `path` as OpenFbxFile does, reading at most its first `readLimit` bytes. A
// longer file is read in part (ReadInPart): only its main section's top-level block can be
// opened then, with the top-level records that lie wholly within those bytes up to the first that
// reaches past them (in an ASCII file the line cut short is dropped, and so is the last record
// when no block is open at the cut, since its values may go on); there is no footer to check and
// no further section.
bool OpenFbxFileStart(const std::string& path, uint64_t readLimit, FbxReader& reader,
                      FbxError& error, uint64_t memoryLimit = kNoMemoryLimit);

// What an open reader read: only the start of its file (OpenFbxFileStart cut it short), and which
// file that was (none for bytes in memory, or when the system does not say).
bool ReadInPart(const FbxReader& reader);
std::optional<FileIdentity> IdentityOfFile(const FbxReader& reader);

// The memory bound the reader was opened with.
uint64_t MemoryLimitOf(const FbxReader& reader);

// Number of sections after the main one (always 0 for ASCII files).
int FurtherSectionCount(const FbxReader& reader);

// Opens the main section: reads its top-level block (and, in a binary file, checks its footer
// code). Opening it again after CloseSection reuses the block read before, with fresh cursors.
bool OpenMainSection(FbxReader& reader, FbxError& error);

// Opens further section `index` (0 is the first section after the main one); read anew each time.
bool OpenFurtherSection(FbxReader& reader, int index, FbxError& error);

// Closes the open section and every block entered below it.
void CloseSection(FbxReader& reader);

// ---- Navigation on the innermost open block ----------------------------------------------------

// Positions on the current record of the group named `name` (ignoring ASCII case) and rewinds its
// value cursor. False when there is no such group or its cursor has passed its last record.
bool FindRecord(FbxReader& reader, std::string_view name);

// Positions the group's cursor on its record number `index` (from 0). False when out of range.
bool FindRecordAt(FbxReader& reader, std::string_view name, int index);

// Advances the current group's cursor to its next record.
void FinishRecord(FbxReader& reader);

// Number of records named `name` in the innermost block (0 when none).
int RecordCount(const FbxReader& reader, std::string_view name);

// Groups of the innermost block, in their sorted order: how many, a group's name (as written by
// its first record) and its number of records.
int GroupCount(const FbxReader& reader);
std::string_view GroupName(const FbxReader& reader, int group);
int GroupRecordCount(const FbxReader& reader, int group);

// Values of the current record: how many, and how many remain after the value cursor.
int ValueCount(const FbxReader& reader);
int ValuesLeft(const FbxReader& reader);

// Type code of the value under the cursor: the binary codes 'C' 'Z' 'Y' 'I' 'F' 'L' 'D' 'S' 'R'
// and 'b' 'c' 'h' 'i' 'l' 'f' 'd' for arrays; an ASCII value reports 'a' for an array and 'S'
// otherwise; 'S' when there is no value.
char ValueTypeCode(const FbxReader& reader);

// Blocks nested deeper than this are refused as corrupted when entered: real files nest about
// seven deep, and the limit keeps recursive walkers off the end of the stack and ASCII re-scans
// linear. The converter never enters a block that deep; a walk over every block meets the limit.
inline constexpr int kMaxBlockDepth = 64;

// Whether the current record has a nested block, without reading it.
bool HasNestedBlock(const FbxReader& reader);

// What entering the current record's nested block came to.
enum class BlockEntry : uint8_t {
  Entered,  // the nested block is the innermost block until the guard ends
  NoBlock,  // the record has no nested block (or there is no current record): no error
  Failed,   // the block cannot be read or nests too deeply: `error` holds the Corrupted refusal
};

// Enters the current record's nested block for the guard's lifetime: the block is left (and the
// parent is the innermost block again) when the guard ends, so every enter has its leave. `error`
// is written only when the entry fails.
//   const EnteredBlock block(reader, error);
//   if (block.entry == BlockEntry::Failed) return false;
//   if (block.entry == BlockEntry::NoBlock) return true;
struct [[nodiscard]] EnteredBlock {
  EnteredBlock(FbxReader& reader, FbxError& error);
  ~EnteredBlock();
  EnteredBlock(EnteredBlock&& other) noexcept;
  EnteredBlock(const EnteredBlock&) = delete;
  EnteredBlock& operator=(const EnteredBlock&) = delete;
  EnteredBlock& operator=(EnteredBlock&&) = delete;

  FbxReader* reader;  // null once moved from
  BlockEntry entry;
};

// Number of blocks entered below the section's top-level block.
int BlockDepth(const FbxReader& reader);

// ---- Walking the whole tree ---------------------------------------------------------------------

// Calls `visit(name, index)` for every record of the innermost block and, depth first, of the
// blocks nested below it: groups in their sorted order, records in file order within a group,
// each record before its nested block. When `visit` is called the reader stands on record `index`
// of group `name` with its value cursor at the first value; the record's nested block is walked
// when `visit` returns true. False, with the Corrupted refusal in `error`, as soon as a block
// cannot be read; the nesting limit bounds the recursion.
template <class Visit>
bool WalkRecords(FbxReader& reader, FbxError& error, Visit&& visit) {
  for (int group = 0; group < GroupCount(reader); ++group) {
    const std::string name(GroupName(reader, group));
    const int count = GroupRecordCount(reader, group);
    for (int index = 0; index < count; ++index) {
      if (!FindRecordAt(reader, name, index)) continue;
      if (!visit(std::string_view(name), index)) continue;
      FindRecordAt(reader, name, index);  // the visit may have moved the group's cursor
      const EnteredBlock block(reader, error);
      if (block.entry == BlockEntry::Failed) return false;
      if (block.entry == BlockEntry::Entered && !WalkRecords(reader, error, visit)) return false;
    }
  }
  return true;
}

// ---- Large arrays read ahead --------------------------------------------------------------------

// Lends the reader a second thread (the run's worker) for ArraysReadAhead; null takes it back. The
// worker must outlive every guard made while it is lent.
void LendWorker(FbxReader& reader, Worker* worker);

// A record whose array is worth reading ahead, and whether it is read as ReadSingleList reads it
// (else in its own type).
struct RecordToReadAhead {
  std::string_view name;  // compared ignoring ASCII case
  bool singles = false;
};

// While the guard lives, the large arrays of the records named `records` in the innermost block
// and in every block nested below it (a mesh's positions, corners, normals, texture coordinates)
// are read on the lent worker, largest first, while this thread reads the block: a read of one
// of them in the way given takes what the worker made, waiting for it when it is under way, or
// reads it here when the worker has not begun it. Every read gives what it would give without
// the guard, warnings included, and only arrays that would be read anyway are read ahead. Nothing
// is read ahead in an ASCII file, without a worker, while another guard lives, or when fewer than
// two arrays are large enough to share. Ending the guard lets the worker finish the array it is
// on, and drops whatever was read ahead and not read.
struct [[nodiscard]] ArraysReadAhead {
  ArraysReadAhead(FbxReader& reader, std::span<const RecordToReadAhead> records);
  ~ArraysReadAhead();
  ArraysReadAhead(const ArraysReadAhead&) = delete;
  ArraysReadAhead& operator=(const ArraysReadAhead&) = delete;

  FbxReader* reader;  // null when nothing is read ahead
};

// Tells the user about a value of record `record` that the file gets wrong: one FbxWarning that
// names the object whose block is open (as an array read names it) and `problem`, with its code.
void WarnAboutRecord(FbxReader& reader, WarningCode code, std::string record, std::string problem);

// ---- Names as the reader compares them --------------------------------------------------------
//
// Record names are compared ignoring ASCII case. Only 'A' to 'Z' fold, whatever the locale: bytes
// above 0x7F are never letters here.

inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// Orders names by their lower-cased bytes as unsigned values; a prefix sorts first.
inline int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  // Names looked up are mostly spelled as written, and share long prefixes ("LayerElementUV",
  // "LayerElementUV2"): the equal bytes are passed over before any is lower-cased.
  size_t same = 0;
  for (uint64_t x = 0, y = 0; same + 8 <= common; same += 8) {
    std::memcpy(&x, a.data() + same, 8);
    std::memcpy(&y, b.data() + same, 8);
    if (x != y) break;
  }
  while (same < common && a[same] == b[same]) ++same;
  for (size_t i = same; i < common; ++i) {
    const auto x = static_cast<uint8_t>(LowerAscii(a[i]));
    const auto y = static_cast<uint8_t>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- Reads at the value cursor ------------------------------------------------------------------

std::string ReadText(FbxReader& reader);
char ReadChar(FbxReader& reader);
int8_t ReadInt8(FbxReader& reader);
uint8_t ReadUInt8(FbxReader& reader);
int16_t ReadInt16(FbxReader& reader);
uint16_t ReadUInt16(FbxReader& reader);
int32_t ReadInt32(FbxReader& reader);
uint32_t ReadUInt32(FbxReader& reader);
int64_t ReadInt64(FbxReader& reader);
uint64_t ReadUInt64(FbxReader& reader);
bool ReadBool(FbxReader& reader);
float ReadFloat(FbxReader& reader);
double ReadDouble(FbxReader& reader);
int64_t ReadTime(FbxReader& reader);  // FBX time units (kTimeUnitsPerSecond)
std::pair<int64_t, int64_t> ReadTimeSpan(FbxReader& reader);
std::vector<uint8_t> ReadRaw(FbxReader& reader);

// Arrays: the elements, or empty when the value is not an array of that element type or cannot
// be decoded. Booleans come as bytes (0 or 1 in ASCII files, as stored in binary files). An array
// whose declared count disagrees with what it holds (or whose compressed data is damaged) also
// reads empty, and adds one FbxWarning to the reader, however often it is read.
std::vector<uint8_t> ReadBoolArray(FbxReader& reader);
std::vector<uint8_t> ReadByteArray(FbxReader& reader);
std::vector<int16_t> ReadInt16Array(FbxReader& reader);
std::vector<int32_t> ReadInt32Array(FbxReader& reader);
std::vector<int64_t> ReadInt64Array(FbxReader& reader);
std::vector<float> ReadFloatArray(FbxReader& reader);
std::vector<double> ReadDoubleArray(FbxReader& reader);

// Number lists. A version-7 file stores a list as one array value; a file of version 6 or older
// writes one value per number, so there the list is the value under the cursor and every value
// after it in the record, each converted as the single read converts it (an array value is still
// read as the one array it is). Empty when the cursor has passed the record's values.
std::vector<int32_t> ReadInt32List(FbxReader& reader);
std::vector<double> ReadDoubleList(FbxReader& reader);
// ReadDoubleList in single precision, each number rounded as a cast rounds it. An array read
// ahead this way (ArraysReadAhead) never holds its doubles on this thread.
std::vector<float> ReadSingleList(FbxReader& reader);

// The named form of every read: finds the record `name`; when there is none returns `fallback`,
// otherwise reads its first value and finishes the record. A record that exists but holds no value
// gives the read's empty result, not `fallback`.
//   int version = ReadNamed(reader, "Version", 100, ReadInt32);
template <class T, class Read>
T ReadNamed(FbxReader& reader, std::string_view name, T fallback, Read read) {
  if (!FindRecord(reader, name)) return fallback;
  T value = read(reader);
  FinishRecord(reader);
  return value;
}

}  // namespace fbxbake::detail
