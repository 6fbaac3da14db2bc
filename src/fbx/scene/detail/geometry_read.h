// Private to the content readers of geometry.h: walking the records of an entered block.
#pragma once

#include <string_view>
#include <utility>

#include "fbx/records/records.h"

namespace fbxbake::detail {

// Calls `read(i)` inside the block of every record named `name` (record i of its group, in file
// order) that has one. Records are positioned by number, so the walk does not depend on where the
// group's cursor stood. False as soon as a block is corrupted or `read` returns false.
template <class Read>
bool ForEachBlock(FbxReader& reader, std::string_view name, FbxError& error, Read read) {
  const int count = RecordCount(reader, name);
  for (int i = 0; i < count; ++i) {
    if (!FindRecordAt(reader, name, i)) break;
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    if (!read(i)) return false;
  }
  return true;
}

}  // namespace fbxbake::detail
