// Private to the FBX reader: names compared ignoring ASCII case. Only 'A' to 'Z' fold, whatever
// the locale: bytes above 0x7F are never letters here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace fbxbake {

inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// Orders names by their lower-cased bytes as unsigned values; a prefix sorts first.
inline int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<uint8_t>(LowerAscii(a[i]));
    const auto y = static_cast<uint8_t>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace fbxbake
