// Private to the animation subsystem: the sine and cosine of the rotation angles.
//
// The C libraries differ in the last bits of sin and cos (MinGW's use the x87 instructions, which
// are wrong by up to 2^-33 relative near multiples of pi/2), and the output is fixed to the last
// bit on every platform. So the matrices take both from here: the classic kernel polynomials of
// Sun's freely distributable libm, evaluated in plain double arithmetic, within one unit in the
// last place. Non-finite angles give NaN.
#pragma once

namespace fbxbake::detail {

struct SineCosine {
  double sine = 0;
  double cosine = 1;
};

// sin(x) and cos(x) for `x` in radians. Beyond 2^20 * pi/2 (about 94 million degrees) the angle
// is first taken modulo the double nearest 2 pi, which only such angles notice.
SineCosine SineCosineOf(double x);

}  // namespace fbxbake::detail
