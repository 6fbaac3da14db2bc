// One walk over everything an FBX reader can be asked, shared by the fuzz targets (and usable by
// any test that wants to touch every record of a file).
#pragma once

#include <cstdint>

#include "fbx/records/records.h"

namespace fbxbake::detail {

// With `reader` open and no section open: opens the main section and every further section (and
// the main section once more, to exercise its reuse), enters every block recursively and reads
// every value with every kind of read, by index and by name. Returns a digest of what was read,
// so that no read can be optimised away.
uint64_t WalkAllRecords(FbxReader& reader);

}  // namespace fbxbake::detail
