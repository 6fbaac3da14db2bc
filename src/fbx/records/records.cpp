// The record reading model: opening files and sections, record groups and their cursors,
// entering and leaving blocks, and the reads, dispatched to the binary or the ASCII container.
#include "fbx/records/records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "fbx/records/detail/arrays_ahead.h"
#include "fbx/records/detail/ascii_container.h"
#include "fbx/records/detail/binary_container.h"
#include "fbx/records/detail/reader_state.h"

namespace fbxbake::detail {

using namespace detail;

// Defaulted in this file, after reader_state.h is included, because destroying or moving the
// reader needs the complete FbxReaderState that it owns.
FbxReader::FbxReader() = default;
FbxReader::~FbxReader() = default;
FbxReader::FbxReader(FbxReader&&) noexcept = default;
FbxReader& FbxReader::operator=(FbxReader&&) noexcept = default;

namespace {

// The last block of the chain is the one that finds and reads work on; chain[0] is the section's
// top level. Null means that no file or no section is open. The pointer is good until the chain
// next grows or shrinks, since the vector may move its blocks.
RecordBlock* Innermost(FbxReader& reader) {
  if (!reader.state || reader.state->chain.empty()) return nullptr;
  return &reader.state->chain.back();
}

const RecordBlock* Innermost(const FbxReader& reader) {
  if (!reader.state || reader.state->chain.empty()) return nullptr;
  return &reader.state->chain.back();
}

// A binary search, so it relies on the order GroupRecords gives the groups and must compare names
// with the same CompareIgnoringCase. Returns -1 when no record of the block has the name.
int FindGroup(const RecordBlock& block, std::string_view name) {
  auto it = std::lower_bound(block.groups.begin(), block.groups.end(), name,
                             [](const RecordGroup& group, std::string_view key) {
                               return CompareIgnoringCase(group.name, key) < 0;
                             });
  // lower_bound stops at the first group not below the name, which may well be another name:
  // looking for "Model" among "Geometry" and "Pose" stops at "Pose".
  if (it == block.groups.end() || CompareIgnoringCase(it->name, name) != 0) return -1;
  return static_cast<int>(it - block.groups.begin());
}

// Goes from the chosen group through `grouped` to the record: with first = 2 and cursor = 1, the
// record is records[grouped[3]]. Null when no group is chosen or when the group's records are all
// finished.
const RecordEntry* CurrentRecord(const RecordBlock& block) {
  if (block.currentGroup < 0) return nullptr;
  const RecordGroup& group = block.groups[block.currentGroup];
  if (group.cursor >= group.count) return nullptr;
  return &block.records[block.grouped[group.first + group.cursor]];
}

RecordEntry* CurrentRecord(RecordBlock& block) {
  // Casting const away is sound here because the block passed in is itself not const.
  return const_cast<RecordEntry*>(CurrentRecord(std::as_const(block)));
}

// The value under the current record's value cursor, taken (the cursor moves past it). `value`
// is null when there is none.
struct TakenValue {
  // `block` and `record` point into the reader's chain, so no block may be entered or left while a
  // TakenValue is in use.
  const RecordBlock* block = nullptr;
  const RecordEntry* record = nullptr;
  // For a listed record this points at `walked` in the same object. A copy of the struct would
  // still point into the one it was copied from, which is why it is passed by reference.
  const StoredValue* value = nullptr;
  StoredValue walked;  // what `value` points to for a listed record
};

// The stored value of a listed record that starts at `walkAt`, which moves past it.
StoredValue ListedValue(const FbxReader& reader, const RecordBlock& block,
                        const RecordEntry& record, uint32_t& walkAt) {
  const StoredValue& first = block.values[record.firstValue];
  return reader.container == FbxContainer::Binary ? BinaryListedValue(reader, first, walkAt)
                                                  : AsciiListedValue(block, first, walkAt);
}

// Leaves `taken.value` null, and moves nothing, when no section is open, no record is chosen or
// its values are used up. Callers turn that into an empty result and not an error.
void TakeValue(FbxReader& reader, TakenValue& taken) {
  RecordBlock* block = Innermost(reader);
  if (!block) return;
  RecordEntry* record = CurrentRecord(*block);
  if (!record || record->valueCursor >= record->valueCount) return;
  taken.block = block;
  taken.record = record;
  if (record->listed) {
    // `walkAt` is passed by reference and moves on together with the value cursor below. If one
    // moved without the other, the next read would give a value that does not match its index.
    taken.walked = ListedValue(reader, *block, *record, record->walkAt);
    taken.value = &taken.walked;
  } else {
    taken.value = &block->values[record->firstValue + record->valueCursor];
  }
  ++record->valueCursor;
}

// Both positions go back together: `valueCursor` counts the values taken, `walkAt` is where the
// walk of a listed record goes on.
void RewindValues(RecordEntry& record) {
  record.valueCursor = 0;
  record.walkAt = 0;
}

// Puts a block back to how it was when first read: every group at its first record, every record
// at its first value, nothing chosen. A kept top-level block needs this before it is read again.
void ResetCursors(RecordBlock& block) {
  for (RecordGroup& group : block.groups) group.cursor = 0;
  for (RecordEntry& record : block.records) RewindValues(record);
  block.currentGroup = -1;
}

// The constant false lets callers set the error and leave in one statement, `return Fail(...)`.
bool Fail(FbxError& error, FbxError refusal) {
  error = std::move(refusal);
  return false;
}

bool FailCorrupted(const FbxReader&, FbxError& error) {
  return Fail(error, Refused(Refusal::Corrupted));
}

// The scene and the conversion hold several times what the arrays hold (the scene's copies,
// triangulated corners, welded vertices): arrays may take this share of a run's memory.
constexpr uint64_t kArrayShareOfMemory = 4;

// Refuses a binary file whose arrays, counted from their headers, could not all be held.
bool ArraysFitMemory(const FbxReader& reader, uint64_t memoryLimit, FbxError& error) {
  // ASCII files pass unchecked, as do runs without a limit.
  if (reader.container != FbxContainer::Binary || memoryLimit == kNoMemoryLimit) return true;
  const uint64_t fileBytes = reader.state->bytes.size();
  // The comparison keeps the unsigned subtraction from wrapping when the file alone is as large as
  // the limit; the room is then 0. With a limit of 1000 MB and a file of 200 MB, the arrays may
  // take (1000 - 200) / 4 = 200 MB.
  const uint64_t room = (memoryLimit > fileBytes ? memoryLimit - fileBytes : 0) / kArrayShareOfMemory;
  const uint64_t declared = DeclaredArrayBytes(reader);
  if (declared <= room) return true;
  return Fail(error, Refused(Refusal::NotEnoughMemory,
                             "its arrays would take " + MegabytesText(declared) +
                                 ", and this run can give them " + MegabytesText(room) + " of the " +
                                 MegabytesText(memoryLimit) + " it may use"));
}

// Recognises the container and opens it, once the bytes are in reader.state.
bool OpenLoadedBytes(FbxReader& reader, uint64_t memoryLimit, FbxError& error) {
  const std::span<const uint8_t> bytes = reader.state->bytes;
  if (IsBinaryFbx(bytes)) {
    if (!OpenBinaryContainer(reader, error)) return false;
  } else {
    uint32_t version = 0;
    // Text is tried once the binary check has said no, so a failure here means neither container
    // fits, and UnrecognisedFile chooses the message.
    if (!RecogniseAsciiFbx(bytes, version)) return Fail(error, UnrecognisedFile(bytes));
    reader.container = FbxContainer::Ascii;
    reader.version = version;
    if (!OpenAsciiContainer(reader, error)) return false;
    // Opening a section indexes `sections`, so a text file for which none were listed gets a
    // single one that starts at its first byte.
    if (reader.sections.empty()) reader.sections = {FbxSection{0, reader.version}};
  }
  // With 0 as the lower bound, this refuses just the majors above 7, before any sections are
  // looked for or arrays counted.
  if (!PassesVersionGate(reader.version, 0, error)) return false;
  if (reader.container == FbxContainer::Binary && !FindBinarySections(reader, error)) return false;
  if (!ArraysFitMemory(reader, memoryLimit, error)) return false;
  // A newly opened file has no section open; the caller must open one before anything can be
  // found.
  reader.state->chain.clear();
  return true;
}

// On failure the state and the sections are dropped, so the reader acts as one with no file: finds
// return false, counts return 0 and opening a section is refused.
bool FinishOpen(FbxReader& reader, uint64_t memoryLimit, FbxError& error) {
  if (OpenLoadedBytes(reader, memoryLimit, error)) return true;
  reader.state.reset();
  reader.sections.clear();
  return false;
}

// Binary sections name themselves by their first "NodeId" (or "Param2a") text; that record is
// finished on the way.
void TakeSectionNodeId(FbxReader& reader) {
  std::string& nodeId = reader.state->sectionNodeId;
  nodeId.clear();
  // Looks in the innermost block, so the section's top-level block must be on the chain already.
  // "Param2a" is tried when there is no "NodeId"; with neither, the text stays empty.
  if (FindRecord(reader, "NodeId") || FindRecord(reader, "Param2a")) {
    nodeId = ReadText(reader);
    FinishRecord(reader);
  }
}

// The top level of an ASCII file read in part: without a block open at the cut, the last record's
// values may go on past it, so that record is dropped.
void DropRecordCutShort(RecordBlock& block) {
  if (block.records.empty()) return;
  // Cutting at the last record's first value removes exactly its values, as they are at the end of
  // the list. This has to come before pop_back, which takes `firstValue` away with the record.
  block.values.resize(block.records.back().firstValue);
  block.records.pop_back();
  // The groups still count the dropped record and `grouped` still holds its index, so both are
  // built again.
  GroupRecords(block);
}

// The caller has checked that a file is open, that no section is, and that `index` is within
// `sections`. `openSection` is set last, so a failed call leaves the reader with no section open.
bool OpenSection(FbxReader& reader, size_t index, FbxError& error) {
  FbxReaderState& state = *reader.state;
  RecordBlock block;
  if (reader.container == FbxContainer::Ascii) {
    // The top level reads to the end of the text: a block still open there was cut off.
    const bool complete = ReadAsciiBlock(state.bytes, reader.sections[index].offset, block);
    // If the cut fell inside an open block, `complete` is false and the top level is kept as read.
    // If it fell between blocks, the last record goes. A whole file that ends inside a block is
    // refused as truncated.
    if (state.partial && complete) DropRecordCutShort(block);
    if (!complete && !state.partial) {
      return Fail(error, Refused(Refusal::Truncated));
    }
    state.chain.push_back(std::move(block));
  } else {
    uint64_t end = 0;
    if (!ReadBinaryBlock(reader, reader.sections[index].offset, state.bytes.size(), block, end,
                         state.partial)) {
      return FailCorrupted(reader, error);
    }
    state.chain.push_back(std::move(block));
    // A file read in part may not reach its footer, so the check is for whole files. `end` is
    // where the block just read stopped, and the last argument says whether this is the file's
    // last section.
    if (!state.partial && !CheckFooterCode(reader, end, index + 1 == reader.sections.size())) {
      // The block was pushed before the check. Left on the chain, it would still answer finds
      // although the section failed to open.
      state.chain.clear();
      return FailCorrupted(reader, error);
    }
    TakeSectionNodeId(reader);
  }
  state.openSection = static_cast<int>(index);
  // From now on OpenMainSection takes the block that CloseSection keeps in `mainTop` and does not
  // read the section again.
  if (index == 0) state.mainBlockRead = true;
  return true;
}

bool CanOpenSection(FbxReader& reader, FbxError& error) {
  // Misuse by the caller, never the input's fault.
  if (!reader.state) return Fail(error, Refused(Refusal::CannotRead, "no file is open"));
  // The chain holds the blocks of one section at a time, so the open one must be closed first.
  if (reader.state->openSection != -1) {
    return Fail(error, Refused(Refusal::CannotRead, "a section of it is open already"));
  }
  return true;
}

}  // namespace

// Maps the detailed refusal to the coarser status a caller can branch on; the detail survives in
// the text. Refusals without a case of their own, such as CannotRead, come out as Unreadable.
FbxError Refused(Refusal refusal, std::string_view detail) {
  FbxStatus status = FbxStatus::Unreadable;
  switch (refusal) {
    case Refusal::NotFbx:
      status = FbxStatus::NotFbx;
      break;
    case Refusal::NoVersion:
    case Refusal::UnsupportedVersion:
      status = FbxStatus::UnsupportedVersion;
      break;
    case Refusal::DamagedHeader:
    case Refusal::Corrupted:
    case Refusal::Truncated:
    case Refusal::InvalidScene:
      status = FbxStatus::Corrupted;
      break;
    case Refusal::NotEnoughMemory:
      status = FbxStatus::OutOfMemory;
      break;
    default:
      break;
  }
  return {status, RefusalText(refusal, detail)};
}

constexpr std::string_view kBinaryHeaderDamaged = "its binary header is damaged";
constexpr std::string_view kTextHeaderDamaged =
    "its first line is not of the form \"; FBX 7.4.0 project file\"";

// Called when neither container was recognised. The checks run from the most telling to the least:
// a damaged binary header, a damaged text header, then not an FBX file at all.
FbxError UnrecognisedFile(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A binary header that is damaged past its first words is a damaged FBX file, not another kind.
  for (const std::string_view magic : {"Kaydara FBX Binary", "Autodesk FBX Binary"}) {
    if (text.starts_with(magic)) return Refused(Refusal::DamagedHeader, kBinaryHeaderDamaged);
  }
  // "; FBX 7.4.0 project file" spelled otherwise, or cut short.
  const std::string_view line = text.substr(0, std::min(text.find('\n'), size_t{64}));
  // Without a line break, find returns npos and the line is cut at 64 bytes, so a large file of
  // another kind is not searched to its end.
  if (line.starts_with(';') && line.find("FBX") != std::string_view::npos) {
    return Refused(Refusal::DamagedHeader, kTextHeaderDamaged);
  }
  return Refused(Refusal::NotFbx, bytes.empty() ? "the file is empty"
                                                : "it starts with neither FBX header, binary or text");
}

bool PassesVersionGate(uint32_t version, uint32_t lowestMajor, FbxError& error) {
  // The open (no lower bound) lets such a file through, so that fbxdump can show it.
  if (version == 0 && lowestMajor > 0) {
    return Fail(error, Refused(Refusal::NoVersion, "its header gives version 0, or none"));
  }
  // The version is one number, major * 1000 + minor * 100 + the rest: 7400 gives major 7 and
  // passes, while 8100 gives 8 and is refused as "8.1.0".
  const uint32_t major = version / 1000;
  if (major >= lowestMajor && major <= 7) return true;
  return Fail(error, Refused(Refusal::UnsupportedVersion,
                             std::to_string(major) + "." + std::to_string(version % 1000 / 100) +
                                 "." + std::to_string(version % 100)));
}

// C++ leaves the cast of a double beyond the range of float undefined, so a finite value too large
// is turned into the infinity of its sign by hand: 1e39 gives infinity, -1e39 minus infinity. NaN
// and infinities skip the branch and go through the cast.
float ToSingle(double value) {
  constexpr double kRoundsToInfinity = 0x1.ffffffp127;  // halfway above the largest single
  if (std::isfinite(value) && std::fabs(value) >= kRoundsToInfinity) {
    return value > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::vector<float> ToSingles(std::span<const double> values) {
  std::vector<float> singles;
  // A character's normals: tens of megabytes filled at once.
  ReserveLargePages(singles, values.size());
  for (double value : values) singles.push_back(ToSingle(value));
  return singles;
}

// Flushes more than the subnormals: the smallest normal float is 2^-126, and the bound is twice
// that. So 2^-126 becomes 0 and 2^-125 stays. A tiny negative value becomes +0, an existing -0 is
// returned as it is, and NaN passes through.
float FlushTinyFloat(float value) {
  return value != 0 && std::fabs(value) < 0x1p-125f ? 0.0f : value;
}

// The same rule for doubles, whose smallest normal value is 2^-1022: values below 2^-1021 in
// magnitude become 0.
double FlushTinyDouble(double value) {
  return value != 0 && std::fabs(value) < 0x1p-1021 ? 0.0 : value;
}

// Sorts record indexes by name and cuts the sorted list into one group per name; the records stay
// in file order. Records "Model", "Geometry", "model" give grouped = 1, 0, 2 and the groups
// "Geometry" (first 0, count 1) and "Model" (first 1, count 2).
void GroupRecords(RecordBlock& block) {
  const size_t count = block.records.size();
  block.grouped.resize(count);
  std::iota(block.grouped.begin(), block.grouped.end(), uint32_t{0});
  // The sort must be stable: records of one name then keep their file order, which is the order
  // FindRecord and FindRecordAt give them in.
  std::stable_sort(block.grouped.begin(), block.grouped.end(), [&](uint32_t a, uint32_t b) {
    return CompareIgnoringCase(block.records[a].name, block.records[b].name) < 0;
  });
  block.groups.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const std::string_view name = block.records[block.grouped[i]].name;
    if (block.groups.empty() || CompareIgnoringCase(block.groups.back().name, name) != 0) {
      block.groups.push_back({name, i, 0, 0});
    }
    ++block.groups.back().count;
  }
  // An index into the old groups could mean another name now, so nothing stays chosen.
  block.currentGroup = -1;
}

// ---- Opening and sections ----------------------------------------------------------------------

bool OpenFbxFile(const std::string& path, FbxReader& reader, FbxError& error,
                 uint64_t memoryLimit) {
  // Starts from a fresh reader, so no sections, warnings or blocks of a file opened earlier
  // remain.
  reader = FbxReader{};
  reader.path = path;
  reader.state = std::make_unique<FbxReaderState>();
  reader.state->memoryLimit = memoryLimit;
  if (!LoadFileBytes(path, memoryLimit, *reader.state, error)) {
    reader.state.reset();
    return false;
  }
  return FinishOpen(reader, memoryLimit, error);
}

bool OpenFbxFileStart(const std::string& path, uint64_t readLimit, FbxReader& reader,
                      FbxError& error, uint64_t memoryLimit) {
  reader = FbxReader{};
  reader.path = path;
  reader.state = std::make_unique<FbxReaderState>();
  reader.state->memoryLimit = memoryLimit;
  FbxReaderState& state = *reader.state;
  if (!LoadFileBytes(path, memoryLimit, state, error, readLimit)) {
    reader.state.reset();
    return false;
  }
  if (state.partial && !IsBinaryFbx(state.bytes)) {
    // Text read in part ends with its last whole line; a line cut short could give a value cut
    // short.
    const auto lineEnd = std::find_if(state.bytes.rbegin(), state.bytes.rend(),
                                      [](uint8_t c) { return c == '\n' || c == '\r'; });
    // The distance from the reverse iterator to rend is the number of bytes up to and including
    // the last line break: "ab\ncd" keeps 3 bytes. Text with no line break at all keeps none.
    state.bytes = state.bytes.first(static_cast<size_t>(state.bytes.rend() - lineEnd));
  }
  return FinishOpen(reader, memoryLimit, error);
}

bool OpenFbxBytes(std::span<const uint8_t> bytes, const std::string& name, FbxReader& reader,
                  FbxError& error, uint64_t memoryLimit) {
  reader = FbxReader{};
  reader.path = name;
  reader.state = std::make_unique<FbxReaderState>();
  reader.state->memoryLimit = memoryLimit;
  // Keeps a view of the caller's bytes and not a copy: they must outlive the reader and stay
  // unchanged while it is in use.
  reader.state->bytes = bytes;
  return FinishOpen(reader, memoryLimit, error);
}

// Needs an open file: the state is used without a null check here and in the two getters that
// follow, so they must not be called after a failed open.
bool ReadInPart(const FbxReader& reader) { return reader.state->partial; }

std::optional<FileIdentity> IdentityOfFile(const FbxReader& reader) {
  return reader.state->fileIdentity;
}

uint64_t MemoryLimitOf(const FbxReader& reader) { return reader.state->memoryLimit; }

// The first section is the main one and is not counted: three sections give 2. Gives 0 when the
// open failed, as the sections are cleared then.
int FurtherSectionCount(const FbxReader& reader) {
  return reader.sections.empty() ? 0 : static_cast<int>(reader.sections.size() - 1);
}

bool OpenMainSection(FbxReader& reader, FbxError& error) {
  if (!CanOpenSection(reader, error)) return false;
  FbxReaderState& state = *reader.state;
  // The main section has been read before, and CanOpenSection has made sure it is closed, so
  // `mainTop` holds its block. The block moves back to the chain with its cursors at the start.
  if (state.mainBlockRead) {
    state.chain.clear();
    state.chain.push_back(std::move(state.mainTop));
    state.mainTop = RecordBlock{};
    ResetCursors(state.chain[0]);
    state.openSection = 0;
    return true;
  }
  return OpenSection(reader, 0, error);
}

bool OpenFurtherSection(FbxReader& reader, int index, FbxError& error) {
  if (!CanOpenSection(reader, error)) return false;
  if (index < 0 || index >= FurtherSectionCount(reader))
    return Fail(error, Refused(Refusal::CannotRead, "it has no such section"));
  // `index` counts the further sections from 0, so index 0 is sections[1], the one after the main
  // section.
  return OpenSection(reader, static_cast<size_t>(index) + 1, error);
}

void CloseSection(FbxReader& reader) {
  if (!reader.state) return;
  FbxReaderState& state = *reader.state;
  if (state.openSection == 0 && !state.chain.empty()) {
    // The main section's top-level block is kept: reopening it reads nothing from the file.
    state.mainTop = std::move(state.chain[0]);
    ResetCursors(state.mainTop);
  }
  // Drops the nested blocks still entered as well. With `openSection` back at -1 another section
  // can be opened; closing when none is open does no harm.
  state.chain.clear();
  state.openSection = -1;
}

// ---- Navigation --------------------------------------------------------------------------------

bool FindRecord(FbxReader& reader, std::string_view name) {
  RecordBlock* block = Innermost(reader);
  if (!block) return false;
  block->currentGroup = FindGroup(*block, name);
  RecordEntry* record = CurrentRecord(*block);
  if (!record) {
    block->currentGroup = -1;
    return false;
  }
  RewindValues(*record);
  return true;
}

bool FindRecordAt(FbxReader& reader, std::string_view name, int index) {
  RecordBlock* block = Innermost(reader);
  if (!block) return false;
  const int group = FindGroup(*block, name);
  // A negative index is ruled out before the cast, which would turn it into a huge unsigned
  // number. A miss also clears the choice, so later reads give empty values and not those of an
  // earlier record.
  if (group < 0 || index < 0 || static_cast<uint32_t>(index) >= block->groups[group].count) {
    block->currentGroup = -1;
    return false;
  }
  block->currentGroup = group;
  // The group's cursor moves too: after FindRecordAt with index 2 and FinishRecord, FindRecord
  // goes on with index 3. CurrentRecord below cannot be null, since the index was checked against
  // the count.
  block->groups[group].cursor = static_cast<uint32_t>(index);
  RewindValues(*CurrentRecord(*block));
  return true;
}

// Moves the group past its current record and clears the choice, so reads give empty values until
// the next find. The cursor stops at `count`, where FindRecord reports no more.
void FinishRecord(FbxReader& reader) {
  RecordBlock* block = Innermost(reader);
  if (!block || block->currentGroup < 0) return;
  RecordGroup& group = block->groups[block->currentGroup];
  if (group.cursor < group.count) ++group.cursor;
  block->currentGroup = -1;
}

// Counts finished records too, and leaves the cursors and the chosen record alone.
int RecordCount(const FbxReader& reader, std::string_view name) {
  const RecordBlock* block = Innermost(reader);
  if (!block) return 0;
  const int group = FindGroup(*block, name);
  return group < 0 ? 0 : static_cast<int>(block->groups[group].count);
}

int GroupCount(const FbxReader& reader) {
  const RecordBlock* block = Innermost(reader);
  return block ? static_cast<int>(block->groups.size()) : 0;
}

// Groups are numbered in name order, not file order, and carry the spelling of their first record
// in the file.
std::string_view GroupName(const FbxReader& reader, int group) {
  const RecordBlock* block = Innermost(reader);
  if (!block || group < 0 || static_cast<size_t>(group) >= block->groups.size()) return {};
  return block->groups[group].name;
}

int GroupRecordCount(const FbxReader& reader, int group) {
  const RecordBlock* block = Innermost(reader);
  if (!block || group < 0 || static_cast<size_t>(group) >= block->groups.size()) return 0;
  return static_cast<int>(block->groups[group].count);
}

int ValueCount(const FbxReader& reader) {
  const RecordBlock* block = Innermost(reader);
  const RecordEntry* record = block ? CurrentRecord(*block) : nullptr;
  return record ? static_cast<int>(record->valueCount) : 0;
}

int ValuesLeft(const FbxReader& reader) {
  const RecordBlock* block = Innermost(reader);
  const RecordEntry* record = block ? CurrentRecord(*block) : nullptr;
  if (!record || record->valueCursor >= record->valueCount) return 0;
  return static_cast<int>(record->valueCount - record->valueCursor);
}

char ValueTypeCode(const FbxReader& reader) {
  const RecordBlock* block = Innermost(reader);
  const RecordEntry* record = block ? CurrentRecord(*block) : nullptr;
  // With no value left the answer is 'S', so this alone cannot tell a text from the end of the
  // values; ValuesLeft can.
  if (!record || record->valueCursor >= record->valueCount) return 'S';
  if (record->listed) {
    // Walks with a copy of the position, so that looking at the type does not use up the value.
    uint32_t walkAt = record->walkAt;
    return ListedValue(reader, *block, *record, walkAt).code;
  }
  return block->values[record->firstValue + record->valueCursor].code;
}

namespace {

// Reads the current record's nested block and makes it the innermost one. The parent keeps its
// chosen record, which is what lets reading go on there once the block is left.
BlockEntry EnterBlock(FbxReader& reader, FbxError& error) {
  RecordBlock* parent = Innermost(reader);
  const RecordEntry* record = parent ? CurrentRecord(*parent) : nullptr;
  // A record without a block is no failure: `error` stays untouched and the caller tells the cases
  // apart by the returned entry.
  if (!record || record->nestedOffset == kNoNestedBlock) return BlockEntry::NoBlock;
  if (BlockDepth(reader) >= kMaxBlockDepth) {
    FailCorrupted(reader, error);
    return BlockEntry::Failed;
  }
  RecordBlock block;
  if (reader.container == FbxContainer::Ascii) {
    // The result is not needed: OpenSection has refused a whole file that ends inside a block, and
    // in a file read in part a block cut off is entered with what it has.
    ReadAsciiBlock(reader.state->bytes, record->nestedOffset, block);
  } else {
    uint64_t end = 0;
    if (!ReadBinaryBlock(reader, record->nestedOffset, record->end, block, end)) {
      FailCorrupted(reader, error);
      return BlockEntry::Failed;
    }
  }
  reader.state->chain.push_back(std::move(block));  // `parent` and `record` dangle from here
  return BlockEntry::Entered;
}

}  // namespace

// Pairs entering with leaving: the destructor takes off the innermost block, whichever it is, so
// nested EnteredBlocks must end in the reverse order of their making. The caller checks `entry`
// before reading.
EnteredBlock::EnteredBlock(FbxReader& from, FbxError& error)
    : reader(&from), entry(EnterBlock(from, error)) {}

EnteredBlock::~EnteredBlock() {
  // A block of a section closed meanwhile is gone already: the top-level block stays.
  if (reader && entry == BlockEntry::Entered && reader->state && reader->state->chain.size() > 1) {
    reader->state->chain.pop_back();
  }
}

// The moved-from object loses its reader, so its destructor does nothing and the block is left
// once.
EnteredBlock::EnteredBlock(EnteredBlock&& other) noexcept
    : reader(std::exchange(other.reader, nullptr)), entry(other.entry) {}

bool HasNestedBlock(const FbxReader& reader) {
  const RecordBlock* block = Innermost(reader);
  const RecordEntry* record = block ? CurrentRecord(*block) : nullptr;
  return record && record->nestedOffset != kNoNestedBlock;
}

// Gives 0 both at a section's top level and with no section open; each block entered adds 1.
int BlockDepth(const FbxReader& reader) {
  if (!reader.state || reader.state->chain.empty()) return 0;
  return static_cast<int>(reader.state->chain.size() - 1);
}

// ---- Reads -------------------------------------------------------------------------------------

namespace {

bool IsBinary(const FbxReader& reader) { return reader.container == FbxContainer::Binary; }

// The value under the cursor converted by its container; T's empty value when there is none.
template <class T>
T ReadScalar(FbxReader& reader) {
  TakenValue taken;
  TakeValue(reader, taken);
  if (!taken.value) return T{};
  if (IsBinary(reader)) return BinaryScalar<T>(reader, *taken.value);
  return AsciiScalar<T>(*taken.block, *taken.value);
}

template <class T>
std::vector<T> ReadList(FbxReader& reader, std::vector<T> (*readArray)(FbxReader&),
                        T (*readOne)(FbxReader&)) {
  // Arrays stored as a single value go to the array read. Otherwise each number is a value of its
  // own, and the list is put together from those.
  if (reader.version >= kFirstVersion7 || IsArrayCode(ValueTypeCode(reader))) {
    return readArray(reader);
  }
  std::vector<T> list;
  RecordBlock* block = Innermost(reader);
  RecordEntry* record = block ? CurrentRecord(*block) : nullptr;
  if (record == nullptr || record->valueCursor >= record->valueCount) return list;
  // Only values not yet taken count: a record of 10 values with 2 already read gives a list of 8.
  const uint32_t left = record->valueCount - record->valueCursor;
  if (!record->listed) {
    list.reserve(left);
    for (uint32_t i = 0; i < left; ++i) list.push_back(readOne(reader));
    return list;
  }
  // The values of a long list are converted in one walk of its container.
  const StoredValue& first = block->values[record->firstValue];
  if (IsBinary(reader)) {
    BinaryListedScalars(reader, first, record->walkAt, left, list);
  } else {
    AsciiListedScalars(*block, first, record->walkAt, left, list);
  }
  // The walk above goes around TakeValue, so the value cursor is moved to the end here. Otherwise
  // ValuesLeft would still count values already converted.
  record->valueCursor = record->valueCount;
  return list;
}

// How a user knows a record: by its first text (quoted, in ASCII files), such as
// "Geometry::Body"; else by its name.
std::string RecordLabel(const FbxReader& reader, const RecordBlock& block, const RecordEntry& record) {
  for (uint32_t i = 0; i < record.valueCount; ++i) {
    const StoredValue& value = block.values[record.firstValue + i];
    if (IsBinary(reader) && value.code == 'S') return BinaryScalar<std::string>(reader, value);
    if (!IsBinary(reader) && value.quoted) return AsciiScalar<std::string>(block, value);
  }
  return std::string(record.name);
}

// The object whose block holds the innermost block: the record entered inside a top-level
// record (an object of "Objects"), or the top-level record itself one level up.
std::string ObjectOfInnermostBlock(const FbxReader& reader) {
  const std::vector<RecordBlock>& chain = reader.state->chain;
  // With three or more blocks, chain[1] is the block of "Objects" and its chosen record is the
  // object. With two, the chosen record of the top level is the answer. This works because
  // entering a block leaves its parent's choice in place.
  const size_t level = chain.size() >= 3 ? 1 : 0;
  if (chain.size() < 2) return "the top level";
  const RecordEntry* record = CurrentRecord(chain[level]);
  return record ? RecordLabel(reader, chain[level], *record) : "the top level";
}

// Tells the user once about an array the file contradicts itself about, whichever read met it.
void WarnAboutArray(FbxReader& reader, const TakenValue& taken, std::string problem) {
  // The array's place in the file tells it apart from every other, in either container.
  const uint64_t place = IsBinary(reader) ? taken.value->offset : taken.record->nestedOffset;
  // insert says false for a place already in the set, so an array read again after a rewind adds
  // no second warning.
  if (!reader.state->warnedArrays.insert(place).second) return;
  reader.warnings.push_back({std::string(taken.record->name), ObjectOfInnermostBlock(reader),
                             std::move(problem), WarningCode::ArrayCount});
}

}  // namespace

void WarnAboutRecord(FbxReader& reader, WarningCode code, std::string record,
                     std::string problem) {
  // Building the warning looks at the chain inside the state, so without an open file nothing is
  // recorded. Unlike the array warnings, repeated calls add repeated entries.
  if (!reader.state) return;
  reader.warnings.push_back(
      {std::move(record), ObjectOfInnermostBlock(reader), std::move(problem), code});
}

namespace {

// The array under the cursor as its container reads it, the worker's reading ahead aside.
template <class T>
std::vector<T> ArrayOfValue(FbxReader& reader, const TakenValue& taken, char code, bool booleans,
                            std::string& problem) {
  if (IsBinary(reader)) {
    return BinaryArray<T>(reader, *taken.value, code, reader.state->inflater, problem);
  }
  return AsciiArray<T>(reader.state->bytes, *taken.block, *taken.record, *taken.value, booleans,
                       problem);
}

// What the worker read ahead of a binary array under the cursor, read as an array of `code`
// holding T; nothing when it did not.
template <class T>
std::optional<std::vector<T>> ReadAheadOf(FbxReader& reader, const TakenValue& taken, char code,
                                          std::string& problem) {
  // Reading ahead applies to binary files, and `ahead` may be null; in both cases the array is
  // read on the spot.
  if (!IsBinary(reader) || !reader.state->ahead) return std::nullopt;
  return TakeArrayAhead<T>(*reader.state->ahead, *taken.value, code, problem);
}

// Takes the value under the cursor and reads it through `read(taken, problem)`, telling the user
// once about an array the file contradicts itself about.
template <class T, class Read>
std::vector<T> ReadArrayValue(FbxReader& reader, Read read) {
  TakenValue taken;
  TakeValue(reader, taken);
  if (!taken.value) return {};
  std::string problem;
  std::vector<T> elements = read(taken, problem);
  // The warning reads the record through `taken`, so `read` must not enter or leave blocks.
  if (!problem.empty()) WarnAboutArray(reader, taken, std::move(problem));
  return elements;
}

template <class T>
std::vector<T> ReadArray(FbxReader& reader, char code, bool booleans) {
  return ReadArrayValue<T>(reader, [&](const TakenValue& taken, std::string& problem) {
    // The value is taken from the cursor either way, so the caller sees no difference between an
    // array read ahead and one read now. Both report through the same `problem`.
    std::optional<std::vector<T>> ahead = ReadAheadOf<T>(reader, taken, code, problem);
    return ahead ? std::move(*ahead) : ArrayOfValue<T>(reader, taken, code, booleans, problem);
  });
}

std::vector<float> ReadSingleArray(FbxReader& reader) {
  return ReadArrayValue<float>(reader, [&](const TakenValue& taken, std::string& problem) {
    // Asks for the file's doubles ('d') already held as floats. When there are none, the doubles
    // are read here and narrowed by ToSingles.
    std::optional<std::vector<float>> ahead = ReadAheadOf<float>(reader, taken, 'd', problem);
    return ahead ? std::move(*ahead)
                 : ToSingles(ArrayOfValue<double>(reader, taken, 'd', false, problem));
  });
}

}  // namespace

// Each scalar read takes one value, so the calls must follow the order of the values in the
// record. When none is left, the result is an empty text or 0, with no error.
std::string ReadText(FbxReader& reader) { return ReadScalar<std::string>(reader); }
char ReadChar(FbxReader& reader) { return ReadScalar<char>(reader); }
int8_t ReadInt8(FbxReader& reader) { return ReadScalar<int8_t>(reader); }
uint8_t ReadUInt8(FbxReader& reader) { return ReadScalar<uint8_t>(reader); }
int16_t ReadInt16(FbxReader& reader) { return ReadScalar<int16_t>(reader); }
uint16_t ReadUInt16(FbxReader& reader) { return ReadScalar<uint16_t>(reader); }
int32_t ReadInt32(FbxReader& reader) { return ReadScalar<int32_t>(reader); }
uint32_t ReadUInt32(FbxReader& reader) { return ReadScalar<uint32_t>(reader); }
int64_t ReadInt64(FbxReader& reader) { return ReadScalar<int64_t>(reader); }
uint64_t ReadUInt64(FbxReader& reader) { return ReadScalar<uint64_t>(reader); }
// Any number but 0 is true, and a missing value reads as false.
bool ReadBool(FbxReader& reader) { return ReadInt32(reader) != 0; }
float ReadFloat(FbxReader& reader) { return ReadScalar<float>(reader); }
double ReadDouble(FbxReader& reader) { return ReadScalar<double>(reader); }
std::vector<uint8_t> ReadRaw(FbxReader& reader) { return ReadScalar<std::vector<uint8_t>>(reader); }

int64_t ReadTime(FbxReader& reader) {
  TakenValue taken;
  TakeValue(reader, taken);
  if (!taken.value) return 0;
  if (IsBinary(reader)) return BinaryTime(reader, *taken.value);
  return AsciiTime(*taken.block, *taken.value, reader.version);
}

std::pair<int64_t, int64_t> ReadTimeSpan(FbxReader& reader) {
  // Two statements fix the order: the first value is the start, the next one the stop. A record
  // with a single value gives a stop of 0.
  const int64_t start = ReadTime(reader);
  const int64_t stop = ReadTime(reader);
  return {start, stop};
}

std::vector<uint8_t> ReadBoolArray(FbxReader& reader) {
  // One byte per element, not vector<bool>. The flag tells the ASCII reader that the elements are
  // booleans; the binary one goes by the code.
  return ReadArray<uint8_t>(reader, 'b', true);
}
std::vector<uint8_t> ReadByteArray(FbxReader& reader) {
  return ReadArray<uint8_t>(reader, 'c', false);
}
std::vector<int16_t> ReadInt16Array(FbxReader& reader) {
  return ReadArray<int16_t>(reader, 'h', false);
}
std::vector<int32_t> ReadInt32Array(FbxReader& reader) {
  return ReadArray<int32_t>(reader, 'i', false);
}
std::vector<int64_t> ReadInt64Array(FbxReader& reader) {
  return ReadArray<int64_t>(reader, 'l', false);
}
std::vector<float> ReadFloatArray(FbxReader& reader) {
  return ReadArray<float>(reader, 'f', false);
}
std::vector<double> ReadDoubleArray(FbxReader& reader) {
  return ReadArray<double>(reader, 'd', false);
}

std::vector<int32_t> ReadInt32List(FbxReader& reader) {
  return ReadList<int32_t>(reader, ReadInt32Array, ReadInt32);
}
std::vector<double> ReadDoubleList(FbxReader& reader) {
  return ReadList<double>(reader, ReadDoubleArray, ReadDouble);
}

std::vector<float> ReadSingleList(FbxReader& reader) {
  if (reader.version >= kFirstVersion7 || IsArrayCode(ValueTypeCode(reader))) {
    return ReadSingleArray(reader);
  }
  // Older lists are read as doubles and then narrowed, so numbers too large for a float become
  // infinities by the rule of ToSingle.
  return ToSingles(ReadDoubleList(reader));
}

}  // namespace fbxbake::detail
