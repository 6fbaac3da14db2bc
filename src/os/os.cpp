// What both systems share: path texts, the program's version and the stream writes.
#include "os/os.h"

#include <cerrno>
#include <system_error>

#include "os/detail/write_through.h"

namespace fbxbake {

std::string FolderOf(std::string_view path) {
  const size_t last = path.find_last_of(kPathSeparators);
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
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
