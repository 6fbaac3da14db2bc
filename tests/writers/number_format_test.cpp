#include "writers/number_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fbxbake::detail {
namespace {

std::string Format(float value) {
  char text[kMaxFloatChars];
  return std::string(text, FormatFloat(value, text));
}

// Where the reference takes the 17 correctly rounded digits from: the C library's printf, or
// std::to_chars, which gives the same digits eight times faster and so makes the exhaustive check
// fit in an hour. The other tests hold the two to the same results.
enum class DigitSource { kPrintf, kToChars };

// The slow, plain spelling: 17 correctly rounded digits ("%.16e" in the C locale the tests run in),
// rounded half up at the sixth digit, laid out the way %g lays out five digits.
std::string ReferenceFormat(float value, DigitSource source = DigitSource::kPrintf) {
  const double wide = value;
  if (std::isnan(wide)) return "nan";
  const std::string sign = std::signbit(wide) ? "-" : "";
  const double magnitude = std::fabs(wide);
  if (std::isinf(magnitude)) return sign + "inf";
  if (magnitude == 0.0) return sign + "0";

  char text[64] = {};  // d.dddddddddddddddde+XX
  if (source == DigitSource::kPrintf) {
    std::snprintf(text, sizeof(text), "%.16e", magnitude);
  } else {
    std::to_chars(text, text + sizeof(text) - 1, magnitude, std::chars_format::scientific, 16);
  }
  const std::string digits = std::string(1, text[0]) + std::string(text + 2, 16);
  int exponent = std::atoi(text + 19);

  std::string five = digits.substr(0, 5);
  if (digits[5] >= '5') {
    int i = 4;
    while (i >= 0 && five[i] == '9') five[i--] = '0';
    if (i < 0) {
      five = "10000";
      ++exponent;
    } else {
      ++five[i];
    }
  }
  while (five.size() > 1 && five.back() == '0') five.pop_back();

  std::string body;
  if (exponent < -4 || exponent >= 5) {
    body = five.substr(0, 1);
    if (five.size() > 1) body += "." + five.substr(1);
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    body += suffix;
  } else if (exponent >= 0) {
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    std::string padded = five;
    if (padded.size() < whole) padded.resize(whole, '0');
    body = padded.substr(0, whole);
    if (padded.size() > whole) body += "." + padded.substr(whole);
  } else {
    body = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + five;
  }
  return sign + body;
}

float FromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct FloatCase {
  float value;
  const char* text;
};

TEST(FormatFloat, SpellsTheTableOfExamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const FloatCase cases[] = {
      // Exact halves move away from zero.
      {1024.25f, "1024.3"},
      {-1024.25f, "-1024.3"},
      {10.0625f, "10.063"},
      {100005.0f, "1.0001e+005"},
      {0.5f, "0.5"},
      // Rounding that carries into a new decade, and the fixed/scientific boundaries.
      {99999.5f, "1e+005"},
      {99999.0f, "99999"},
      {100000.0f, "1e+005"},
      {123456.0f, "1.2346e+005"},
      {12345.0f, "12345"},
      {0.0000999996f, "0.0001"},
      {0.000099999f, "9.9999e-005"},
      {0.0001f, "0.0001"},
      {0.00001f, "1e-005"},
      {6.12323426e-17f, "6.1232e-017"},
      // Everyday values.
      {1.0f / 3.0f, "0.33333"},
      {0.7f, "0.7"},
      {0.3f, "0.3"},
      {1.5f, "1.5"},
      {-2.0f, "-2"},
      {2.5f, "2.5"},
      // Zeros, extremes, non-finite values.
      {0.0f, "0"},
      {-0.0f, "-0"},
      {FLT_MAX, "3.4028e+038"},
      {-FLT_MAX, "-3.4028e+038"},
      {FLT_MIN, "1.1755e-038"},
      {std::numeric_limits<float>::denorm_min(), "1.4013e-045"},
      {FromBits(0x007fffff), "1.1755e-038"},  // largest denormal
      {inf, "inf"},
      {-inf, "-inf"},
      {nan, "nan"},
      {-nan, "nan"},
      {FromBits(0x7f800001), "nan"},  // signalling
      {FromBits(0xffffffff), "nan"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(Format(c.value), c.text)
        << "bits " << std::hex << std::bit_cast<std::uint32_t>(c.value);
    EXPECT_EQ(ReferenceFormat(c.value), c.text) << "the reference disagrees";
  }
}

TEST(FormatFloat, MatchesTheReferenceAtEveryPowerOfTen) {
  for (int exponent = -45; exponent <= 38; ++exponent) {
    const double power = std::pow(10.0, exponent);
    for (float value : {static_cast<float>(power), std::nextafter(static_cast<float>(power), 0.0f),
                        std::nextafter(static_cast<float>(power), FLT_MAX)}) {
      ASSERT_EQ(Format(value), ReferenceFormat(value)) << "10^" << exponent;
      ASSERT_EQ(Format(-value), ReferenceFormat(-value)) << "-10^" << exponent;
    }
  }
}

// Every float whose exact value has six significant digits ending in 5, that is, lies exactly
// halfway between two five-digit spellings: D * 10^s for D = 100005, 100015, ... 999995.
std::vector<float> ExactHalfwayFloats() {
  std::vector<float> ties;
  for (std::uint64_t d = 100005; d < 1000000; d += 10) {
    // s >= 0: the value is the integer d * 10^s = (d * 5^s) * 2^s.
    std::uint64_t odd = d;
    for (int s = 0; s <= 33 && odd < (std::uint64_t{1} << 40); ++s, odd *= 5) {
      std::uint64_t mantissa = odd;
      while (mantissa % 2 == 0) mantissa /= 2;
      if (mantissa >= (std::uint64_t{1} << 24)) continue;
      const double value = std::ldexp(static_cast<double>(odd), s);
      if (value <= FLT_MAX) ties.push_back(static_cast<float>(value));
    }
    // s < 0: the value is (d / 5^-s) * 2^s, so 5^-s must divide d.
    std::uint64_t rest = d;
    for (int s = -1; rest % 5 == 0; --s) {
      rest /= 5;
      const double value = std::ldexp(static_cast<double>(rest), s);
      // Exact in float when it is not below the smallest denormal's grid.
      if (static_cast<double>(static_cast<float>(value)) == value)
        ties.push_back(static_cast<float>(value));
    }
  }
  return ties;
}

unsigned WorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// Unoptimised and sanitizer builds check a sample, so that every build's test run stays short.
#ifdef NDEBUG
constexpr std::size_t kSampleStride = 1;
#else
constexpr std::size_t kSampleStride = 16;
#endif

// Compares `value_at(i)` for i below `count` with the reference on all cores and returns the
// number of mismatches; the first few are printed.
template <typename ValueAt>
std::uint64_t CountMismatches(std::uint64_t count, ValueAt value_at,
                              DigitSource source = DigitSource::kPrintf, bool progress = false) {
  constexpr std::uint64_t kChunk = 1 << 16;
  std::atomic<std::uint64_t> next_chunk{0};
  std::atomic<std::uint64_t> mismatches{0};
  const auto work = [&] {
    for (std::uint64_t chunk; (chunk = next_chunk.fetch_add(1)) * kChunk < count;) {
      const std::uint64_t end = std::min(count, (chunk + 1) * kChunk);
      for (std::uint64_t i = chunk * kChunk; i < end; ++i) {
        const float value = value_at(i);
        const std::string got = Format(value);
        const std::string want = ReferenceFormat(value, source);
        if (got != want && mismatches.fetch_add(1) < 10) {
          std::printf("bits %08x: got %s, want %s\n", std::bit_cast<std::uint32_t>(value),
                      got.c_str(), want.c_str());
        }
      }
      if (progress && chunk % 2048 == 2047) {
        std::printf("%5.1f%% done\n",
                    100.0 * static_cast<double>(end) / static_cast<double>(count));
        std::fflush(stdout);
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < WorkerCount(); ++t) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  return mismatches.load();
}

TEST(FormatFloat, RoundsEveryExactHalfwayValueUp) {
  const std::vector<float> ties = ExactHalfwayFloats();
  ASSERT_GT(ties.size(), 10000u);
  for (std::size_t i = 0; i < ties.size(); i += kSampleStride) {
    const float tie = ties[i];
    const std::string text = Format(tie);
    ASSERT_EQ(text, ReferenceFormat(tie)) << std::hex << std::bit_cast<std::uint32_t>(tie);
    // The exact value has a 5 as its sixth and last digit, so the fifth went up.
    ASSERT_GT(std::strtod(text.c_str(), nullptr), static_cast<double>(tie)) << text;
  }
  // The floats on either side of a tie must round to the nearer spelling, not up.
  const auto neighbour = [&](std::uint64_t i) {
    const float tie = ties[i / 2 * kSampleStride];
    return std::nextafter(tie, i % 2 == 0 ? 0.0f : FLT_MAX);
  };
  EXPECT_EQ(CountMismatches(ties.size() / kSampleStride * 2, neighbour), 0u);
}

TEST(FormatFloat, MatchesTheReferenceOnRandomPatternsAndMeshLikeValues) {
  constexpr std::uint64_t kCount = 2'000'000 / kSampleStride;
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> values(kCount);
  for (std::uint64_t i = 0; i < kCount; ++i) {
    switch (i % 4) {
      case 0:
        values[i] = FromBits(bits(random));
        break;
      case 1:
        values[i] = coordinate(random);
        break;
      case 2:
        values[i] = unit(random);
        break;
      // Multiples of 1/1024, many of them exact halves at the sixth digit.
      default:
        values[i] = static_cast<float>(static_cast<int>(bits(random) % 200001) - 100000) / 1024.0f;
    }
  }
  const auto value_at = [&](std::uint64_t i) { return values[i]; };
  EXPECT_EQ(CountMismatches(kCount, value_at), 0u);
  // The exhaustive check's faster digits agree.
  EXPECT_EQ(CountMismatches(kCount, value_at, DigitSource::kToChars), 0u);
}

// Every non-negative pattern against the reference, and every negative one against its
// magnitude's text with a "-" in front, which is how the reference spells it: all 2^32 patterns.
// Takes the better part of an hour on two cores. Run with
//   writers_tests --gtest_also_run_disabled_tests --gtest_filter='*Exhaustive*'
TEST(FormatFloat, DISABLED_ExhaustiveMatchesTheReferenceOnEveryPattern) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> sign_mismatches{0};
  const auto value_at = [&](std::uint64_t i) {
    const float value = FromBits(static_cast<std::uint32_t>(i));
    std::string expected = std::isnan(value) ? "" : "-";
    expected += Format(value);
    const std::string negative = Format(-value);
    if (negative != expected && sign_mismatches.fetch_add(1) < 10) {
      std::printf("bits %08x: got %s\n", std::bit_cast<std::uint32_t>(-value), negative.c_str());
    }
    return value;
  };
  const std::uint64_t mismatches =
      CountMismatches(std::uint64_t{1} << 31, value_at, DigitSource::kToChars, true);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("checked all 2^32 patterns on %u threads in %.0f s: %llu + %llu mismatches\n",
              WorkerCount(), seconds, static_cast<unsigned long long>(mismatches),
              static_cast<unsigned long long>(sign_mismatches.load()));
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(sign_mismatches.load(), 0u);
}

TEST(FormatFloat, DoesNotFollowTheCLocale) {
  const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  const char* found = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    if ((found = std::setlocale(LC_NUMERIC, name))) break;
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  // 1024.25 takes the exact path, 0.33333 the fast one.
  const std::string tie = Format(1024.25f);
  const std::string plain = Format(1.0f / 3.0f);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(tie, "1024.3");
  EXPECT_EQ(plain, "0.33333");
}

TEST(FormatIntegers, SpellsPlainDecimal) {
  const auto unsigned_text = [](std::uint64_t value) {
    char text[kMaxIntegerChars];
    return std::string(text, FormatUnsigned(value, text));
  };
  const auto signed_text = [](std::int64_t value) {
    char text[kMaxIntegerChars];
    return std::string(text, FormatSigned(value, text));
  };
  EXPECT_EQ(unsigned_text(0), "0");
  EXPECT_EQ(unsigned_text(255), "255");
  EXPECT_EQ(unsigned_text(1000), "1000");
  EXPECT_EQ(unsigned_text(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(signed_text(0), "0");
  EXPECT_EQ(signed_text(120), "120");
  EXPECT_EQ(signed_text(-1), "-1");
  EXPECT_EQ(signed_text(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(signed_text(INT64_MIN), "-9223372036854775808");
}

}  // namespace
}  // namespace fbxbake::detail
