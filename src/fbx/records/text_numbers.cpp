#include "fbx/records/detail/text_numbers.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace fbxbake::detail {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t SkipCSpace(std::string_view text, size_t i) {
  while (i < text.size() && IsCSpace(text[i])) ++i;
  return i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The sign and digits of a decimal integer as strtol-like functions see them. `magnitude` is
// exact unless `overflow` says it passed UINT64_MAX.
struct DecimalInteger {
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
};

DecimalInteger ScanDecimalInteger(std::string_view text) {
  DecimalInteger result;
  size_t i = SkipCSpace(text, 0);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    result.negative = text[i] == '-';
    ++i;
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (result.magnitude > (kMax - digit) / 10) {
      result.overflow = true;  // keep consuming: the digits still belong to the number
    } else {
      result.magnitude = result.magnitude * 10 + digit;
    }
  }
  return result;
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// For a number that from_chars found out of range: whether it is too large (rather than too
// small). Compares the position of its first non-zero digit plus its exponent with zero, which
// separates the two cases by hundreds of orders of magnitude.
bool ExceedsRange(std::string_view digits, bool hex) {
  const int64_t digitWeight = hex ? 4 : 1;  // a hex digit is four binary places
  const char exponentMark = hex ? 'p' : 'e';
  bool found = false;
  bool afterPoint = false;
  int64_t integerDigits = 0;
  int64_t fractionDigits = 0;
  int64_t firstInteger = 0;  // index of the first non-zero digit among the integer digits
  int64_t place = 0;         // place of the first non-zero digit: 0 for units, -1 for tenths
  size_t i = 0;
  for (; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (!(hex ? IsHexDigit(c) : IsDigit(c))) break;
    if (!afterPoint) {
      if (!found && c != '0') {
        found = true;
        firstInteger = integerDigits;
      }
      ++integerDigits;
    } else {
      ++fractionDigits;
      if (!found && c != '0') {
        found = true;
        place = -fractionDigits;
      }
    }
  }
  if (!found) return false;  // zero never overflows
  if (place == 0) place = integerDigits - 1 - firstInteger;
  int64_t magnitude = place * digitWeight;
  if (i < digits.size() && (digits[i] | 0x20) == exponentMark) {
    size_t j = i + 1;
    bool negative = false;
    if (j < digits.size() && (digits[j] == '+' || digits[j] == '-')) negative = digits[j++] == '-';
    int64_t exponent = 0;
    for (; j < digits.size() && IsDigit(digits[j]); ++j) {
      if (exponent < 1000000000) exponent = exponent * 10 + (digits[j] - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

}  // namespace

int32_t Strtol32(std::string_view text) {
  const DecimalInteger n = ScanDecimalInteger(text);
  if (n.negative) {
    if (n.overflow || n.magnitude > uint64_t{1} << 31) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(-static_cast<int64_t>(n.magnitude));
  }
  if (n.overflow || n.magnitude > uint64_t{std::numeric_limits<int32_t>::max()}) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(n.magnitude);
}

int32_t Atoi(std::string_view text) { return Strtol32(text); }

uint32_t Strtoul32(std::string_view text) {
  const DecimalInteger n = ScanDecimalInteger(text);
  if (n.overflow || n.magnitude > std::numeric_limits<uint32_t>::max()) {
    return std::numeric_limits<uint32_t>::max();
  }
  const uint32_t magnitude = static_cast<uint32_t>(n.magnitude);
  return n.negative ? 0u - magnitude : magnitude;
}

int64_t Strtoll(std::string_view text) {
  const DecimalInteger n = ScanDecimalInteger(text);
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  if (n.negative) {
    if (n.overflow || n.magnitude >= kMinMagnitude) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(n.magnitude);
  }
  if (n.overflow || n.magnitude >= kMinMagnitude) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(n.magnitude);
}

uint64_t Strtoull(std::string_view text) {
  const DecimalInteger n = ScanDecimalInteger(text);
  if (n.overflow) return std::numeric_limits<uint64_t>::max();
  return n.negative ? uint64_t{0} - n.magnitude : n.magnitude;
}

double Atof(std::string_view text) {
  size_t i = SkipCSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string_view rest = text.substr(i);
  // from_chars takes a sign of its own, which strtod would not accept after ours. Without a
  // number the sign counts for nothing.
  if (rest.empty() || rest[0] == '+' || rest[0] == '-') return 0.0;

  bool hex = false;
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] | 0x20) == 'x') {
    // "0x" counts only when a hex digit follows, possibly after the point; else the number is 0.
    const bool digitNext =
        IsHexDigit(rest[2]) || (rest[2] == '.' && rest.size() > 3 && IsHexDigit(rest[3]));
    if (digitNext) {
      rest = rest.substr(2);
      hex = true;
    }
  }
  double value = 0;
  const auto format = hex ? std::chars_format::hex : std::chars_format::general;
  const std::errc ec = std::from_chars(rest.data(), rest.data() + rest.size(), value, format).ec;
  if (ec == std::errc::invalid_argument) return 0.0;
  if (ec == std::errc::result_out_of_range) {
    value = ExceedsRange(rest, hex) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace fbxbake::detail
