// Private to os/: paths as std::filesystem takes them, from and to the program's UTF-8 texts.
#pragma once

#include <filesystem>
#include <string>

namespace fbxbake::detail {

// `path` (the program's bytes: UTF-8 on Windows) as a std::filesystem path. On Windows a path that
// is not valid UTF-8 gives an empty path, so that no other file is touched than the one named.
std::filesystem::path FileSystemPath(const std::string& path);

// The path's text as the program holds it, with the system's separator between folders.
std::string TextOfPath(const std::filesystem::path& path);

}  // namespace fbxbake::detail
