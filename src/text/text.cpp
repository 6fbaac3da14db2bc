// Escaping text from outside for a console or a log.
#include "text/text.h"

#include <cstddef>

namespace fbxbake::detail {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when none starts there.
// The second byte's range is what rules out overlong forms (after E0 and F0), surrogates (after
// ED) and code points above U+10FFFF (after F4).
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

void AppendEscape(std::string& out, std::string_view introducer, unsigned char value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  (out += introducer) += kDigits[value >> 4];
  out += kDigits[value & 0xF];
}

}  // namespace

std::string EscapedText(std::string_view text, Quoting quoting) {
  const bool quoted = quoting == Quoting::Double;
  std::string shown;
  shown.reserve(text.size() + 2);
  if (quoted) shown += '"';
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = Utf8SequenceLength(text.substr(at));
    if (length == 0 || lead < 0x20 || lead == 0x7F) {
      // A byte that cannot be shown as it is: the next one starts afresh, so a sequence cut
      // short loses only its own bytes, never the character after it.
      AppendEscape(shown, "\\x", lead);
      ++at;
      continue;
    }
    // U+0080 to U+009F are C2 80 to C2 9F: U+009B reads as "ESC [" to a terminal that takes C1.
    if (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      AppendEscape(shown, "\\u00", static_cast<unsigned char>(text[at + 1]));
    } else {
      if (quoted && (lead == '"' || lead == '\\')) shown += '\\';
      shown += text.substr(at, length);
    }
    at += length;
  }
  if (quoted) shown += '"';
  return shown;
}

std::string ErrorLine(std::string_view program, std::string_view path, std::string_view reason) {
  return std::string(program) + ": " + EscapedText(path) + ": error: " + EscapedText(reason);
}

}  // namespace fbxbake::detail
