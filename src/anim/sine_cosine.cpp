// Argument reduction by pi/2 in three pieces, then the sine or cosine polynomial on
// [-pi/4, pi/4], as in Sun's libm (freely distributable; coefficients and splits as published
// there).
#include "anim/detail/sine_cosine.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace fbxbake::detail {
namespace {

constexpr double kInversePiOver2 = 6.36619772367581382433e-01;
// pi/2 = kPiOver2Part1 + kPiOver2Part2 + kPiOver2Part3 + kPiOver2Part3Tail, each of the first three
// with 33 significant bits so that multiples of them are exact; the "Tail" of a part is pi/2 minus
// the parts up to it.
constexpr double kPiOver2Part1 = 1.57079632673412561417e+00;
constexpr double kPiOver2Part1Tail = 6.07710050650619224932e-11;
constexpr double kPiOver2Part2 = 6.07710050630396597660e-11;
constexpr double kPiOver2Part2Tail = 2.02226624879595063154e-21;
constexpr double kPiOver2Part3 = 2.02226624871116645580e-21;
constexpr double kPiOver2Part3Tail = 8.47842766036889956997e-32;
constexpr double kTwoPi = 6.28318530717958647693;

constexpr double kS1 = -1.66666666666666324348e-01;
constexpr double kS2 = 8.33333333332248946124e-03;
constexpr double kS3 = -1.98412698298579493134e-04;
constexpr double kS4 = 2.75573137070700676789e-06;
constexpr double kS5 = -2.50507602534068634195e-08;
constexpr double kS6 = 1.58969099521155010221e-10;

constexpr double kC1 = 4.16666666666666019037e-02;
constexpr double kC2 = -1.38888888888741095749e-03;
constexpr double kC3 = 2.48015872894767294178e-05;
constexpr double kC4 = -2.75573143513906633035e-07;
constexpr double kC5 = 2.08757232129817482790e-09;
constexpr double kC6 = -1.13596475577881948265e-11;

// The high 32 bits of `x` without the sign: exponent and the top of the significand.
uint32_t HighMagnitude(double x) {
  return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32) & 0x7fffffff;
}

// sin(x + y) for |x + y| <= pi/4, y a correction below half an ulp of x.
double SineKernel(double x, double y) {
  const double z = x * x;
  const double w = z * z;
  const double r = kS2 + z * (kS3 + z * kS4) + z * w * (kS5 + z * kS6);
  const double v = z * x;
  return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

// cos(x + y) for |x + y| <= pi/4.
double CosineKernel(double x, double y) {
  const double z = x * x;
  double w = z * z;
  const double r = z * (kC1 + z * (kC2 + z * kC3)) + w * w * (kC4 + z * (kC5 + z * kC6));
  const double half = 0.5 * z;
  w = 1.0 - half;
  return w + (((1.0 - w) - half) + (z * r - x * y));
}

// x - n * pi/2 as head + tail, n the nearest integer to x / (2 / pi); |x| below 2^20 * pi/2.
// Each further part of pi/2 is taken when the previous ones cancelled too many bits.
int ReduceByPiOver2(double x, double& head, double& tail) {
  constexpr double kRoundingShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to integer
  const double n = (x * kInversePiOver2 + kRoundingShift) - kRoundingShift;
  double r = x - n * kPiOver2Part1;
  double w = n * kPiOver2Part1Tail;
  head = r - w;
  const int exponent = static_cast<int>(HighMagnitude(x) >> 20);
  if (exponent - static_cast<int>(HighMagnitude(head) >> 20) > 16) {
    double t = r;
    w = n * kPiOver2Part2;
    r = t - w;
    w = n * kPiOver2Part2Tail - ((t - r) - w);
    head = r - w;
    if (exponent - static_cast<int>(HighMagnitude(head) >> 20) > 49) {
      t = r;
      w = n * kPiOver2Part3;
      r = t - w;
      w = n * kPiOver2Part3Tail - ((t - r) - w);
      head = r - w;
    }
  }
  tail = (r - head) - w;
  return static_cast<int>(n);
}

}  // namespace

SineCosine SineCosineOf(double x) {
  if (!std::isfinite(x)) return {x - x, x - x};
  const uint32_t magnitude = HighMagnitude(x);
  if (magnitude <= 0x3fe921fb) {  // |x| <= pi/4
    if (magnitude < 0x3e400000) return {x, 1.0};  // |x| < 2^-27: exact to the last bit
    return {SineKernel(x, 0), CosineKernel(x, 0)};
  }
  if (magnitude > 0x413921fb) x = std::fmod(x, kTwoPi);  // fmod is exact
  double head = 0;
  double tail = 0;
  const int quadrant = ReduceByPiOver2(x, head, tail) & 3;
  const double sine = SineKernel(head, tail);
  const double cosine = CosineKernel(head, tail);
  switch (quadrant) {
    case 0:
      return {sine, cosine};
    case 1:
      return {cosine, -sine};
    case 2:
      return {-sine, -cosine};
    default:
      return {-cosine, sine};
  }
}

}  // namespace fbxbake::detail
