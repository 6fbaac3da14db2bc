// The C-library-style conversions of ASCII FBX values: fixed rows for the platform-width rules
// (32-bit long), and randomized agreement with this C library where the widths are the same.
#include "fbx/records/detail/text_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace fbxbake::detail {

using namespace fbxbake::detail;
namespace {

using namespace std::string_view_literals;

// Checks the conversions from number text to integers and doubles against the rules of C's strtol
// family and strtod. Fixed tables pin down limits, signs and malformed text, with 32-bit results
// written out because the width of long differs between platforms. Two randomized tests then
// compare with the C library itself, using fixed seeds so that a failure recurs on the same
// standard library.
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

struct Int32Row {
  const char* text;
  int32_t strtol;
  uint32_t strtoul;
};

// Leading white space and one sign are accepted, and reading stops at the first character that
// cannot continue the number. The unsigned result of a negative number wraps modulo 2^32, so -17
// gives 4294967296 - 17 = 4294967279. The last check needs the sv literal: its length of three
// keeps the "8" after the NUL, which a plain C string would hide.
TEST(TextNumbersTest, ThirtyTwoBitLongConversions) {
  const Int32Row rows[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"  \t\n\v\f\r-17", -17, 4294967279u},
      {"+8", 8, 8},
      {"-1", -1, 4294967295u},
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-", 0, 0},
      {"+-3", 0, 0},
      {"- 3", 0, 0},
      {"0x1A", 0, 0},
      {"1.9", 1, 1},
      {"2147483647", kInt32Max, 2147483647u},
      {"2147483648", kInt32Max, 2147483648u},
      {"-2147483648", kInt32Min, 2147483648u},
      {"-2147483649", kInt32Min, 2147483647u},
      {"4294967295", kInt32Max, 4294967295u},
      {"4294967296", kInt32Max, 4294967295u},
      // A magnitude beyond 32 bits saturates whatever the sign, as strtoul does.
      {"-4294967296", kInt32Min, 4294967295u},
      {"-99999999999999999999999", kInt32Min, 4294967295u},
      {"000000000000000000000000000012", 12, 12},
  };
  for (const Int32Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Strtol32(row.text), row.strtol);
    // Atoi shares the strtol column, so it must saturate too: "2147483648" gives kInt32Max and
    // does not wrap.
    EXPECT_EQ(Atoi(row.text), row.strtol);
    EXPECT_EQ(Strtoul32(row.text), row.strtoul);
  }
  // A NUL inside the text ends the number as it ends C text.
  EXPECT_EQ(Strtoul32("7\08"sv), 7u);
}

// The same rules at 64 bits: a negative magnitude that fits is wrapped for the unsigned result, so
// -9223372036854775809 gives 2^64 - 9223372036854775809 = 9223372036854775807, while one that does
// not fit saturates.
TEST(TextNumbersTest, SixtyFourBitConversionsAtTheirLimits) {
  struct Row {
    const char* text;
    int64_t strtoll;
    uint64_t strtoull;
  };
  const Row rows[] = {
      {"9223372036854775807", kInt64Max, 9223372036854775807u},
      {"9223372036854775808", kInt64Max, 9223372036854775808u},
      {"-9223372036854775808", kInt64Min, 9223372036854775808u},
      {"-9223372036854775809", kInt64Min, 9223372036854775807u},
      {"18446744073709551615", kInt64Max, 18446744073709551615u},
      {"18446744073709551616", kInt64Max, 18446744073709551615u},
      {"-18446744073709551616", kInt64Min, 18446744073709551615u},
      {"-1", -1, 18446744073709551615u},
      {"46186158000", 46186158000, 46186158000u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Strtoll(row.text), row.strtoll);
    EXPECT_EQ(Strtoull(row.text), row.strtoull);
  }
}

TEST(TextNumbersTest, AtofRows) {
  struct Row {
    const char* text;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The longest valid prefix counts, so "1e" is 1 and "0x" is 0. Range is judged on the whole
  // value and not on the exponent alone: 123456789e301 is about 1.2e309 and overflows, and
  // 0.000001e-320 is 1e-326 and underflows to 0.
  const Row rows[] = {
      {"1.5", 1.5},
      {"  -2.25e2xyz", -225},
      {"+.5", 0.5},
      {"5.", 5},
      {"1e", 1},
      {"1e+", 1},
      {"-.e1", 0},
      {"abc", 0},
      {"", 0},
      {"--1", 0},
      {"0x1.8p1", 3},
      {"-0X10", -16},
      {"0x", 0},
      {"0xg", 0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"123456789e301", inf},
      {"0.000001e-320", 0},
      {"1e-400", 0},
      {"4.9e-324", 4.9406564584124654e-324},
      {"0x1p-1080", 0},
      {"0x1p1024", inf},
      {"INF", inf},
      {"-Infinity", -inf},
      {"1.#INF", 1},
      {"0.1", 0.1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Atof(row.text), row.value);
  }
  // NaN compares unequal even to itself, so these texts cannot be rows of the table above.
  EXPECT_TRUE(std::isnan(Atof("nan")));
  EXPECT_TRUE(std::isnan(Atof(" -NaN(123)")));
  // -0 == 0 holds, so only the sign bit shows that the minus survives, also when the value
  // underflows.
  EXPECT_TRUE(std::signbit(Atof("-0")));
  EXPECT_TRUE(std::signbit(Atof("-1e-400")));
}

// Random text of the shapes that numbers and their near misses take.
std::string RandomNumberText(std::mt19937_64& random) {
  static const char* const kPieces[] = {"0", "1",  "9", "5",  "00", ".", "e", "E",   "+",   "-",
                                        " ", "\t", "x", "0x", "p",  "a", "f", "inf", "nan", "9999"};
  std::uniform_int_distribution<int> pieceCount(0, 24);
  // The distribution includes both bounds, so the upper one is the last valid index, not the size.
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::string text;
  const int count = pieceCount(random);
  for (int i = 0; i < count; ++i) text += kPieces[piece(random)];
  return text;
}

TEST(TextNumbersTest, AgreesWithTheCLibraryOnRandomText) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const std::string text = RandomNumberText(random);
    SCOPED_TRACE(text);
    EXPECT_EQ(Strtoll(text), std::strtoll(text.c_str(), nullptr, 10));
    EXPECT_EQ(Strtoull(text), std::strtoull(text.c_str(), nullptr, 10));
    const int64_t wide = std::strtoll(text.c_str(), nullptr, 10);
    // Both widths saturate towards the sign, so clamping the 64-bit result gives what a 32-bit
    // long would: 2147483648 becomes kInt32Max. Calling std::strtol instead would give different
    // results where long has 64 bits.
    const int64_t clamped = std::min<int64_t>(std::max<int64_t>(wide, kInt32Min), kInt32Max);
    EXPECT_EQ(Strtol32(text), clamped);
    const double expected = std::strtod(text.c_str(), nullptr);
    const double actual = Atof(text);
    // NaNs may differ in sign and payload bits, so only their being NaN is compared; the other
    // values are compared bit by bit, which tells -0 from 0.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(actual));
#if defined(_WIN32)
    } else if (expected == 0 && actual == 0) {
      // Windows' strtod gives -0 for a minus sign that no number follows, where C gives 0.
#endif
    } else {
      EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << actual << " " << expected;
    }
  }
}

TEST(TextNumbersTest, AtofRoundsLikeTheCLibraryOnRandomDecimals) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> digitCount(1, 30);
  std::uniform_int_distribution<int> digit(0, 9);
  // With one digit before the point, this range reaches past both ends of double, so zeros,
  // subnormals and infinities occur beside normal values. Up to 30 digits is more than a double
  // can hold, which forces rounding.
  std::uniform_int_distribution<int> exponent(-360, 330);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    const int digits = digitCount(random);
    for (int d = 0; d < digits; ++d) {
      text += static_cast<char>('0' + digit(random));
      // The point follows the first digit, so a single digit gives text such as "3.e-12".
      if (d == 0) text += '.';
    }
    text += "e" + std::to_string(exponent(random));
    const double expected = std::strtod(text.c_str(), nullptr);
    const double actual = Atof(text);
    // ASSERT ends the test at the first mismatch, so one rounding error does not print thousands
    // of failures.
    ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << text;
  }
}

}  // namespace
}  // namespace fbxbake::detail
