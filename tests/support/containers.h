// The one parameter of every suite that runs once per container, and the printers that let test
// names and failure messages show the reader's enumerations as words.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fbx/records/records.h"
#include "support/printers.h"

namespace fbxbake::detail {

inline void PrintTo(FbxContainer container, std::ostream* out) {
  *out << (container == FbxContainer::Binary ? "binary" : "ASCII");
}

inline void PrintTo(const FbxWarning& warning, std::ostream* out) {
  *out << "{" << warning.record << ", " << warning.object << ", " << warning.problem << ", "
       << InfoOf(warning.code).name << "}";
}

inline void PrintTo(FbxStatus status, std::ostream* out) {
  switch (status) {
    case FbxStatus::Ok:
      *out << "Ok";
      return;
    case FbxStatus::Unreadable:
      *out << "Unreadable";
      return;
    case FbxStatus::UnsupportedVersion:
      *out << "UnsupportedVersion";
      return;
    case FbxStatus::Corrupted:
      *out << "Corrupted";
      return;
    case FbxStatus::NotFbx:
      *out << "NotFbx";
      return;
    case FbxStatus::OutOfMemory:
      *out << "OutOfMemory";
      return;
  }
  *out << "FbxStatus " << static_cast<int>(status);
}

inline void PrintTo(BlockEntry entry, std::ostream* out) {
  switch (entry) {
    case BlockEntry::Entered:
      *out << "Entered";
      return;
    case BlockEntry::NoBlock:
      *out << "NoBlock";
      return;
    case BlockEntry::Failed:
      *out << "Failed";
      return;
  }
  *out << "BlockEntry " << static_cast<int>(entry);
}

}  // namespace fbxbake::detail

namespace fbxbake::detail::testing {

// A suite run once per container:
//   class ReadsTest : public ContainerTest {};
//   INSTANTIATE_TEST_SUITE_P(Containers, ReadsTest, kBothContainers, ContainerName);
class ContainerTest : public ::testing::TestWithParam<FbxContainer> {
 protected:
  bool Ascii() const { return GetParam() == FbxContainer::Ascii; }
};

inline const auto kBothContainers = ::testing::Values(FbxContainer::Binary, FbxContainer::Ascii);

inline std::string ContainerName(const ::testing::TestParamInfo<FbxContainer>& info) {
  return info.param == FbxContainer::Binary ? "Binary" : "Ascii";
}

}  // namespace fbxbake::detail::testing
