// The binary container: header, header extension, sections and footers, record blocks, and the
// conversion of stored properties to each kind of read.
#include "fbx/records/detail/binary_container.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "fbx/records/detail/inflate.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

// Twenty magic characters, a zero at byte 20, the byte order flag at 22 and a 4-byte version at 23
// to 26; the first record starts right after, at offset 27.
constexpr uint64_t kHeaderSize = 27;
// The trailing blanks count: each magic is 20 characters long, and IsBinaryFbx compares exactly 20
// bytes.
constexpr std::string_view kKaydaraMagic = "Kaydara FBX Binary  ";
constexpr std::string_view kAutodeskMagic = "Autodesk FBX Binary ";
// From this version on, the three record header fields take 8 bytes each instead of 4, so a record
// header grows from 13 to 25 bytes.
constexpr uint32_t kFirstWideVersion = 7500;

using Bytes16 = std::array<uint8_t, 16>;
// Compared with the last 16 bytes of each candidate footer; a mismatch ends the backward search in
// FindBinarySections.
constexpr Bytes16 kFooterMagic = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                  0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
// Key of the middle pass in CheckFooterCode; the passes around it use the key made from the
// creation time.
constexpr Bytes16 kFooterKey = {0xE2, 0x4F, 0x7B, 0x5F, 0xCD, 0xE4, 0xC8, 0x6D,
                                0xDB, 0xD8, 0xFB, 0xD7, 0x40, 0x58, 0xC6, 0x78};
constexpr uint8_t kPassStart = 64;
// Footer: 128 bytes (section length, version, 120 zero bytes) then the 16-byte magic.
constexpr uint64_t kFooterTail = 144;

// zlib cannot inflate past about 1032:1, so a larger claim is a lie we need not allocate for.
constexpr uint64_t kMaxInflateRatio = 1032;
// Added to the ratio limit so that very short streams get some leeway: 10 stored bytes may claim
// up to 10 * 1032 + 64 = 10384 bytes.
constexpr uint64_t kInflateSlack = 64;

// Whether [at, at + size) lies within [0, limit).
bool Fits(uint64_t at, uint64_t size, uint64_t limit) { return at <= limit && size <= limit - at; }

// An unsigned integer of `size` bytes at `at`, in the file's byte order; bounds are the caller's.
uint64_t LoadUnsigned(std::span<const uint8_t> bytes, uint64_t at, size_t size, bool bigEndian) {
  // The header fields and lengths, read for every record and property: one load each when the
  // file's byte order is this machine's.
  if constexpr (std::endian::native == std::endian::little) {
    // Copied with memcpy because records start at arbitrary offsets, so the address may not be
    // aligned for a 4- or 8-byte integer.
    if (!bigEndian && size == 4) {
      uint32_t word = 0;
      std::memcpy(&word, bytes.data() + at, 4);
      return word;
    }
    if (!bigEndian && size == 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, 8);
      return word;
    }
  }
  // Both loops shift the most significant byte in first, so the result does not depend on the
  // machine. Little-endian bytes 01 02 are taken from the back: 02, then 01, giving 0x0201.
  uint64_t value = 0;
  if (bigEndian) {
    for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes[at + i];
  } else {
    for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[at + i];
  }
  return value;
}

// What is needed to decode a record field: the bytes, their order and the field width. It only
// views the reader's bytes, so it must not outlive them; LayoutOf builds a new one for each use.
struct Layout {
  std::span<const uint8_t> bytes;
  bool bigEndian = false;
  size_t field = 4;  // end offset, property count and property list length: 4 or 8 bytes

  // Three fields and the one-byte name length: 13 bytes with 4-byte fields, 25 with 8-byte ones.
  uint64_t HeaderSize() const { return 3 * field + 1; }  // before the name; also a null record
  // Does no bounds check of its own; callers first establish that the range lies within the bytes,
  // usually with Fits.
  uint64_t Load(uint64_t at, size_t size) const { return LoadUnsigned(bytes, at, size, bigEndian); }
};

// Takes the byte order and width as they stand in the reader, so both must be set before the first
// record is read; OpenBinaryContainer does that.
Layout LayoutOf(const FbxReader& reader) {
  return {reader.state->bytes, reader.bigEndian, reader.state->wideRecords ? size_t{8} : size_t{4}};
}

// A record header as stored, not yet checked. The end is an absolute file offset, not a length,
// and the name or property list may still claim to reach beyond it until the caller tests them.
struct RecordHeader {
  uint64_t end = 0;
  uint64_t propertyCount = 0;
  uint64_t propertyLength = 0;
  uint64_t nameAt = 0;
  uint8_t nameLength = 0;
};

// Loads the fixed part of the record header at `at`, which must lie before `limit`.
bool LoadRecordHeader(const Layout& layout, uint64_t at, uint64_t limit, RecordHeader& header) {
  // The limit must not exceed the number of bytes, since the loads below rely on this test alone.
  if (!Fits(at, layout.HeaderSize(), limit)) return false;
  header.end = layout.Load(at, layout.field);
  header.propertyCount = layout.Load(at + layout.field, layout.field);
  header.propertyLength = layout.Load(at + 2 * layout.field, layout.field);
  header.nameLength = layout.bytes[at + 3 * layout.field];
  header.nameAt = at + layout.HeaderSize();
  return true;
}

// Payload size of a property with `code` at list position `at` (the code's position), or false
// when the code is unknown or the payload's own length field does not fit in `room` bytes.
bool PayloadSize(const Layout& layout, char code, uint64_t payloadAt, uint64_t room,
                 uint64_t& size) {
  // Three layouts: scalars of fixed size, a 4-byte length with its bytes, and arrays with a
  // 12-byte prefix (count, encoding, stored length) before the data. The size returned includes
  // the prefix and may exceed the room, so callers compare the two themselves.
  switch (code) {
    case 'C':
    case 'Z':
      size = 1;
      return true;
    case 'Y':
      size = 2;
      return true;
    case 'I':
    case 'F':
      size = 4;
      return true;
    case 'L':
    case 'D':
      size = 8;
      return true;
    case 'S':
    case 'R':
      if (room < 4) return false;
      size = 4 + layout.Load(payloadAt, 4);
      return true;
    case 'b':
    case 'c':
    case 'h':
    case 'i':
    case 'l':
    case 'f':
    case 'd':
      if (room < 12) return false;
      // The third prefix field holds the stored, possibly compressed, byte length. With 100 stored
      // bytes the payload is 112 bytes, whatever the element count says.
      size = 12 + layout.Load(payloadAt + 8, 4);
      return true;
    // Without a size there is no way to find the next property, so an unknown code fails the whole
    // list.
    default:
      return false;
  }
}

// Records where every property's payload starts; each property must lie within the list. A
// listed record keeps only its first property: the walk to the others was checked here.
bool AddProperties(const Layout& layout, const RecordHeader& header, uint64_t listAt,
                   std::vector<StoredValue>& values, bool listed) {
  // Each step accepts a size only within the remaining room, so the position stays at or below the
  // length and the subtractions in the loop cannot wrap.
  const uint64_t length = header.propertyLength;
  uint64_t at = 0;
  // Every property takes at least two bytes, so a hostile count fails within length / 2 steps.
  for (uint64_t i = 0; i < header.propertyCount; ++i) {
    if (length - at < 1) return false;
    const char code = static_cast<char>(layout.bytes[listAt + at]);
    const uint64_t room = length - at - 1;
    uint64_t size = 0;
    if (!PayloadSize(layout, code, listAt + at + 1, room, size) || size > room) return false;
    if (i == 0 || !listed) {
      StoredValue value;
      value.offset = listAt + at + 1;
      // This is the room up to the end of the list, not the property's own size; the conversions
      // use it as their bound. In a 10-byte list of two 'I' properties the first value gets length
      // 9 and the second 4.
      value.length = static_cast<uint32_t>(std::min<uint64_t>(room, UINT32_MAX));
      value.code = code;
      values.push_back(value);
    }
    at += 1 + size;
  }
  // Bytes left over after the last counted property are accepted.
  return true;
}

// Reads the header extension's values into reader.header; the block is chain[0].
bool ReadHeaderExtensionValues(FbxReader& reader, FbxError& error) {
  FbxHeaderInfo& info = reader.header;
  info.headerVersion = ReadNamed(reader, "FBXHeaderVersion", int32_t{0}, ReadInt32);
  // Replaces the version from the fixed header. It must happen before OpenBinaryContainer creates
  // the main section, which takes its version from here.
  reader.version = static_cast<uint32_t>(ReadNamed(reader, "FBXVersion", int32_t{0}, ReadInt32));
  info.encryptionType = ReadNamed(reader, "EncryptionType", int32_t{0}, ReadInt32);
  // Type 1 passes here and is refused only in FindBinarySections, so opening still succeeds and
  // the header values of such a file can be had.
  if (info.encryptionType != 0 && info.encryptionType != 1) {
    error = Refused(Refusal::UnknownEncryption);
    return false;
  }
  if (info.headerVersion > 1000 && FindRecord(reader, "CurrentCameraResolution")) {
    // Only a failed entry stops the read; if the block is simply not entered, its values are
    // skipped without an error.
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::Entered) {
      ReadNamed(reader, "CameraName", std::string(), ReadText);
      ReadNamed(reader, "CameraResolutionMode", std::string(), ReadText);
      ReadNamed(reader, "CameraResolutionW", 0.0, ReadDouble);
      ReadNamed(reader, "CameraResolutionH", 0.0, ReadDouble);
    }
  }
  // The version tests are strict, and each one opens a further group: header version 1002 gives
  // the time stamp and creator, but "OtherFlags" needs 1003.
  if (info.headerVersion > 1001) {
    if (FindRecord(reader, "CreationTimeStamp")) {
      const EnteredBlock block(reader, error);
      if (block.entry == BlockEntry::Failed) return false;
      if (block.entry == BlockEntry::Entered) {
        // The parts of the time are read only from stamp version 1000 on; otherwise creationTime
        // is left as it was.
        if (ReadNamed(reader, "Version", int32_t{0}, ReadInt32) > 999) {
          auto& time = info.creationTime;
          time.year = ReadNamed(reader, "Year", int32_t{0}, ReadInt32);
          time.month = ReadNamed(reader, "Month", int32_t{0}, ReadInt32);
          time.day = ReadNamed(reader, "Day", int32_t{0}, ReadInt32);
          time.hour = ReadNamed(reader, "Hour", int32_t{0}, ReadInt32);
          time.minute = ReadNamed(reader, "Minute", int32_t{0}, ReadInt32);
          time.second = ReadNamed(reader, "Second", int32_t{0}, ReadInt32);
          time.millisecond = ReadNamed(reader, "Millisecond", int32_t{0}, ReadInt32);
        }
      }
    }
    // Looked up once the time stamp's block is out of scope, since this record is a sibling of
    // "CreationTimeStamp", not nested in it. It is read even if there is no time stamp.
    info.creator = ReadNamed(reader, "Creator", std::string(), ReadText);
  }
  if (info.headerVersion > 1002 && FindRecord(reader, "OtherFlags")) {
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::Entered) {
      ReadNamed(reader, "FlagPLE", int32_t{0}, ReadInt32);
      ReadNamed(reader, "FlagIOPlugin", int32_t{0}, ReadInt32);
    }
  }
  return true;
}

// Looks at the first top-level record only: when it is "FBXHeaderExtension" with a nested block,
// reads it and moves `start` past it (and past a null record right after it).
bool ReadHeaderExtension(FbxReader& reader, uint64_t& start, FbxError& error) {
  const Layout layout = LayoutOf(reader);
  const uint64_t size = layout.bytes.size();
  RecordHeader first;
  // A missing extension is no error: this and the next two early returns leave the start where it
  // was, so the first record is read as ordinary content.
  if (!LoadRecordHeader(layout, start, size, first) || first.end == 0) return true;
  constexpr std::string_view kName = "FBXHeaderExtension";
  // The length is compared first and the range checked next, so memcmp cannot run past the end of
  // the file.
  if (first.nameLength != kName.size() || !Fits(first.nameAt, kName.size(), size) ||
      std::memcmp(layout.bytes.data() + first.nameAt, kName.data(), kName.size()) != 0) {
    return true;
  }
  const uint64_t listAt = first.nameAt + first.nameLength;
  // Asks whether anything follows the property list inside the record. Written with subtractions,
  // and with the length compared first, so that a huge property length cannot wrap around.
  if (first.propertyLength >= first.end || listAt >= first.end - first.propertyLength) return true;

  RecordBlock block;
  uint64_t blockEnd = 0;
  const uint64_t limit = std::min(first.end, size);
  if (!ReadBinaryBlock(reader, listAt + first.propertyLength, limit, block, blockEnd)) {
    error = Refused(Refusal::Corrupted);
    return false;
  }
  // The named reads search the reader's chain, so the extension's block stands in it alone for the
  // duration. It is cleared on success and failure alike, leaving no trace for the reads that
  // follow.
  reader.state->chain.clear();
  reader.state->chain.push_back(std::move(block));
  const bool ok = ReadHeaderExtensionValues(reader, error);
  reader.state->chain.clear();
  if (!ok) return false;

  start = first.end;
  // A null record left at the start would end the main section's block at once, with no records,
  // because ReadBinaryBlock stops at the first zero end offset.
  if (Fits(start, layout.HeaderSize(), size) && layout.Load(start, layout.field) == 0) {
    start += layout.HeaderSize();
  }
  return true;
}

// One chained exclusive-or pass undone: each byte was the previous output byte (kPassStart for
// the first) exclusive-or the key byte exclusive-or the input byte.
Bytes16 UndoPass(const Bytes16& data, const uint8_t* key) {
  // Chains on the input byte, not on the output just computed. With first byte 0x50 and key byte
  // 0x30 the output is 0x50 ^ 0x40 ^ 0x30 = 0x20, and the next byte is combined with 0x50. The key
  // must have 16 bytes.
  Bytes16 out{};
  uint8_t previous = kPassStart;
  for (size_t i = 0; i < 16; ++i) {
    out[i] = static_cast<uint8_t>(data[i] ^ previous ^ key[i]);
    previous = data[i];
  }
  return out;
}

// Parses "%d-%d-%d %d:%d:%d:%d" the way sscanf does: fields after the first mismatch stay 0.
std::array<int, 7> ParseCreationTime(std::string_view text) {
  std::array<int, 7> fields{};
  // The character at index i must follow field i; the blank after the third field separates day
  // from hour.
  constexpr std::string_view kSeparators = "-- :::";
  size_t at = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (size_t field = 0; field < fields.size(); ++field) {
    while (at < text.size() && isSpace(text[at])) ++at;
    bool negative = false;
    // The separator was consumed at the end of the previous round, so a dash here is a sign:
    // "5--3" yields 5 and then -3.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    if (at >= text.size() || text[at] < '0' || text[at] > '9') break;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      // Capping at 2^32 keeps a long run of digits from overflowing while staying above INT32_MAX,
      // so the clamp below still turns it into the largest or smallest int. The remaining digits
      // are consumed all the same.
      value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{1} << 32);
    }
    value = negative ? -value : value;
    fields[field] = static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    if (field + 1 == fields.size()) break;
    const char separator = kSeparators[field];
    if (separator == ' ') continue;  // white space in the format matches any amount, even none
    // A wrong separator stops the parse but keeps the fields read so far: "9-8" gives 9 and 8,
    // then zeros.
    if (at >= text.size() || text[at] != separator) break;
    ++at;
  }
  return fields;
}

// The 16-digit key text: second, month, hour, day, millisecond / 10, year, minute.
Bytes16 FooterKeyText(std::string_view creationTime) {
  const std::array<int, 7> t = ParseCreationTime(creationTime);
  // Seven ints of at most 11 characters each need 77 bytes and a terminator, so even extreme
  // fields fit.
  char text[96];
  // The widths are minimums. Second 5, month 6, hour 7, day 8, 120 ms, year 2000 and minute 9 give
  // "0506070812200009".
  std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%04d%02d", t[5], t[1], t[3], t[2],
                t[6] / 10, t[0], t[4]);
  Bytes16 key{};
  std::memcpy(key.data(), text, 16);  // at least 16 digits; odd fields only make it longer
  return key;
}

// Converts by truncating, but pins values outside the range of T, whose plain cast would be
// undefined. For uint8_t, 12.9 gives 12, 300.7 gives 255, and -1 and NaN give 0.
template <class T>
T SaturatingCast(double value) {
  if (std::isnan(value)) return 0;
  constexpr T kMin = std::numeric_limits<T>::min();
  constexpr T kMax = std::numeric_limits<T>::max();
  if (value <= static_cast<double>(kMin)) return kMin;
  // The comparison includes equality because the largest int64_t rounds up to 2^63 as a double, a
  // value that no longer fits the type.
  if (value >= static_cast<double>(kMax)) return kMax;
  return static_cast<T>(value);
}

}  // namespace

// Has to succeed before OpenBinaryContainer is called, which reads bytes 22 to 26 without checking
// the size.
bool IsBinaryFbx(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || bytes[20] != 0) return false;
  const std::string_view magic(reinterpret_cast<const char*>(bytes.data()), 20);
  return magic == kKaydaraMagic || magic == kAutodeskMagic;
}

bool OpenBinaryContainer(FbxReader& reader, FbxError& error) {
  const std::span<const uint8_t> bytes = reader.state->bytes;
  reader.container = FbxContainer::Binary;
  // Set before the version is loaded, because the version and each later field are decoded in this
  // order. Any non-zero byte means big-endian.
  reader.bigEndian = bytes[22] != 0;
  reader.version = static_cast<uint32_t>(LoadUnsigned(bytes, 23, 4, reader.bigEndian));
  // The header's own version fixes the record layout, whatever "FBXVersion" says later.
  reader.state->wideRecords = reader.version >= kFirstWideVersion;
  uint64_t start = kHeaderSize;
  if (!ReadHeaderExtension(reader, start, error)) return false;
  // The main section starts after the extension, if there was one. FindBinarySections expects this
  // entry at index 0 and may correct its version.
  reader.sections = {FbxSection{start, reader.version}};
  return true;
}

// Walks from the end of the file towards the front, footer by footer, each giving the length of
// the section before it. Needs the header values and the main section from OpenBinaryContainer. A
// footer that does not fit the pattern ends the search without an error.
bool FindBinarySections(FbxReader& reader, FbxError& error) {
  if (reader.header.encryptionType == 1) {
    error = Refused(Refusal::Enciphered);
    return false;
  }
  // The footers of a file read in part are not among its bytes: its main section is all there is.
  if (reader.state->partial) return true;
  const Layout layout = LayoutOf(reader);
  std::vector<FbxSection> further;  // found from the end backwards
  uint64_t end = layout.bytes.size();
  for (;;) {
    // Footers end on a multiple of 16, so up to 15 trailing bytes are ignored. With an end of 1000
    // the aligned end is 992, the magic is expected at 976 and the footer starts at 848.
    const uint64_t aligned = end - end % 16;
    if (aligned < kFooterTail) break;
    const uint64_t footer = aligned - kFooterTail;
    if (std::memcmp(layout.bytes.data() + aligned - 16, kFooterMagic.data(), 16) != 0) break;
    const uint64_t length = layout.Load(footer, 4);
    const auto version = static_cast<uint32_t>(layout.Load(footer + 4, 4));
    // A length of zero belongs to the main section, whose start is already known from the header.
    // Only its version is taken over, and only when it is not zero.
    if (length == 0) {
      if (version != 0) reader.sections[0].version = version;
      break;
    }
    // A section cannot start before the file does; the sections found up to here are kept.
    if (length > footer) break;
    const uint64_t sectionStart = footer - length;
    further.push_back({sectionStart, version != 0 ? version : 4000});
    end = sectionStart;  // strictly smaller: the loop ends within size / 144 steps
  }
  // They were found last to first, so they are added in reverse: the main section stays in front
  // and the others follow in file order.
  reader.sections.insert(reader.sections.end(), further.rbegin(), further.rend());
  return true;
}

// Reads one level of records in two passes; nested blocks are only noted by offset. On success
// `end` lies just past the null record or, with `cut` set, after the last record that ends within
// the limit if the block reaches beyond it. On failure the block may be partly filled and must not
// be used.
bool ReadBinaryBlock(const FbxReader& reader, uint64_t offset, uint64_t limit, RecordBlock& block,
                     uint64_t& end, bool cut) {
  const Layout layout = LayoutOf(reader);
  // With the limit held to the bytes present, a range tested against it can be loaded without
  // another check.
  limit = std::min<uint64_t>(limit, layout.bytes.size());
  block = RecordBlock{};

  // First pass: follow the end offsets to the null record, so the second pass knows the count.
  uint64_t at = offset;
  size_t count = 0;
  bool reachesPast = false;
  for (;;) {
    if (!Fits(at, layout.field, limit)) {
      reachesPast = true;
      break;
    }
    const uint64_t recordEnd = layout.Load(at, layout.field);
    if (recordEnd == 0) break;
    // An end at or before the record's own start would make the walk loop forever.
    if (recordEnd <= at) return false;
    if (recordEnd > limit) {
      reachesPast = true;
      break;
    }
    at = recordEnd;
    ++count;
  }
  if (reachesPast) {
    // Without `cut` the block has to be complete. With it, the records counted so far are kept and
    // the one crossing the limit is left out.
    if (!cut) return false;
    end = at;
  } else {
    // The walk has only seen the zero end offset; the rest of the null record must be there too.
    if (!Fits(at, layout.HeaderSize(), limit)) return false;
    end = at + layout.HeaderSize();
  }

  block.records.reserve(count);
  at = offset;
  for (size_t i = 0; i < count; ++i) {
    RecordHeader header;
    LoadRecordHeader(layout, at, limit, header);
    // The name and then the property list are held to the record's own end, not just the block's
    // limit, so neither can run into a sibling. A record too short for its own header fails here
    // as well.
    if (!Fits(header.nameAt, header.nameLength, header.end)) return false;
    const uint64_t listAt = header.nameAt + header.nameLength;
    if (!Fits(listAt, header.propertyLength, header.end)) return false;

    RecordEntry record;
    record.name = std::string_view(
        reinterpret_cast<const char*>(layout.bytes.data()) + header.nameAt, header.nameLength);
    // The records share one vector of values, each owning a run that starts at this index.
    record.firstValue = static_cast<uint32_t>(block.values.size());
    // Walking offsets are 32-bit, so only a list shorter than 4 GiB is walked.
    record.listed =
        header.propertyCount > kMaxSeparateValues && header.propertyLength <= UINT32_MAX;
    if (header.propertyCount != 0 &&
        !AddProperties(layout, header, listAt, block.values, record.listed)) {
      return false;
    }
    // Indexes into the values are 32-bit; testing after each record keeps the next record's
    // firstValue from being truncated.
    if (block.values.size() > UINT32_MAX) return false;
    // The property list holds at least two bytes per property, so the count fits.
    record.valueCount = record.listed
                            ? static_cast<uint32_t>(header.propertyCount)
                            : static_cast<uint32_t>(block.values.size() - record.firstValue);
    const uint64_t listEnd = listAt + header.propertyLength;
    // Whatever follows the property list is the nested block: with the list ending at 150 and the
    // record at 200, it spans 150 to 200. If nothing follows, the offset keeps its default.
    if (listEnd < header.end) record.nestedOffset = listEnd;
    record.end = header.end;
    block.records.push_back(record);
    at = header.end;
  }
  GroupRecords(block);
  return true;
}

// Checks the 16 bytes at `end`, just after a section's records, against that section's identifier
// and creation time. Needs the section's top-level block as the first entry of the chain, because
// the records are looked up there.
bool CheckFooterCode(FbxReader& reader, uint64_t end, bool lastSection) {
  const std::span<const uint8_t> bytes = reader.state->bytes;
  std::vector<uint8_t> identifier;
  bool hasIdentifier = false;
  if (FindRecord(reader, "FileId")) {
    identifier = ReadRaw(reader);
    // "Source" is consulted only when there is no "FileId"; its text then serves as the identifier
    // bytes.
    hasIdentifier = true;
  } else if (FindRecord(reader, "Source")) {
    const std::string source = ReadText(reader);
    identifier.assign(source.begin(), source.end());
    hasIdentifier = true;
  }
  const bool hasTime = FindRecord(reader, "CreationTime");
  const std::string creationTime = hasTime ? ReadText(reader) : std::string();
  reader.state->chain[0].currentGroup = -1;  // the scene reader finds these records afresh

  // With neither record there is nothing to compute a code from. The last section must then end
  // exactly where the file does, while an earlier one is accepted.
  if (!hasIdentifier && !hasTime) return !lastSection || end == bytes.size();
  // One record without the other cannot be checked and counts as a mismatch.
  if (!hasIdentifier || !hasTime) return false;
  if (identifier.size() != 16 || !Fits(end, 16, bytes.size())) return false;

  const Bytes16 key = FooterKeyText(creationTime);
  Bytes16 code{};
  Bytes16 id{};
  std::memcpy(code.data(), bytes.data() + end, 16);
  std::memcpy(id.data(), identifier.data(), 16);
  // The stored code is taken back through three passes, with the time key, the fixed key and the
  // time key again, and the identifier through one. They match when both arrive at the same 16
  // bytes.
  const Bytes16 fromCode =
      UndoPass(UndoPass(UndoPass(code, key.data()), kFooterKey.data()), key.data());
  return fromCode == UndoPass(id, key.data());
}

// Decodes the next property of a listed record, of which only the first was kept. `walkAt` counts
// bytes from the first property's type code: start it at 0 and call at most once per property. If
// the first payload is at 101, the list starts at 100; an 'I' there moves `walkAt` to 5, so the
// next code is read at 105.
StoredValue BinaryListedValue(const FbxReader& reader, const StoredValue& first, uint32_t& walkAt) {
  const Layout layout = LayoutOf(reader);
  const uint64_t at = first.offset - 1 + walkAt;  // the type code
  // The first value's length runs to the end of the list, and lists of 4 GiB or more are not
  // walked this way, so the length was not capped and the sum is exact.
  const uint64_t listEnd = first.offset + first.length;
  StoredValue value;
  value.offset = at + 1;
  value.length = static_cast<uint32_t>(listEnd - value.offset);
  value.code = static_cast<char>(layout.bytes[at]);
  uint64_t size = 0;
  // The block read checked every property of the list, so the size is known and fits.
  PayloadSize(layout, value.code, value.offset, value.length, size);
  walkAt += static_cast<uint32_t>(1 + size);
  return value;
}

// ---- Conversions ------------------------------------------------------------------------------

namespace {

std::string BinaryText(const FbxReader& reader, const StoredValue& value) {
  if (value.code != 'S' || value.length < 4) return {};
  const Layout layout = LayoutOf(reader);
  // The length is taken as signed, so a stored value of 2^31 or more turns negative and yields an
  // empty string.
  const auto stored = static_cast<int32_t>(static_cast<uint32_t>(layout.Load(value.offset, 4)));
  if (stored <= 0) return {};
  // Cut to what is left of the property list, so an overlong claim cannot read beyond it.
  const uint64_t length = std::min<uint64_t>(static_cast<uint64_t>(stored), value.length - 4);
  const std::string_view text(reinterpret_cast<const char*>(layout.bytes.data()) + value.offset + 4,
                              length);
  const size_t zero = text.find('\0');
  if (zero == std::string_view::npos) return std::string(text);
  const std::string_view name = text.substr(0, zero);
  // A zero without \1 after it simply ends the text, and what follows is dropped.
  if (zero + 1 >= text.size() || text[zero + 1] != '\x01') return std::string(name);
  // Name \0 \1 Class is how binary files store what ASCII files write as Class::Name.
  std::string_view objectClass = text.substr(zero + 2);
  // The class ends at its own zero, if it has one; otherwise find returns npos and substr keeps
  // the whole rest.
  objectClass = objectClass.substr(0, objectClass.find('\0'));
  std::string result;
  result.reserve(objectClass.size() + 2 + name.size());
  // The order is swapped on the way: Cube \0 \1 Model becomes "Model::Cube".
  result.append(objectClass).append("::").append(name);
  return result;
}

char BinaryChar(const FbxReader& reader, const StoredValue& value) {
  return value.code == 'C' ? static_cast<char>(reader.state->bytes[value.offset]) : '\0';
}

// Accepts only the two floating-point codes; an integer property read as a real gives 0, although
// BinaryInteger does convert the other way.
double BinaryReal(const FbxReader& reader, const StoredValue& value) {
  const Layout layout = LayoutOf(reader);
  if (value.code == 'F') {
    return std::bit_cast<float>(static_cast<uint32_t>(layout.Load(value.offset, 4)));
  }
  if (value.code == 'D') return std::bit_cast<double>(layout.Load(value.offset, 8));
  return 0;
}

template <class T>
T BinaryInteger(const FbxReader& reader, const StoredValue& value) {
  const Layout layout = LayoutOf(reader);
  // Each code is widened with its own sign before the cast to T: byte 0xFF read as int32_t is 255
  // under 'C' but -1 under 'Z'. Integers that do not fit T wrap, so 300 read as int8_t gives 44,
  // whereas reals are pinned to the range.
  switch (value.code) {
    case 'C':
      return static_cast<T>(layout.bytes[value.offset]);
    case 'Z':
      return static_cast<T>(static_cast<int8_t>(layout.bytes[value.offset]));
    case 'Y':
      return static_cast<T>(static_cast<int16_t>(layout.Load(value.offset, 2)));
    case 'I':
      return static_cast<T>(static_cast<int32_t>(layout.Load(value.offset, 4)));
    case 'L':
      return static_cast<T>(static_cast<int64_t>(layout.Load(value.offset, 8)));
    case 'F':
    case 'D':
      return SaturatingCast<T>(BinaryReal(reader, value));
    default:
      return 0;
  }
}

std::vector<uint8_t> BinaryRaw(const FbxReader& reader, const StoredValue& value) {
  // Only codes laid out as a length and bytes: any other code would read its neighbours.
  if ((value.code != 'R' && value.code != 'S') || value.length < 4) return {};
  const Layout layout = LayoutOf(reader);
  // Unlike BinaryText, this takes the length as unsigned and keeps zeros in the data; it too is
  // cut to the room in the list.
  const uint64_t length = std::min<uint64_t>(layout.Load(value.offset, 4), value.length - 4);
  const uint8_t* data = layout.bytes.data() + value.offset + 4;
  return std::vector<uint8_t>(data, data + length);
}

}  // namespace

// Picks the conversion from the requested type at compile time. char is a type of its own,
// distinct from int8_t and uint8_t, so it accepts only 'C' while those two go through the integer
// conversion.
template <class T>
T BinaryScalar(const FbxReader& reader, const StoredValue& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return BinaryText(reader, value);
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return BinaryRaw(reader, value);
  } else if constexpr (std::is_same_v<T, char>) {
    return BinaryChar(reader, value);
  } else if constexpr (std::is_same_v<T, float>) {
    // Narrowed first and flushed second, so the flush sees the value as a float.
    return FlushTinyFloat(ToSingle(BinaryReal(reader, value)));
  } else if constexpr (std::is_same_v<T, double>) {
    return FlushTinyDouble(BinaryReal(reader, value));
  } else {
    return BinaryInteger<T>(reader, value);
  }
}

// The template's body is visible only in this source file, so a type read from elsewhere needs a
// line here or the program will not link.
template std::string BinaryScalar<std::string>(const FbxReader&, const StoredValue&);
template std::vector<uint8_t> BinaryScalar<std::vector<uint8_t>>(const FbxReader&,
                                                                 const StoredValue&);
template char BinaryScalar<char>(const FbxReader&, const StoredValue&);
template int8_t BinaryScalar<int8_t>(const FbxReader&, const StoredValue&);
template uint8_t BinaryScalar<uint8_t>(const FbxReader&, const StoredValue&);
template int16_t BinaryScalar<int16_t>(const FbxReader&, const StoredValue&);
template uint16_t BinaryScalar<uint16_t>(const FbxReader&, const StoredValue&);
template int32_t BinaryScalar<int32_t>(const FbxReader&, const StoredValue&);
template uint32_t BinaryScalar<uint32_t>(const FbxReader&, const StoredValue&);
template int64_t BinaryScalar<int64_t>(const FbxReader&, const StoredValue&);
template uint64_t BinaryScalar<uint64_t>(const FbxReader&, const StoredValue&);
template float BinaryScalar<float>(const FbxReader&, const StoredValue&);
template double BinaryScalar<double>(const FbxReader&, const StoredValue&);

// Appends `count` values to `out` and leaves `walkAt` after the last one, so a later call with the
// same variable carries on from there. The caller must not ask for more values than the list still
// holds.
template <class T>
void BinaryListedScalars(const FbxReader& reader, const StoredValue& first, uint32_t& walkAt,
                         uint32_t count, std::vector<T>& out) {
  out.reserve(out.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    out.push_back(BinaryScalar<T>(reader, BinaryListedValue(reader, first, walkAt)));
  }
}

template void BinaryListedScalars<int32_t>(const FbxReader&, const StoredValue&, uint32_t&,
                                           uint32_t, std::vector<int32_t>&);
template void BinaryListedScalars<double>(const FbxReader&, const StoredValue&, uint32_t&, uint32_t,
                                          std::vector<double>&);

// An 'L' property already holds time units and is returned unchanged. Reals are seconds and get
// scaled; other codes end up as 0.
int64_t BinaryTime(const FbxReader& reader, const StoredValue& value) {
  if (value.code == 'L') return BinaryScalar<int64_t>(reader, value);
  const double seconds = FlushTinyDouble(BinaryReal(reader, value));
  double units = seconds * static_cast<double>(kTimeUnitsPerSecond);
  // A small push away from zero before the cast truncates, to absorb rounding error in the
  // product: 41.999 becomes 42.004 and gives 42. It is not rounding to nearest, as 41.9 still
  // gives 41.
  units += units < 0 ? -0.005 : 0.005;
  return SaturatingCast<int64_t>(units);
}

// Decodes one array property into elements of T, whose size must match `code`. A different code or
// a zero count returns an empty vector without a message; damaged data also returns an empty
// vector but sets `problem`.
template <class T>
std::vector<T> BinaryArray(const FbxReader& reader, const StoredValue& value, char code,
                           Inflater& inflater, std::string& problem) {
  if (value.code != code || value.length < 12) return {};
  const Layout layout = LayoutOf(reader);
  const uint64_t count = layout.Load(value.offset, 4);
  const uint8_t encoding = layout.bytes[value.offset + 4];  // first byte in either byte order
  const uint64_t stored = std::min<uint64_t>(layout.Load(value.offset + 8, 4), value.length - 12);
  // Cannot overflow: the count is below 2^32 and an element has at most 8 bytes.
  const uint64_t byteSize = count * sizeof(T);
  if (count == 0) return {};
  // Spelled only for a problem: an array read costs no allocation beside its elements.
  const auto declares = [count] { return "declares " + std::to_string(count) + " values"; };
  if (byteSize > UINT32_MAX) {
    problem = declares() + ", more than an array can hold";
    return {};
  }
  const std::span<const uint8_t> data = layout.bytes.subspan(value.offset + 12, stored);

  std::vector<T> elements;
  if (encoding == 0) {
    // Uncompressed data must match the declared size exactly, neither shorter nor longer.
    if (stored != byteSize) {
      problem = declares() + " but holds " + std::to_string(stored / sizeof(T));
      return {};
    }
    elements.reserve(count);
    // The order of the three steps matters: reserve provides the address without touching the
    // memory, and resize is the first to write to it, so the hint has to come in between.
    PreferLargePages(elements.data(), byteSize);
    elements.resize(count);
    std::memcpy(elements.data(), data.data(), byteSize);
  } else if (encoding == 1) {
    // Tested before anything is allocated, so a few bytes cannot demand gigabytes. For 100
    // compressed bytes the limit is 103264, or 12908 doubles.
    if (byteSize > stored * kMaxInflateRatio + kInflateSlack) {
      problem =
          declares() + ", more than its " + std::to_string(stored) + " compressed bytes can hold";
      return {};
    }
    elements.reserve(count);
    PreferLargePages(elements.data(), byteSize);
    elements.resize(count);
    // Inflates straight into the elements, without a buffer in between; the bytes are still in
    // file order afterwards.
    auto* out = reinterpret_cast<uint8_t*>(elements.data());
    if (!inflater.Inflate(data, {out, byteSize})) {
      problem = declares() + ", but its compressed data does not inflate to exactly that many";
      return {};
    }
  } else {
    problem = "unknown encoding " + std::to_string(encoding);
    return {};
  }
  // Both encodings leave the elements as the file stores them, so big-endian ones are reversed one
  // by one: 00 00 00 07 becomes 07 00 00 00. Single bytes have no order to change.
  if constexpr (sizeof(T) > 1) {
    if (reader.bigEndian) {
      auto* raw = reinterpret_cast<uint8_t*>(elements.data());
      for (size_t i = 0; i < count; ++i)
        std::reverse(raw + i * sizeof(T), raw + (i + 1) * sizeof(T));
    }
  }
  return elements;
}

namespace {

// Bytes per decoded element, for array codes only. The default covers 'l' and 'd'.
uint64_t ElementSize(char code) {
  switch (code) {
    case 'b':
    case 'c':
      return 1;
    case 'h':
      return 2;
    case 'i':
    case 'f':
      return 4;
    default:
      return 8;
  }
}

// Calls `visit(record, value, bytes)` for every array of the records from `at` on, and of their
// nested blocks: the record's name, the value as a read of the record stores it, and the bytes its
// elements declare.
template <class Visit>
void WalkDeclaredArrays(const Layout& layout, uint64_t at, uint64_t limit, int depth,
                        Visit& visit) {
  // Scans the raw bytes without building blocks. It reports no errors: malformed data ends the
  // walk at that level, and what was visited before still counts. A null record ends it too, as
  // its zero end is not beyond its start.
  RecordHeader header;
  // Every step moves past a record that ends beyond where it starts, so the walk is linear.
  while (LoadRecordHeader(layout, at, limit, header) && header.end > at && header.end <= limit) {
    const uint64_t listAt = header.nameAt + header.nameLength;
    if (!Fits(listAt, header.propertyLength, header.end)) return;
    const std::string_view name(reinterpret_cast<const char*>(layout.bytes.data()) + header.nameAt,
                                header.nameLength);
    uint64_t p = 0;
    for (uint64_t i = 0; i < header.propertyCount && p < header.propertyLength; ++i) {
      const char code = static_cast<char>(layout.bytes[listAt + p]);
      const uint64_t room = header.propertyLength - p - 1;
      uint64_t size = 0;
      if (!PayloadSize(layout, code, listAt + p + 1, room, size) || size > room) return;
      if (IsArrayCode(code)) {
        StoredValue value;
        value.offset = listAt + p + 1;
        value.length = static_cast<uint32_t>(std::min<uint64_t>(room, UINT32_MAX));
        value.code = code;
        visit(name, value, layout.Load(value.offset, 4) * ElementSize(code));
      }
      p += 1 + size;
    }
    // The depth limit bounds the recursion; arrays nested deeper are not visited. A record without
    // a nested block needs no test, because no header fits in the empty range.
    if (depth < kMaxBlockDepth) {
      WalkDeclaredArrays(layout, listAt + header.propertyLength, header.end, depth + 1, visit);
    }
    at = header.end;
  }
}

}  // namespace

// Lists the arrays of a block already read, followed record by record by those in nested blocks,
// which are scanned from the bytes. `depth` is the level of the block itself.
std::vector<DeclaredArray> ArraysBelow(const FbxReader& reader, const RecordBlock& block,
                                       int depth) {
  const Layout layout = LayoutOf(reader);
  std::vector<DeclaredArray> arrays;
  auto add = [&arrays](std::string_view record, const StoredValue& value, uint64_t bytes) {
    if (value.length >= 12) arrays.push_back({value, record, bytes});
  };
  for (const RecordEntry& record : block.records) {
    // A listed record has only its first value in the vector, so counting on from firstValue would
    // run into the next record's values. Its nested block is still searched below.
    for (uint32_t i = 0; i < record.valueCount && !record.listed; ++i) {
      const StoredValue& value = block.values[record.firstValue + i];
      if (IsArrayCode(value.code)) {
        add(record.name, value, layout.Load(value.offset, 4) * ElementSize(value.code));
      }
    }
    if (record.nestedOffset != kNoNestedBlock && depth < kMaxBlockDepth) {
      WalkDeclaredArrays(layout, record.nestedOffset, record.end, depth + 1, add);
    }
  }
  return arrays;
}

// Adds up what the arrays of all sections would take once decoded, going by their declared counts
// and inflating nothing. Needs the section list to be in place.
uint64_t DeclaredArrayBytes(const FbxReader& reader) {
  const Layout layout = LayoutOf(reader);
  uint64_t total = 0;
  auto add = [&total](std::string_view, const StoredValue&, uint64_t bytes) {
    // Stays at the largest value instead of wrapping, so absurd declarations cannot add up to a
    // small total.
    total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
  };
  for (const FbxSection& section : reader.sections) {
    // The limit is the end of the file, since a section stores no end of its own here; the walk
    // stops at the null record closing its top level.
    WalkDeclaredArrays(layout, section.offset, layout.bytes.size(), 0, add);
  }
  return total;
}

// The element types that can be asked for from other source files; each pairs with array codes of
// the same width.
template std::vector<uint8_t> BinaryArray<uint8_t>(const FbxReader&, const StoredValue&, char,
                                                   Inflater&, std::string&);
template std::vector<int16_t> BinaryArray<int16_t>(const FbxReader&, const StoredValue&, char,
                                                   Inflater&, std::string&);
template std::vector<int32_t> BinaryArray<int32_t>(const FbxReader&, const StoredValue&, char,
                                                   Inflater&, std::string&);
template std::vector<int64_t> BinaryArray<int64_t>(const FbxReader&, const StoredValue&, char,
                                                   Inflater&, std::string&);
template std::vector<float> BinaryArray<float>(const FbxReader&, const StoredValue&, char,
                                               Inflater&, std::string&);
template std::vector<double> BinaryArray<double>(const FbxReader&, const StoredValue&, char,
                                                 Inflater&, std::string&);

}  // namespace fbxbake::detail
