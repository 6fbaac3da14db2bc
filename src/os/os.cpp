// What both systems share: path texts, what a folder walk keeps, the program's version and the
// stream writes.
#include "os/os.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/detail/file_system_path.h"
#include "os/detail/paths.h"
#include "os/detail/write_through.h"

namespace fbxbake {

std::string FolderOf(std::string_view path) {
  const size_t last = path.find_last_of(kPathSeparators);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

bool detail::EndsInFbx(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return tail == ".fbx";
}

void detail::SortWalk(FolderWalk& walk) {
  // Bytes, not the locale's collation: the same order on every machine.
  std::sort(walk.files.begin(), walk.files.end());
  std::sort(walk.skipped.begin(), walk.skipped.end(),
            [](const SkippedPath& a, const SkippedPath& b) { return a.path < b.path; });
}

bool IsFolder(const std::string& path) {
  const std::filesystem::path folder = detail::FileSystemPath(path);
  std::error_code error;
  return !folder.empty() && std::filesystem::is_directory(folder, error);
}

std::string_view ProgramVersion() { return FBXBAKE_VERSION; }

bool WriteConsoleLine(std::FILE* stream, std::string_view text, std::string* problem) {
  std::string line(text);
  line += '\n';
  return WriteConsoleText(stream, line, problem);
}

bool detail::WriteThroughStream(std::FILE* stream, std::string_view text, std::string* problem) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  if (std::fflush(stream) == 0 && written) return true;
  if (problem != nullptr) {
    *problem = errno != 0 ? std::generic_category().message(errno) : "the write failed";
  }
  std::clearerr(stream);
  return false;
}

}  // namespace fbxbake
