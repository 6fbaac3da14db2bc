// Private to the writers: the hidden names beside an output under which its new content waits and
// its old content is kept while a set is put in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fbxbake::detail {

// A hidden name beside `target` (in its folder, so that renames stay within one file system)
// that `tag` makes different from any other: "<folder>/.<name>.<16 hex digits>.tmp".
std::string HiddenNameBeside(std::string_view target, std::uint64_t tag);

// The `attempt`th tag for names that `owner` makes: different between owners, processes and
// attempts.
std::uint64_t HiddenNameTag(const void* owner, std::uint64_t attempt);

}  // namespace fbxbake::detail
