// A fresh folder for tests that write files, removed with its content when the test ends, and the
// small file helpers such tests share.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fbxbake::detail::testing {

// A std::filesystem path from a path as the program holds it (UTF-8 on Windows, bytes on Linux),
// and back. std::filesystem's own narrow conversions on Windows use another code page.
inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "fbxbake") {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    std::random_device seed;
    std::mt19937_64 random(seed());
    // A name nobody else has taken: creating it fails when it exists.
    for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
      const std::filesystem::path candidate = temp / (prefix + "." + std::to_string(random()));
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

  // False when the folder could not be made.
  bool Made() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }
  // The path of `name` (UTF-8) in the folder, as the program takes paths.
  std::string PathOf(const std::string& name) const { return Utf8Of(path_ / PathFromUtf8(name)); }

  // The names of everything in the folder.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.insert(Utf8Of(entry.path().filename()));
    }
    return names;
  }

 private:
  std::filesystem::path path_;
};

// The whole content of a file; nullopt when it cannot be opened.
inline std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fbxbake::detail::testing
