// Private to os/: the plain write through the C library's stream, which both systems use for
// anything that is not a Windows console.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace fbxbake::detail {

// Writes `text` through `stream` and flushes it; on failure its reason, from errno, in `problem`
// when given.
bool WriteThroughStream(std::FILE* stream, std::string_view text, std::string* problem);

}  // namespace fbxbake::detail
