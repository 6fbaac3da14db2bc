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

// Creates a file without a name in the folder `folder` ("" for the working folder), on systems
// that offer one (Linux, O_TMPFILE): a run killed while writing it leaves nothing behind. False
// when it cannot; CreateNewFile is then the way.
bool CreateUnnamedFile(const std::string& folder, OutputFile& file);

// Gives the unnamed file `file` the name `path`, which must not exist yet.
bool NameUnnamedFile(OutputFile file, const std::string& path);

// The bytes free for an unprivileged writer on the file system of the folder `folder`; false
// when the system does not say.
bool FreeBytesIn(const std::string& folder, std::uint64_t& bytes);

// Writes all of `data`; false on any error.
bool WriteToFile(OutputFile file, const char* data, std::size_t size);

// Flushes the file's content to the disk, so that late write errors surface here.
bool FlushToDisk(OutputFile file);

// Closes the file; false when the system reports a late write error.
bool CloseFile(OutputFile file);

// Closes the file, dropping any error.
void CloseQuietly(OutputFile file);

// Renames `from` over `to` in one step: `to` is either the old file or the new one, never
// missing or partly written. False when it cannot be done; both files are then as they were.
bool RenameOver(const std::string& from, const std::string& to);

// Removes the file, dropping any error.
void RemoveFile(const std::string& path);

// Takes the lock on the folder `folder` ("" for the working folder) that runs hold while they put
// their outputs in place, waiting while another run holds it: on Linux an exclusive flock on the
// folder itself, on Windows a named mutex named after the folder's volume and file number, so
// that every spelling of the folder (relative, absolute, another case, a short name) meets the
// same lock. Neither leaves anything in the folder, and a run that ends releases it, however it
// ends. kNoOutputFile when the system gives no lock there (a network file system that does not
// lock folders, a folder that cannot be read): the caller goes on without one.
OutputFile LockFolder(const std::string& folder);

// Releases a lock that LockFolder took.
void UnlockFolder(OutputFile lock);

// A number that differs between processes running at once, to seed temporary names.
std::uint64_t ProcessTag();

}  // namespace fbxbake
