// Evaluation of one animation curve at a time: key search, the three interpolations, the slope
// rules of cubic keys, tangent weights, and extrapolation outside the keys.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "anim/detail/transform.h"

namespace fbxbake::detail {

namespace {

constexpr double kOneThird = 1.0 / 3.0;

// The keys that both the time and the value arrays cover, with times as doubles (exact for any
// time within two thousand days) so that no difference of two times can overflow.
struct Keys {
  const AnimCurve& curve;
  size_t count;

  double Time(size_t i) const { return static_cast<double>(curve.times[i]); }
  double Value(size_t i) const { return curve.values[i]; }

  KeyAttribute Attribute(size_t i) const {
    if (i < curve.keyAttribute.size() && curve.keyAttribute[i] < curve.attributes.size()) {
      return curve.attributes[curve.keyAttribute[i]];
    }
    return {};
  }
};

double Seconds(double units) { return units / static_cast<double>(kTimeUnitsPerSecond); }

float WordAsFloat(uint32_t word) { return std::bit_cast<float>(word); }

// Slope (value per second) of the straight line from key j to key j + 1; 0 when the keys do not
// advance in time.
double SegmentSlope(const Keys& keys, size_t j) {
  const double dt = Seconds(keys.Time(j + 1) - keys.Time(j));
  return dt > 0 ? (keys.Value(j + 1) - keys.Value(j)) / dt : 0;
}

// Slopes toward the previous and the next key; an end key uses its one side for both.
double LeftDifference(const Keys& keys, size_t i) {
  if (i > 0) return SegmentSlope(keys, i - 1);
  return i + 1 < keys.count ? SegmentSlope(keys, i) : 0;
}

double RightDifference(const Keys& keys, size_t i) {
  if (i + 1 < keys.count) return SegmentSlope(keys, i);
  return i > 0 ? SegmentSlope(keys, i - 1) : 0;
}

enum class Side { Left, Right };

// A progressively clamped slope of inner key i: each of the key's handles, a third of the way
// toward a neighbour, stays between the key's value and that neighbour's, so the curve never
// passes a neighbour's value. A key at or beyond both neighbours' values (a peak, a trough, or
// beside an equal value) is therefore flat, and a key next to one is eased toward it.
double WithinNeighbours(const Keys& keys, size_t i, double slope) {
  const double left = keys.Value(i) - keys.Value(i - 1);
  const double right = keys.Value(i + 1) - keys.Value(i);
  if (!(left * right > 0)) return 0;
  const double limit = 3 * std::min(std::abs(left) / Seconds(keys.Time(i) - keys.Time(i - 1)),
                                    std::abs(right) / Seconds(keys.Time(i + 1) - keys.Time(i)));
  return right > 0 ? std::max(0.0, std::min(slope, limit)) : std::min(0.0, std::max(slope, -limit));
}

// Automatic slope of key i on one side, under the key's own tangent flags. `bias` is the word
// that the segment's attribute keeps for this side of the key.
double AutoSlope(const Keys& keys, size_t i, Side side, double bias) {
  const uint32_t flags = keys.Attribute(i).flags;
  const bool end = i == 0 || i + 1 == keys.count;
  // Clamped keys are flat at the ends of the curve, where the missing neighbour counts as equal.
  if (end && (flags & (kKeyClamp | kKeyClampProgressive))) return 0;
  const double left = LeftDifference(keys, i);
  const double right = RightDifference(keys, i);
  double slope;
  if (i == 0) {
    slope = right;
  } else if (i + 1 == keys.count) {
    slope = left;
  } else {
    const double span = Seconds(keys.Time(i + 1) - keys.Time(i - 1));
    const double across = span > 0 ? (keys.Value(i + 1) - keys.Value(i - 1)) / span : 0;
    if (flags & kKeyTimeIndependent) {
      slope = across;
    } else {
      const double delta = span > 0 ? Seconds(keys.Time(i) - keys.Time(i - 1)) / span : 0.5;
      slope = 0.5 * across + 0.5 * (left * (1 - delta) + right * delta);
    }
  }
  // A time-independent key keeps in its words the slope its authoring tool computed (recomputed
  // above), not a bias. For the others the bias, in percent, tilts the slope toward one side's
  // difference; the left side's sign is mirrored, so that an unbroken key, whose two biases are
  // stored with opposite signs, keeps one tangent.
  if (!(flags & kKeyTimeIndependent) && bias != 0 && std::isfinite(bias)) {
    const double share = std::abs(bias) / 100;
    const bool towardRight = side == Side::Right ? bias > 0 : bias < 0;
    slope = slope * (1 - share) + (towardRight ? right : left) * share;
  }
  if (end) return slope;
  if (flags & kKeyClampProgressive) return WithinNeighbours(keys, i, slope);
  // The plain clamp only flattens a key beside one of equal value.
  if ((flags & kKeyClamp) &&
      (keys.Value(i) == keys.Value(i - 1) || keys.Value(i) == keys.Value(i + 1))) {
    return 0;
  }
  return slope;
}

// Kochanek–Bartels slopes of key i from its own tension, continuity and bias (all 0, a
// Catmull–Rom-like average, when the key is not a TCB key).
struct TcbSlopes {
  double left;
  double right;
};

TcbSlopes KochanekBartels(const Keys& keys, size_t i) {
  const KeyAttribute attribute = keys.Attribute(i);
  double tension = 0, continuity = 0, bias = 0;
  if (attribute.flags & kKeyTangentTcb) {
    tension = WordAsFloat(attribute.words[0]);
    continuity = WordAsFloat(attribute.words[1]);
    bias = WordAsFloat(attribute.words[2]);
  }
  const double left = LeftDifference(keys, i);
  const double right = RightDifference(keys, i);
  const double t = 1 - tension;
  return {
      .left = (t * (1 - continuity) * (1 + bias) / 2) * left +
              (t * (1 + continuity) * (1 - bias) / 2) * right,
      .right = (t * (1 + continuity) * (1 + bias) / 2) * left +
               (t * (1 - continuity) * (1 - bias) / 2) * right,
  };
}

double TangentWeight(uint32_t packed) {
  const auto raw = static_cast<int16_t>(static_cast<uint16_t>(packed));
  // Outside [0, 1] the time coordinate of the Bézier would no longer rise monotonically.
  return std::clamp(raw / static_cast<double>(kKeyWeightOne), 0.0, 1.0);
}

enum class Interpolation { Constant, Linear, Cubic };

// Everything that shapes the segment from key i to key i + 1, taken from key i's attribute.
struct Segment {
  Interpolation interpolation = Interpolation::Linear;
  bool holdNext = false;  // constant: take the next key's value
  double rightSlope = 0;  // of key i, value per second
  double leftSlope = 0;   // of key i + 1
  double rightWeight = kOneThird;
  double leftWeight = kOneThird;
};

Segment DescribeSegment(const Keys& keys, size_t i) {
  const KeyAttribute attribute = keys.Attribute(i);
  const uint32_t flags = attribute.flags;
  Segment segment;
  if (flags & kKeyConstant) {
    segment.interpolation = Interpolation::Constant;
    segment.holdNext = (flags & kKeyConstantNext) != 0;
    return segment;
  }
  // A key without any interpolation bit is drawn straight, like a linear one.
  if ((flags & kKeyLinear) || !(flags & kKeyCubic)) {
    segment.rightSlope = segment.leftSlope = SegmentSlope(keys, i);
    return segment;
  }
  segment.interpolation = Interpolation::Cubic;
  if (flags & kKeyTangentTcb) {
    // The data words hold tension, continuity and bias, not weights.
    segment.rightSlope = KochanekBartels(keys, i).right;
    segment.leftSlope = KochanekBartels(keys, i + 1).left;
    return segment;
  }
  if ((flags & kKeyTangentUser) && !(flags & kKeyTangentAuto)) {
    segment.rightSlope = WordAsFloat(attribute.words[0]);
    segment.leftSlope = WordAsFloat(attribute.words[1]);
  } else {
    segment.rightSlope = AutoSlope(keys, i, Side::Right, WordAsFloat(attribute.words[0]));
    segment.leftSlope = AutoSlope(keys, i + 1, Side::Left, WordAsFloat(attribute.words[1]));
  }
  if (flags & kKeyWeightedRight) segment.rightWeight = TangentWeight(attribute.words[2]);
  if (flags & kKeyWeightedNextLeft) segment.leftWeight = TangentWeight(attribute.words[2] >> 16);
  return segment;
}

// The Bézier parameter u in [0, 1] at which the time coordinate, with control points at 0,
// `a`, 1 − `b` and 1, reaches x. Newton's method inside a shrinking bracket, which falls back to
// bisection whenever a step would leave it; the iteration count is bounded.
double SolveBezierTime(double x, double a, double b) {
  double lo = 0, hi = 1, u = x;
  for (int iteration = 0; iteration < 64 && hi - lo > 1e-15; ++iteration) {
    const double v = 1 - u;
    const double f = 3 * a * u * v * v + 3 * (1 - b) * u * u * v + u * u * u - x;
    if (std::abs(f) < 1e-15) break;
    if (f < 0) {
      lo = u;
    } else {
      hi = u;
    }
    const double slope = 3 * a * v * v + 6 * (1 - a - b) * u * v + 3 * b * u * u;
    const double next = u - f / slope;
    u = (next > lo && next < hi) ? next : 0.5 * (lo + hi);
  }
  return u;
}

double Cubic(const Keys& keys, size_t i, const Segment& s, double time) {
  const double ta = keys.Time(i), tb = keys.Time(i + 1);
  const double va = keys.Value(i), vb = keys.Value(i + 1);
  const double span = Seconds(tb - ta);
  const double x = (time - ta) / (tb - ta);
  const double u = (s.rightWeight == kOneThird && s.leftWeight == kOneThird)
                       ? x  // the time coordinate is then linear in u
                       : SolveBezierTime(x, s.rightWeight, s.leftWeight);
  const double p1 = va + s.rightSlope * s.rightWeight * span;
  const double p2 = vb - s.leftSlope * s.leftWeight * span;
  const double v = 1 - u;
  return v * v * v * va + 3 * u * v * v * p1 + 3 * u * u * v * p2 + u * u * u * vb;
}

// The value at a time between the first and the last key. Binary search for the last key at or
// before the time; it terminates on any data, sorted or not.
double EvaluateWithinKeys(const Keys& keys, double time) {
  size_t lo = 0, hi = keys.count;  // the answer lies in [lo, hi)
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (keys.Time(mid) <= time) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const size_t i = lo;
  if (i + 1 >= keys.count || keys.Time(i) == time) return keys.Value(i);
  const double ta = keys.Time(i), tb = keys.Time(i + 1);
  if (!(tb > ta)) return keys.Value(i);

  const Segment segment = DescribeSegment(keys, i);
  switch (segment.interpolation) {
    case Interpolation::Constant:
      return keys.Value(segment.holdNext ? i + 1 : i);
    case Interpolation::Linear:
      return keys.Value(i) + (keys.Value(i + 1) - keys.Value(i)) * ((time - ta) / (tb - ta));
    case Interpolation::Cubic:
      return Cubic(keys, i, segment, time);
  }
  return keys.Value(i);
}

// The slope with which the curve leaves its first key (before = true) or reaches its last.
double EndSlope(const Keys& keys, bool before) {
  const size_t i = before ? 0 : keys.count - 2;
  const Segment segment = DescribeSegment(keys, i);
  if (segment.interpolation == Interpolation::Constant) return 0;
  return before ? segment.rightSlope : segment.leftSlope;
}

// Repetition, mirror repetition and repetition with offset. Cycle k covers
// [first + kP, first + (k + 1)P) for the period P; the keys themselves are cycle 0.
double Repeat(const Keys& keys, const Extrapolation& mode, double time) {
  const double first = keys.Time(0), last = keys.Time(keys.count - 1);
  const double period = last - first;
  double cycle = std::floor((time - first) / period);
  double offset = std::clamp((time - first) - cycle * period, 0.0, period);
  if (mode.repetition >= 0) {
    // After the last repeat the value stays where that repeat ended.
    const double limit = mode.repetition;
    if (cycle > limit) {
      cycle = limit;
      offset = period;
    } else if (cycle < -limit) {
      cycle = -limit;
      offset = 0;
    }
  }
  if (mode.type == 'M' && std::fmod(cycle, 2) != 0) offset = period - offset;
  double value = EvaluateWithinKeys(keys, first + offset);
  if (mode.type == 'A') value += cycle * (keys.Value(keys.count - 1) - keys.Value(0));
  return value;
}

double Extrapolate(const Keys& keys, const Extrapolation& mode, double time, bool before) {
  const size_t end = before ? 0 : keys.count - 1;
  const double period = keys.Time(keys.count - 1) - keys.Time(0);
  switch (mode.type) {
    case 'K':
      return keys.Value(end) + EndSlope(keys, before) * Seconds(time - keys.Time(end));
    case 'R':
    case 'M':
    case 'A':
      if (period > 0) return Repeat(keys, mode, time);
      return keys.Value(end);
    default:  // 'C', absent, and any character the reader did not know
      return keys.Value(end);
  }
}

}  // namespace

KeySlopes KeySlopesAt(const AnimCurve& curve, size_t key) {
  const Keys keys{curve, std::min(curve.times.size(), curve.values.size())};
  KeySlopes slopes;
  if (key >= keys.count) return slopes;
  if (key > 0) slopes.left = DescribeSegment(keys, key - 1).leftSlope;
  if (key + 1 < keys.count) slopes.right = DescribeSegment(keys, key).rightSlope;
  return slopes;
}

double EvaluateCurve(const AnimCurve& curve, int64_t time) {
  const Keys keys{curve, std::min(curve.times.size(), curve.values.size())};
  if (keys.count == 0) return curve.defaultValue;
  if (keys.count == 1) return keys.Value(0);
  const double t = static_cast<double>(time);
  if (t < keys.Time(0)) return Extrapolate(keys, curve.pre, t, true);
  if (t > keys.Time(keys.count - 1)) return Extrapolate(keys, curve.post, t, false);
  return EvaluateWithinKeys(keys, t);
}

}  // namespace fbxbake::detail
