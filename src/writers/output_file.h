// Private to the writers: the file system calls of the output stream (TextFile), for this
// platform. Paths are as native_path.h describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fbxbake {

// An open output file: a descriptor on Linux, a handle on Windows; kNoOutputFile when closed.
using OutputFile = std::intptr_t;
inline constexpr OutputFile kNoOutputFile = -1;

enum class Created { Yes, NameTaken, Failed };

// Creates the file `path` for writing, only if nothing of that name exists; permissions and
// attributes as for any new file.
Created CreateNewFile(const std::string& path, OutputFile& file);

// Writes all of `data`; false on any error.
bool WriteToFile(OutputFile file, const char* data, std::size_t size);

// Flushes the file's content to the disk, so that late write errors surface here, and closes it.
bool FlushAndClose(OutputFile file);

// Closes the file, dropping any error.
void CloseQuietly(OutputFile file);

// Renames `from` over `to` in one step: `to` is either the old file or the new one, never
// missing or partly written. False when it cannot be done; both files are then as they were.
bool RenameOver(const std::string& from, const std::string& to);

// Removes the file, dropping any error.
void RemoveFile(const std::string& path);

// A number that differs between processes running at once, to seed temporary names.
std::uint64_t ProcessTag();

}  // namespace fbxbake
