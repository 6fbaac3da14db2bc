#include "writers/number_format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace fbxbake::detail {
namespace {

// A widened float lies between 1.4e-45 and 3.4e38, so scaling it to five integer digits needs
// the powers 10^-35 to 10^49. The literals are correctly rounded by the compiler.
constexpr int kMinPow10 = -35;
constexpr std::array<double, 85> kPow10 = {
    1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23,
    1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10,
    1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,
    1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,
    1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,
    1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,
    1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49};

// The error of one scaling product is a few units of 1e-11 on a five-digit integer part, and
// taking the value to 17 digits first moves it by at most 5e-12. A fraction this close to one
// half may round either way, so it is settled exactly.
constexpr double kTieWindow = 1e-9;

// Five significant digits (10000 to 99999) and the decimal exponent of the first one.
struct Decimal5 {
  std::uint32_t digits;
  int exponent;
};

// floor(e * log10(2)), exact for every binary exponent of a double.
int FloorLog10Pow2(int e) { return (e * 78913) >> 18; }

Decimal5 CarryInto(std::uint32_t digits, int exponent) {
  if (digits == 100000) return {10000, exponent + 1};
  return {digits, exponent};
}

// The exact path: the 17 correctly rounded digits of the value, cut to five with a sixth digit
// of 5 or more rounding up. std::to_chars spells them the same in every locale.
Decimal5 RoundExactly(double magnitude) {
  char text[32];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof(text), magnitude, std::chars_format::scientific, 16);
  // 17 digits and an exponent always fit; the buffer is three times that.
  (void)ec;
  std::uint32_t digits = 0;
  int digitCount = 0;
  bool roundUp = false;
  const char* p = text;
  for (; p != end && *p != 'e'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (digitCount < 5) digits = digits * 10 + static_cast<std::uint32_t>(*p - '0');
    if (digitCount == 5) roundUp = *p >= '5';
    ++digitCount;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  return CarryInto(digits + (roundUp ? 1 : 0), exponent);
}

// Estimates the exponent from the binary one and scales by one double product; only values
// that land next to a rounding tie take the exact path.
Decimal5 RoundToFiveDigits(double magnitude) {
  const int binaryExponent =
      static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7ff) - 1023;
  // The estimate is the decimal exponent or one below it.
  int exponent = FloorLog10Pow2(binaryExponent);
  double scaled = magnitude * kPow10[4 - exponent - kMinPow10];
  if (scaled >= 1e5) {
    ++exponent;
    scaled = magnitude * kPow10[4 - exponent - kMinPow10];
  }
  const auto whole = static_cast<std::uint32_t>(scaled);
  const double fraction = scaled - static_cast<double>(whole);
  if (std::fabs(fraction - 0.5) < kTieWindow) return RoundExactly(magnitude);
  // A product just below 10^4 or 10^5 rounds to the same five digits either side of the
  // boundary, so the estimate needs no exact check there.
  return CarryInto(whole + (fraction > 0.5 ? 1 : 0), exponent);
}

char* WriteExponent(int exponent, char* out) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const auto magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  // At least three digits; a float's decimal exponent never needs more.
  *out++ = static_cast<char>('0' + magnitude / 100 % 10);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

// "00" to "99", two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// How many of the five digits remain once trailing zeros are dropped (at least one).
int SignificantDigits(std::uint32_t digits) {
  if (digits % 10000 == 0) return 1;
  if (digits % 1000 == 0) return 2;
  if (digits % 100 == 0) return 3;
  if (digits % 10 == 0) return 4;
  return 5;
}

// Lays the five digits out as %g does: fixed for exponents -4 to 4, scientific otherwise, with
// trailing zeros and a bare decimal point dropped. Every branch writes whole blocks and then
// keeps only what the value needs; `out` has room for kMaxFloatChars characters.
char* WriteGeneral(Decimal5 value, char* out) {
  char digits[5];
  digits[0] = static_cast<char>('0' + value.digits / 10000);
  const std::uint32_t rest = value.digits % 10000;
  std::memcpy(digits + 1, &kDigitPairs[2 * (rest / 100)], 2);
  std::memcpy(digits + 3, &kDigitPairs[2 * (rest % 100)], 2);
  const int significant = SignificantDigits(value.digits);

  const int exponent = value.exponent;
  if (exponent < -4 || exponent >= 5) {
    out[0] = digits[0];
    out[1] = '.';
    std::memcpy(out + 2, digits + 1, 4);
    return WriteExponent(exponent, significant > 1 ? out + significant + 1 : out + 1);
  }
  if (exponent >= 0) {
    // The whole part, the point, the fraction; the point goes when no fraction follows it.
    const int whole = exponent + 1;
    std::memcpy(out, digits, static_cast<std::size_t>(whole));
    out[whole] = '.';
    std::memcpy(out + whole + 1, digits + whole, static_cast<std::size_t>(5 - whole));
    return significant > whole ? out + significant + 1 : out + whole;
  }
  // "0." and the zeros before the first digit.
  const int leading = 1 - exponent;
  std::memcpy(out, "0.000", static_cast<std::size_t>(leading));
  std::memcpy(out + leading, digits, 5);
  return out + leading + significant;
}

}  // namespace

std::size_t FormatFloat(float value, char* out) {
  char* const start = out;
  const double wide = value;
  if (std::isnan(wide)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  if (std::signbit(wide)) *out++ = '-';
  const double magnitude = std::fabs(wide);
  if (std::isinf(magnitude)) {
    std::memcpy(out, "inf", 3);
    return static_cast<std::size_t>(out - start) + 3;
  }
  if (magnitude == 0.0) {
    *out++ = '0';
    return static_cast<std::size_t>(out - start);
  }
  out = WriteGeneral(RoundToFiveDigits(magnitude), out);
  return static_cast<std::size_t>(out - start);
}

std::size_t FormatUnsigned(std::uint64_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + kMaxIntegerChars, value).ptr - out);
}

std::size_t FormatSigned(std::int64_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + kMaxIntegerChars, value).ptr - out);
}

}  // namespace fbxbake::detail
