// Private to the FBX reader: the C library's decimal conversions, as ASCII FBX values need them.
//
// ASCII FBX text was written for, and is read by, conversions that behave like the C library's
// atoi, strtol, strtoul, strtoll, strtoull and atof on a platform whose `long` is 32 bits wide.
// These do the same on any platform and in any locale, over text that need not end in a NUL:
//   - leading white space (space, tab, line feed, vertical tab, form feed, carriage return) is
//     skipped, then an optional '+' or '-' is taken, then digits as far as they go;
//   - text without digits gives 0; whatever follows the number is ignored (a NUL byte included).
#pragma once

#include <cstdint>
#include <string_view>

namespace fbxbake::detail {

// strtol(text, nullptr, 10) with a 32-bit long: out-of-range values give INT32_MAX or INT32_MIN.
int32_t Strtol32(std::string_view text);

// atoi with a 32-bit int. Overflow is undefined in C; it saturates here, as Strtol32 does.
int32_t Atoi(std::string_view text);

// strtoul(text, nullptr, 10) with a 32-bit unsigned long: a negative number is negated modulo
// 2^32 ("-1" gives 4294967295); a magnitude above 4294967295 gives 4294967295 whatever the sign.
uint32_t Strtoul32(std::string_view text);

// strtoll(text, nullptr, 10): out-of-range values give INT64_MAX or INT64_MIN.
int64_t Strtoll(std::string_view text);

// strtoull(text, nullptr, 10): a negative number is negated modulo 2^64; a magnitude above
// UINT64_MAX gives UINT64_MAX whatever the sign.
uint64_t Strtoull(std::string_view text);

// atof (strtod): decimal and hexadecimal ("0x1.8p3") numbers with optional exponent, "inf",
// "infinity" and "nan" ignoring case, correctly rounded; a value too large gives an infinity and
// one too small a zero, each with the number's sign.
double Atof(std::string_view text);

}  // namespace fbxbake::detail
