// Private to the content readers of geometry.h: walking the records of an entered block.
#pragma once

#include <string_view>
#include <utility>

#include "fbx/records.h"

namespace fbxbake {

enum class BlockEntry { Entered, NoBlock, Failed };

// Enters the current record's nested block. A record without a block is no error; a block that
// cannot be read leaves its status (7, corrupted) in `error`.
inline BlockEntry EnterRecordBlock(FbxReader& reader, FbxError& error) {
  FbxError attempt;
  if (EnterBlock(reader, attempt)) return BlockEntry::Entered;
  if (attempt.status == 0) return BlockEntry::NoBlock;
  error = std::move(attempt);
  return BlockEntry::Failed;
}

// Calls `read(i)` inside the block of every record named `name` (record i of its group, in file
// order) that has one. Records are positioned by number, so the walk does not depend on where the
// group's cursor stood. False as soon as a block is corrupted or `read` returns false.
template <class Read>
bool ForEachBlock(FbxReader& reader, std::string_view name, FbxError& error, Read read) {
  const int count = RecordCount(reader, name);
  for (int i = 0; i < count; ++i) {
    if (!FindRecordAt(reader, name, i)) break;
    const BlockEntry entered = EnterRecordBlock(reader, error);
    if (entered == BlockEntry::Failed) return false;
    if (entered == BlockEntry::NoBlock) continue;
    const bool ok = read(i);
    LeaveBlock(reader);
    if (!ok) return false;
  }
  return true;
}

}  // namespace fbxbake
