// Private to os/: what the two systems' folder walks share.
#pragma once

#include <string_view>

#include "os/os.h"

namespace fbxbake::detail {

// Whether a file name (UTF-8 on Windows) ends in ".fbx", in any case.
bool EndsInFbx(std::string_view name);

// The walk's files and skipped paths in the order of their bytes.
void SortWalk(FolderWalk& walk);

}  // namespace fbxbake::detail
