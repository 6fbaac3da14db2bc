// Private to the FBX reader: the ASCII container.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fbx/records/detail/reader_state.h"

namespace fbxbake::detail {

// Recognises the first line ("; FBX 7.4.0 project file" and its variants, read with at most 63
// bytes) and gives the file version it names. False when the bytes are not an ASCII FBX file.
bool RecogniseAsciiFbx(std::span<const uint8_t> bytes, uint32_t& version);

// After recognition: reads the header extension (replacing reader.version by "FBXVersion" when the
// first top-level record is "FBXHeaderExtension" with a block) and sets the single main section.
// Fills reader.header. The version gate is the caller's.
bool OpenAsciiContainer(FbxReader& reader, FbxError& error);

// Reads the record block that starts at `offset` (0 for the main section, the byte after "{" for a
// nested block) into `block`, grouped. Reading an ASCII block never fails; it returns false when
// the text ends inside a block still open (the file was cut off), which the caller may refuse. Lines of any length
// are read whole; text before the block's closing brace on its line is kept (so one-line blocks
// read); every opening brace on a line marks the block right after it, and a record keeps its
// first; '@' and bytes above 0x7F are ordinary characters; a brace or the end of the text ends a
// token as a value. Nested blocks are only located here, by brace counting.
bool ReadAsciiBlock(std::span<const uint8_t> bytes, uint64_t offset, RecordBlock& block);

// Conversions of one stored ASCII value of `block`, by the type read: std::string (the text),
// std::vector<uint8_t> (base64 bytes), char (the first character), the integer types, float and
// double (decimal text in the manner of the C library, see text_numbers.h). Time reads depend on
// the file `version`. Arrays read the nested block of `record` from `bytes`.
template <class T>
T AsciiScalar(const RecordBlock& block, const StoredValue& value);

// The value of a listed record (see RecordEntry) whose token starts at or after `walkAt` in the
// text that `span` covers; advances `walkAt` past it.
StoredValue AsciiListedValue(const RecordBlock& block, const StoredValue& span, uint32_t& walkAt);

// The next `count` values of the same listed record, converted as AsciiScalar<T> converts each,
// appended to `out` (T is int32_t or double). `walkAt` ends past the last one.
template <class T>
void AsciiListedScalars(const RecordBlock& block, const StoredValue& span, uint32_t& walkAt,
                        uint32_t count, std::vector<T>& out);
int64_t AsciiTime(const RecordBlock& block, const StoredValue& value, uint32_t version);

// Array reads; element type by template argument: uint8_t (booleans: strtoul != 0, flagged by
// `booleans`), int16_t, int32_t, int64_t, float, double. The record's nested block is read anew
// and each element converted as it is cut; a count larger than the rest of the file could hold
// is refused before anything is allocated. Empty when anything is off; when the array's count
// disagrees with the values it holds, `problem` says how, in words for the user.
template <class T>
std::vector<T> AsciiArray(std::span<const uint8_t> bytes, const RecordBlock& block,
                          const RecordEntry& record, const StoredValue& value, bool booleans,
                          std::string& problem);

}  // namespace fbxbake::detail
