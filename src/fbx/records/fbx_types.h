// The plain values that the record reader reports and the scene carries on: the file's container
// and version, FBX time, and the reader's refusals and warnings. Only data lives here, so that the
// scene's data can name them without seeing the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/diagnostics.h"

namespace fbxbake::detail {

// Files of versions 3000 to 5999 use the legacy object layer: models at the top level with
// their meshes inside, parents that list their children, animation held by the takes. Files of
// versions 6000 to 6999 use the version-6 object layer: objects named by their full names, number
// lists written one value per number, animation held by the takes. From 7000 on, the version-7
// layer. Older files are refused by the scene reader.
inline constexpr uint32_t kOldestVersion = 3000;
inline constexpr uint32_t kFirstVersion6 = 6000;
inline constexpr uint32_t kFirstVersion7 = 7000;

enum class FbxContainer : uint8_t { Binary, Ascii };

// FBX time: a signed count of these units, 46186158000 to the second.
inline constexpr int64_t kTimeUnitsPerSecond = 46186158000;

// Why the reader refused a file. The values are the reader's status codes.
enum class FbxStatus : uint8_t {
  Ok = 0,
  Unreadable = 1,          // cannot be opened or read, or is enciphered
  NotFbx = 2,              // starts with neither container's header
  UnsupportedVersion = 6,  // refused by a version gate, or gives no version
  Corrupted = 7,           // a block cannot be read
  OutOfMemory = 100,       // the file or its arrays do not fit in the memory a run may use
};

// A refusal by the reader: the status and the reason a user is shown (RefusalText: it never
// names the file, which the front end names before it).
struct FbxError {
  FbxStatus status = FbxStatus::Ok;
  std::string message;
};

// The reader's refusal for `refusal`, with its one wording and the status that agrees with it.
FbxError Refused(Refusal refusal, std::string_view detail = {});

// A value that the file contradicts itself about, which the reader replaced by its empty fallback
// (an array whose declared count disagrees with what it holds): the record that holds it, the
// object it belongs to ("Geometry::Body", or the top-level record outside "Objects") and what is
// wrong, in words for the user.
struct FbxWarning {
  std::string record;
  std::string object;
  std::string problem;
  WarningCode code = WarningCode::Record;
  friend bool operator==(const FbxWarning&, const FbxWarning&) = default;
};

// No bound on the memory a file may take beyond what the system gives.
inline constexpr uint64_t kNoMemoryLimit = UINT64_MAX;

}  // namespace fbxbake::detail
