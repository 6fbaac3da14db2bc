// What both systems share: path texts, the program's version and the stream writes.
#include "os/os.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/detail/file_system_path.h"
#include "os/detail/write_through.h"

namespace fbxbake {

std::string FolderOf(std::string_view path) {
  const size_t last = path.find_last_of(kPathSeparators);
  // The cut falls one past the last separator, so the separator stays: "out/walk.fbx" has it at 3
  // and gives the first four characters, "out/".
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

namespace {

namespace fs = std::filesystem;

bool EndsInFbx(const fs::path& name) {
  const std::string text = detail::TextOfPath(name);
  // Without this test, size() - 4 would wrap around for a shorter name and substr would throw.
  if (text.size() < 4) return false;
  std::string tail = text.substr(text.size() - 4);
  // Only A to Z are folded, whatever the locale, so the bytes of other UTF-8 characters pass
  // through unchanged.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return tail == ".fbx";
}

}  // namespace

bool MakeFolders(const std::string& path, std::string& problem) {
  const fs::path folder = detail::FileSystemPath(path);
  if (folder.empty()) {
    problem = "the name is not a valid path";
    return false;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  // A folder that was there already is no error, so success is judged by what stands at the path
  // now, not by whether anything was created.
  if (!error && fs::is_directory(folder, error)) return true;
  problem = error ? error.message() : "it is not a folder";
  return false;
}

bool IsFolder(const std::string& path) {
  const fs::path folder = detail::FileSystemPath(path);
  std::error_code error;
  return !folder.empty() && fs::is_directory(folder, error);
}

bool FindFbxFiles(const std::string& folder, std::vector<std::string>& files,
                  std::string& problem) {
  const fs::path root = detail::FileSystemPath(folder);
  std::error_code error;
  fs::recursive_directory_iterator walk(root, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    // Kept apart from `error`, which ends the walk: a file whose kind cannot be read is only
    // skipped.
    std::error_code kindError;
    if (!EndsInFbx(walk->path().filename()) || !walk->is_regular_file(kindError)) continue;
    files.push_back(detail::TextOfPath(walk->path().lexically_relative(root)));
  }
  // Bytes, not the locale's collation: the same order on every machine.
  std::sort(files.begin(), files.end());
  if (!error) return true;
  problem = error.message();
  return false;
}

std::string_view ProgramVersion() { return FBXBAKE_VERSION; }

bool WriteConsoleLine(std::FILE* stream, std::string_view text, std::string* problem) {
  std::string line(text);
  // Joined first, so that text and line feed go out in one write with one flush.
  line += '\n';
  return WriteConsoleText(stream, line, problem);
}

bool detail::WriteThroughStream(std::FILE* stream, std::string_view text, std::string* problem) {
  // Cleared so that a leftover error from an earlier call is not reported as the reason.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The flush runs even after a short write, and it is where errors of buffered text show up.
  if (std::fflush(stream) == 0 && written) return true;
  if (problem != nullptr) {
    *problem = errno != 0 ? std::generic_category().message(errno) : "the write failed";
  }
  std::clearerr(stream);
  return false;
}

}  // namespace fbxbake
