// Private to os/: what the two systems' path code shares, the folder walks' choice and order of
// names and the memo of how folders compare names.
#pragma once

#include <string_view>

#include "os/os.h"

namespace fbxbake::detail {

// Whether a file name (UTF-8 on Windows) ends in ".fbx", in any case.
bool EndsInFbx(std::string_view name);

// The walk's files and skipped paths in the order of their bytes.
void SortWalk(FolderWalk& walk);

// Whether the folder `folder` folds case, as `ask` finds it, asked once per folder when there is
// a memo.
template <class Ask>
bool FoldsCaseOnce(PlaceMemo* memo, const FileIdentity& folder, Ask ask) {
  if (memo == nullptr) return ask();
  if (const auto known = memo->foldsCase.find(folder); known != memo->foldsCase.end()) {
    return known->second;
  }
  const bool folds = ask();
  memo->foldsCase.emplace(folder, folds);
  return folds;
}

}  // namespace fbxbake::detail
