// Private to the FBX reader: the binary container.
//
// A binary file is a 27-byte header, an optional "FBXHeaderExtension" record, the main section's
// records and footer, and rarely further sections, each with its own footer. Records are read
// from the bytes in place: a block keeps every record's name and the file offset of every
// property's payload, and values are converted only when read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fbx/records/detail/reader_state.h"

namespace fbxbake::detail {

// True when the bytes start with one of the two binary magic texts followed by a zero byte and
// the file holds the whole 27-byte header.
bool IsBinaryFbx(std::span<const uint8_t> bytes);

// After IsBinaryFbx: takes the byte order and version from the header, reads the header
// extension (filling reader.header, and replacing reader.version by "FBXVersion") and sets the
// main section's start. Fails with status Corrupted when the header extension's block cannot be
// read and with Unreadable when its "EncryptionType" is neither 0 nor 1. The version gate is the
// caller's.
bool OpenBinaryContainer(FbxReader& reader, FbxError& error);

// After the version gate: refuses enciphered files (Unreadable) and completes the section table
// from the footers at the end of the file (of a file read in part, only the main section).
bool FindBinarySections(FbxReader& reader, FbxError& error);

// Reads the record block whose first record starts at `offset` into `block` (grouped, cursors at
// 0). Every record, and the block's null record, must end at or before `limit`. On success `end`
// is the offset just after the null record. False when the block cannot be read. With `cut` (the
// top level of a file read in part) the block ends before the first record that reaches past
// `limit`, as if its null record stood there.
bool ReadBinaryBlock(const FbxReader& reader, uint64_t offset, uint64_t limit, RecordBlock& block,
                     uint64_t& end, bool cut = false);

// The value of a listed record (see RecordEntry) that starts `walkAt` bytes after the type code
// of its first value `first`; advances `walkAt` to the next one. The record must have been read
// by ReadBinaryBlock and `walkAt` must lie on one of its values.
StoredValue BinaryListedValue(const FbxReader& reader, const StoredValue& first, uint32_t& walkAt);

// The next `count` values of the same listed record, converted as BinaryScalar<T> converts each,
// appended to `out` (T is int32_t or double). `walkAt` ends past the last one.
template <class T>
void BinaryListedScalars(const FbxReader& reader, const StoredValue& first, uint32_t& walkAt,
                         uint32_t count, std::vector<T>& out);

// With a section's top-level block open as the only block and `end` just after its null record:
// checks the footer code against "FileId" (or "Source") and "CreationTime". A section without
// either must, when it is the last of the file, end the file.
bool CheckFooterCode(FbxReader& reader, uint64_t end, bool lastSection);

// Conversions of one stored binary value, by the type read: std::string (an 'S' text;
// "Name\0\1Class" reads as "Class::Name"), std::vector<uint8_t> (the bytes of an 'R' or 'S' value),
// char (a 'C' value), the integer types (integer codes extend or truncate, 'F' and 'D' truncate
// toward zero saturating, NaN gives 0), float and double ('F' and 'D' values, tiny ones flushed to
// 0). Any other code gives the empty value. Time reads take 'L' as time units and 'F' and 'D' as
// seconds.
template <class T>
T BinaryScalar(const FbxReader& reader, const StoredValue& value);
int64_t BinaryTime(const FbxReader& reader, const StoredValue& value);

// Array reads: T's code ('b' booleans and 'c' bytes both as uint8_t, so the code is given) must
// match; plain or zlib elements, byte-swapped in big-endian files. Empty when anything is off;
// when the array itself is at fault (its count disagrees with what it holds, its compressed data
// is damaged, its encoding unknown) `problem` says what, in words for the user.
// `inflater` is the calling thread's.
template <class T>
std::vector<T> BinaryArray(const FbxReader& reader, const StoredValue& value, char code,
                           Inflater& inflater, std::string& problem);

// An array value as a read of its record finds it, the record's name and the bytes its elements
// declare.
struct DeclaredArray {
  StoredValue value;
  std::string_view record;  // into the file's bytes
  uint64_t bytes = 0;
};

// The array values of the records of `block` (at `depth` below the section's top-level block) and
// of every block nested below them to the nesting limit, from the record headers alone: nothing
// is inflated. A nested block that cannot be read ends the walk of that block there.
std::vector<DeclaredArray> ArraysBelow(const FbxReader& reader, const RecordBlock& block,
                                       int depth);

// The bytes that every array of the file would take once read (count times element size, nested
// blocks included), from the record headers alone: nothing is inflated or allocated. Records that
// cannot be read end the count there; reading them refuses the file later.
uint64_t DeclaredArrayBytes(const FbxReader& reader);

}  // namespace fbxbake::detail
