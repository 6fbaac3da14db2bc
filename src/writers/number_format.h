#pragma once

// Number spelling, and the line end, shared by every output text file.
//
// Each function writes ASCII characters into a caller-supplied buffer, does not allocate,
// does not write a terminating null, and returns the number of characters written. None of
// them depends on the C locale.

#include <cstddef>
#include <cstdint>

namespace fbxbake::detail {

// Room enough for any result of FormatFloat ("-1.2346e-045" is 12 characters).
inline constexpr std::size_t kMaxFloatChars = 16;
// Room enough for any result of FormatUnsigned or FormatSigned ("-9223372036854775808").
inline constexpr std::size_t kMaxIntegerChars = 24;

// Writes `value`, widened exactly to double, the way the C conversion %g writes it with a
// precision of 5, with three changes that make the text the same on every platform: the
// exponent has at least three digits (1e-005, 1.2346e+005); the value is first taken to 17
// significant digits (correctly rounded) and then cut to five, with a sixth digit of 5 or more
// rounding the fifth up, so exact halves move away from zero (1024.25 gives 1024.3); and the
// non-finite values are spelled inf, -inf and nan (every NaN is "nan"). Negative zero is "-0".
// `out` must have room for kMaxFloatChars characters.
std::size_t FormatFloat(float value, char* out);

// Writes `value` as plain decimal digits: no sign, no leading zeros, no grouping.
// `out` must have room for kMaxIntegerChars characters.
std::size_t FormatUnsigned(std::uint64_t value, char* out);

// Writes `value` as plain decimal digits, preceded by "-" when it is negative.
// `out` must have room for kMaxIntegerChars characters.
std::size_t FormatSigned(std::int64_t value, char* out);

// Room for the line end.
inline constexpr std::size_t kLineEndChars = 2;

// Writes the line end: CR LF on every system, so that a file is the same bytes wherever it was
// written. The one place it is spelled. `out` must have room for kLineEndChars characters.
inline std::size_t FormatLineEnd(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return kLineEndChars;
}

}  // namespace fbxbake::detail
