#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "anim/detail/transform.h"
#include "support/texts.h"

namespace fbxbake::detail {
namespace {

using testing::kSecond;

int64_t At(double seconds) { return static_cast<int64_t>(std::llround(seconds * kSecond)); }

uint32_t Word(float value) { return std::bit_cast<uint32_t>(value); }

// Weights in the packed form of word 2: the right weight low, the next key's left weight high.
uint32_t Weights(uint16_t right, uint16_t nextLeft) {
  return static_cast<uint32_t>(right) | static_cast<uint32_t>(nextLeft) << 16;
}

// A curve of keys at the given seconds, each with its own attribute.
AnimCurve Curve(std::vector<double> seconds, std::vector<float> values,
                std::vector<KeyAttribute> attributes) {
  AnimCurve curve;
  for (double s : seconds) curve.times.push_back(At(s));
  curve.values = std::move(values);
  curve.attributes = std::move(attributes);
  for (size_t i = 0; i < curve.times.size(); ++i) {
    curve.keyAttribute.push_back(static_cast<uint32_t>(i < curve.attributes.size() ? i : 0));
  }
  return curve;
}

KeyAttribute User(float right, float nextLeft, uint32_t extraFlags = 0, uint32_t weights = 0) {
  return {kKeyCubic | kKeyTangentUser | extraFlags, {Word(right), Word(nextLeft), weights, 0}};
}

KeyAttribute Tcb(float tension, float continuity, float bias) {
  return {kKeyCubic | kKeyTangentTcb, {Word(tension), Word(continuity), Word(bias), 0}};
}

KeyAttribute Auto(uint32_t extraFlags = 0, float rightBias = 0, float nextLeftBias = 0) {
  return {kKeyCubic | kKeyTangentAuto | extraFlags, {Word(rightBias), Word(nextLeftBias), 0, 0}};
}

const KeyAttribute kLinear{kKeyLinear, {}};

TEST(CurveTest, KeylessAndSingleKeyCurves) {
  AnimCurve empty;
  empty.defaultValue = 4.5f;
  EXPECT_EQ(EvaluateCurve(empty, 0), 4.5);
  const AnimCurve single = Curve({1}, {7}, {User(3, 3)});
  for (const int64_t t : {int64_t{0}, At(1), At(100)}) EXPECT_EQ(EvaluateCurve(single, t), 7);
}

TEST(CurveTest, InterpolationBetweenTwoKeys) {
  struct Case {
    const char* name;
    KeyAttribute first;
    double seconds;  // between keys (0 s, 0) and (2 s, 2)
    double expected;
  };
  const Case cases[] = {
      {"on the first key", User(5, -5), 0, 0},
      {"on the last key", User(5, -5), 2, 2},
      {"constant", {kKeyConstant, {}}, 1.5, 0},
      {"constant next", {kKeyConstant | kKeyConstantNext, {}}, 0.5, 2},
      {"linear", kLinear, 0.5, 0.5},
      {"linear ignores slopes in the words", {kKeyLinear, {Word(9), Word(9), 0, 0}}, 0.5, 0.5},
      {"no interpolation bit draws a line", {0, {}}, 1.5, 1.5},
      // Slopes are per second: slope 1 on both ends over two seconds is the straight line.
      {"user slopes along the line", User(1, 1), 0.5, 0.5},
      // Flat ends: 3u²(1 − u)·2 + u³·2 at u = 1/4.
      {"user flat slopes", User(0, 0), 0.5, 0.3125},
      // Control values 0, 2, 2, 2 at u = 1/2.
      {"user steep start", User(3, 0), 1, 1.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnimCurve curve = Curve({0, 2}, {0, 2}, {c.first, kLinear});
    EXPECT_NEAR(EvaluateCurve(curve, At(c.seconds)), c.expected, 1e-12);
  }
}

// The Bézier of keys (0 s, 0) and (1 s, 1) with user slopes 0 and weights a, b, at parameter u.
struct BezierPoint {
  double seconds;
  double value;
};
BezierPoint FlatBezier(double a, double b, double u) {
  const double v = 1 - u;
  return {3 * a * u * v * v + 3 * (1 - b) * u * u * v + u * u * u, 3 * u * u * v + u * u * u};
}

TEST(CurveTest, WeightedTangentsFollowTheBezierInTime) {
  struct Case {
    uint32_t flags;
    uint16_t right, nextLeft;  // in 1/9999
    double a, b;               // the weights that apply
  };
  const double third = 1.0 / 3;
  for (const Case& c : {
           Case{kKeyWeightedRight | kKeyWeightedNextLeft, 0, 0, 0, 0},
           Case{kKeyWeightedRight | kKeyWeightedNextLeft, 9999, 9999, 1, 1},
           Case{kKeyWeightedRight | kKeyWeightedNextLeft, 5000, 1000, 5000 / 9999.0, 1000 / 9999.0},
           Case{kKeyWeightedRight, 8000, 1000, 8000 / 9999.0, third},
           Case{kKeyWeightedNextLeft, 8000, 1000, third, 1000 / 9999.0},
           Case{0, 8000, 1000, third, third},
           // Negative and oversized weights are held to [0, 1].
           Case{kKeyWeightedRight | kKeyWeightedNextLeft, 0x8000, 30000, 0, 1},
       }) {
    SCOPED_TRACE(::testing::Message() << c.flags << " " << c.right << " " << c.nextLeft);
    const AnimCurve curve =
        Curve({0, 1}, {0, 1}, {User(0, 0, c.flags, Weights(c.right, c.nextLeft)), kLinear});
    for (const double u : {0.1, 0.5, 0.85}) {
      const BezierPoint p = FlatBezier(c.a, c.b, u);
      EXPECT_NEAR(EvaluateCurve(curve, At(p.seconds)), p.value, 1e-9) << "u = " << u;
    }
  }
}

TEST(CurveTest, WeightOf3333IsExactlyOneThird) {
  const AnimCurve weighted = Curve(
      {0, 1}, {0, 1},
      {User(0.5f, 2, kKeyWeightedRight | kKeyWeightedNextLeft, Weights(3333, 3333)), kLinear});
  const AnimCurve plain = Curve({0, 1}, {0, 1}, {User(0.5f, 2), kLinear});
  for (const double s : {0.2, 0.5, 0.7}) {
    EXPECT_EQ(EvaluateCurve(weighted, At(s)), EvaluateCurve(plain, At(s)));
  }
}

TEST(CurveTest, KochanekBartelsSlopes) {
  // Keys (0, 0), (1, 1), (2, 3): at the middle key the slope from the left is 1, to the right 2.
  // On the last segment at u = 1/2 the value is 1.75 + s/8 for the middle key's right slope s
  // (the last key, without parameters, keeps its one-sided slope 2).
  struct Case {
    float tension, continuity, bias;
    double rightSlope;
  };
  for (const Case& c : {Case{0, 0, 0, 1.5}, Case{0, 0, 1, 1}, Case{0, 0, -1, 2}, Case{0, 1, 0, 1},
                        Case{0, -1, 0, 2}, Case{1, 0, 0, 0}, Case{-1, 0, 0, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.tension << " " << c.continuity << " " << c.bias);
    const AnimCurve curve = Curve(
        {0, 1, 2}, {0, 1, 3}, {Tcb(0, 0, 0), Tcb(c.tension, c.continuity, c.bias), Tcb(0, 0, 0)});
    EXPECT_NEAR(EvaluateCurve(curve, At(1.5)), 1.75 + c.rightSlope / 8, 1e-12);
  }
}

TEST(CurveTest, AutomaticSlopes) {
  // On the segment from (0 s, v0) to (1 s, v1) at u = 1/2, with the first key's slope s0 and the
  // middle key's s1, the value is (v0 + v1)/2 + (s0 − s1)/8. Each key's own flags decide its
  // slope; the first key's attribute holds the bias word of the middle key's left side.
  struct Case {
    const char* name;
    std::vector<float> values;  // at 0, 1 and 3 seconds
    KeyAttribute first, middle;
    double s0, s1;
  };
  const Case cases[] = {
      // δ = 1/3: ½·0 + ½·(2·⅔ + (−1)·⅓).
      {"weighted by position", {0, 2, 0}, Auto(), Auto(), 2, 0.5},
      {"no tangent flag is automatic", {0, 2, 0}, {kKeyCubic, {}}, {kKeyCubic, {}}, 2, 0.5},
      {"automatic wins over user", {0, 2, 0}, Auto(kKeyTangentUser, 9, 0), Auto(), 2, 0.5},
      {"time independent", {0, 2, 0}, Auto(), Auto(kKeyTimeIndependent), 2, 0},
      // The left bias is mirrored: positive leans toward the left difference 2.
      {"left bias toward the left", {0, 2, 0}, Auto(0, 0, 50), Auto(), 2, 1.25},
      {"left bias toward the right", {0, 2, 0}, Auto(0, 0, -50), Auto(), 2, -0.25},
      {"full left bias", {0, 2, 0}, Auto(0, 0, 100), Auto(), 2, 2},
      {"right bias of the first key", {0, 2, 0}, Auto(0, 100, 0), Auto(), 2, 0.5},
      {"no bias on a time-independent key",
       {0, 2, 0},
       Auto(0, 0, 61.7f),
       Auto(kKeyTimeIndependent),
       2,
       0},
      {"unclamped", {0, 1, 1}, Auto(), Auto(kKeyTimeIndependent), 1, 1.0 / 3},
      {"clamped next to an equal key",
       {0, 1, 1},
       Auto(),
       Auto(kKeyTimeIndependent | kKeyClamp),
       1,
       0},
      {"clamped at the end of the curve",
       {0, 2, 0},
       Auto(kKeyTimeIndependent | kKeyClamp),
       Auto(kKeyTimeIndependent),
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnimCurve curve = Curve({0, 1, 3}, c.values, {c.first, c.middle, Auto()});
    const double v0 = c.values[0], v1 = c.values[1];
    EXPECT_NEAR(EvaluateCurve(curve, At(0.5)), (v0 + v1) / 2 + (c.s0 - c.s1) / 8, 1e-12);
  }
}

TEST(CurveTest, BiasedUnbrokenKeyKeepsOneTangent) {
  // The middle key's right bias is -40, its left bias (kept by the first key) +40.
  const AnimCurve curve = Curve({0, 1, 3}, {0, 2, 0}, {Auto(0, 0, 40), Auto(0, -40, 0), Auto()});
  const double h = 1e-4;
  const double before = (EvaluateCurve(curve, At(1)) - EvaluateCurve(curve, At(1 - h))) / h;
  const double after = (EvaluateCurve(curve, At(1 + h)) - EvaluateCurve(curve, At(1))) / h;
  EXPECT_NEAR(before, 1.1, 1e-3);  // 0.5·0.6 + 2·0.4
  EXPECT_NEAR(after, 1.1, 1e-3);
}

TEST(CurveTest, ClampProgressiveFlattensTheEnds) {
  const uint32_t kClampProgressive = 0x4000;  // "GenericClampProgressive"
  const AnimCurve curve =
      Curve({0, 1, 3}, {0, 2, 0},
            {Auto(kKeyTimeIndependent | kClampProgressive), Auto(kKeyTimeIndependent), Auto()});
  EXPECT_NEAR(EvaluateCurve(curve, At(0.5)), 1, 1e-12);  // flat at both keys: the midpoint
}

// Maya's automatic keys: cubic, automatic, time independent (8192) and progressively clamped
// (16384). Maya frames are 24 to the second.
constexpr uint32_t kMayaAutomatic =
    kKeyCubic | kKeyTangentAuto | kKeyTimeIndependent | kKeyClampProgressive;
constexpr int64_t kMayaFrame = 1924423250;

// A curve whose keys all share one attribute of `flags`, as the exporters write them.
AnimCurve SharedAttribute(std::vector<int64_t> times, std::vector<float> values, uint32_t flags) {
  AnimCurve curve;
  curve.times = std::move(times);
  curve.values = std::move(values);
  curve.attributes = {{flags, {}}};
  curve.keyAttribute.assign(curve.times.size(), 0);
  return curve;
}

TEST(CurveTest, AutomaticSlopesOfKeys) {
  // Keys of the spin scene's joint1 rotation x (maya_game_sausage_spin): Maya's own keys at its
  // frames 20, 27, 39 and 42, and the 7.5 file's samples at frames 38, 39 and 40. Where a row
  // says "6.1", the expected slope is the one the version-6.1 file of the scene stores.
  const std::vector<int64_t> spinRise = {20 * kMayaFrame, 27 * kMayaFrame, 39 * kMayaFrame};
  const std::vector<float> spinRiseValues = {0, 77.7956314f, 162.715546f};
  const std::vector<int64_t> spinPeak = {27 * kMayaFrame, 39 * kMayaFrame, 42 * kMayaFrame};
  const std::vector<float> spinPeakValues = {77.7956314f, 162.715546f, 0};
  const std::vector<int64_t> spinEnd = {38 * kMayaFrame, 39 * kMayaFrame, 40 * kMayaFrame};
  const std::vector<float> spinEndValues = {161.698853f, 162.715546f, 120.530037f};
  // maya_resampled's own keys at frames 1, 6 and 7: frame 6 lies just above a trough.
  const std::vector<int64_t> nearTrough = {1 * kMayaFrame, 6 * kMayaFrame, 7 * kMayaFrame};
  const std::vector<float> nearTroughValues = {0, -5.14327097f, -5.21998119f};
  const uint32_t plainClamp = kKeyCubic | kKeyTangentAuto | kKeyTimeIndependent | kKeyClamp;
  struct Case {
    const char* name;
    std::vector<int64_t> times;
    std::vector<float> values;
    uint32_t flags;
    size_t key;
    double slope;  // on both sides
    double tolerance;
  };
  const Case cases[] = {
      // Time independent: the slope between the neighbours, 162.715546 / (19/24 s).
      {"inner key, 6.1", spinRise, spinRiseValues, kMayaAutomatic, 1, 205.535416, 1e-4},
      {"first key is flat, 6.1", spinRise, spinRiseValues, kMayaAutomatic, 0, 0, 0},
      {"peak is flat, 6.1", spinPeak, spinPeakValues, kMayaAutomatic, 1, 0, 0},
      {"peak sample is flat, 6.1", spinEnd, spinEndValues, kMayaAutomatic, 1, 0, 0},
      // The 6.1 file has -1735.63 here: Maya's curve runs on to its key at frame 42.
      {"last key is flat", spinEnd, spinEndValues, kMayaAutomatic, 2, 0, 0},
      // The slope between the neighbours (-20.88) would carry the handle below the trough's
      // value: 3 × (-5.21998 + 5.14327) × 24. The values' own rounding leaves 2e-6 of it.
      {"eased toward a trough, 6.1", nearTrough, nearTroughValues, kMayaAutomatic, 1, -5.52313,
       2e-5},
      // maya_long_keyframes: the neighbours lie 8.6 and 25.6 hours away; the left handle reaches
      // the left neighbour's value at 3 × 1 / 30842.067 s.
      {"eased toward a near neighbour, 6.1",
       {-4503553764113200, -3079077200000000, -923721620461400},
       {-21, -20, -5.9f},
       kMayaAutomatic,
       1,
       9.726974531e-05,
       1e-12},
      // Without 16384 nothing is clamped; without 8192 the slope weighs the two sides by time,
      // ½·205.535 + ½·(266.728·12/19 + 169.840·7/19), and the limit still applies.
      {"time independent, unclamped peak", spinPeak, spinPeakValues,
       kKeyCubic | kKeyTangentAuto | kKeyTimeIndependent, 1, -124.473010, 1e-4},
      {"unclamped first key: one-sided", spinRise, spinRiseValues,
       kKeyCubic | kKeyTangentAuto | kKeyTimeIndependent, 0, 266.727879, 1e-4},
      {"weighted by time", spinRise, spinRiseValues, kKeyCubic | kKeyTangentAuto, 1, 218.283854,
       1e-4},
      {"progressive clamp weighted by time: peak", spinPeak, spinPeakValues,
       kKeyCubic | kKeyTangentAuto | kKeyClampProgressive, 1, 0, 0},
      {"progressive clamp weighted by time: eased (from -13.26)", nearTrough, nearTroughValues,
       kKeyCubic | kKeyTangentAuto | kKeyClampProgressive, 1, -5.52313, 2e-5},
      // The plain clamp (4096) flattens only beside an equal value and at the ends.
      {"plain clamp keeps a peak's slope", spinPeak, spinPeakValues, plainClamp, 1, -124.473010,
       1e-4},
      {"plain clamp beside an equal value",
       spinRise,
       {0, 77.7956314f, 77.7956314f},
       plainClamp,
       1,
       0,
       0},
      {"plain clamp, first key", spinRise, spinRiseValues, plainClamp, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnimCurve curve = SharedAttribute(c.times, c.values, c.flags);
    const KeySlopes slopes = KeySlopesAt(curve, c.key);
    // An end key has no segment on its open side, where the slope is 0.
    EXPECT_NEAR(slopes.left, c.key > 0 ? c.slope : 0, c.tolerance);
    EXPECT_NEAR(slopes.right, c.key + 1 < c.times.size() ? c.slope : 0, c.tolerance);
  }
}

// Maya resampled the spin scene's curves at every frame of its take (20 to 40); the 6.1 file keeps
// each sample's value and the curve's slope there (joint1 rotation x, below). Maya's own keys,
// automatic, give that curve: its keys at frames 20, 27 and 39, and a key at frame 42, beyond the
// take, whose value 0 the samples at frames 39 and 40 imply.
TEST(CurveTest, MayasAutomaticKeysGiveTheSpinSceneSamples) {
  const AnimCurve curve =
      SharedAttribute({20 * kMayaFrame, 27 * kMayaFrame, 39 * kMayaFrame, 42 * kMayaFrame},
                      {0, 77.7956314f, 162.715546f, 0}, kMayaAutomatic);
  struct Sample {
    double value, slope;
  };
  const Sample samples[] = {
      {0, 0},
      {3.26072907, 149.822754},
      {11.9275408, 259.492004},
      {24.3273716, 329.007690},
      {38.7871590, 358.369904},
      {53.6338387, 347.578552},
      {67.1943512, 296.633759},
      {77.7956314, 205.535416},
      {86.6626282, 219.148865},
      {95.9804077, 227.172958},
      {105.516068, 229.607712},
      {115.036743, 226.453094},
      {124.309540, 217.709152},
      {133.101547, 203.375885},
      {141.179901, 183.453262},
      {148.311691, 157.941299},
      {154.264038, 126.839996},
      {158.804062, 90.1493378},
      {161.698853, 47.8693237},
      {162.715546, 0},
      {120.530037, -1735.63257},
  };
  // Between keys the slope is measured across ±10 microseconds; on a key it is the key's own.
  const int64_t h = kSecond / 100000;
  const double across = 2.0 * h / kSecond;
  for (int frame = 20; frame <= 40; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    const Sample& sample = samples[frame - 20];
    const int64_t t = frame * kMayaFrame;
    EXPECT_NEAR(EvaluateCurve(curve, t), sample.value, 2e-5);
    const auto key = std::find(curve.times.begin(), curve.times.end(), t);
    const double slope =
        key != curve.times.end()
            ? KeySlopesAt(curve, static_cast<size_t>(key - curve.times.begin())).right
            : (EvaluateCurve(curve, t + h) - EvaluateCurve(curve, t - h)) / across;
    EXPECT_NEAR(slope, sample.slope, 2e-4 + 2e-7 * std::abs(sample.slope));
  }
}

// Clamped automatic curves as Maya exports them (flags Cubic|TangeantAuto|GenericTimeIndependent|
// GenericClampProgressive, weights packed but not flagged), with Maya's values at two frames: its
// own evaluation, read back from the meshes it exported at those times.
TEST(CurveTest, ExportedMayaCurvesMatchTheAuthoringTool) {
  const KeyAttribute maya{0x6108, {0, 0, 218434821, 0}};
  KeyAttribute mayaWithSlope = maya;  // the key's right neighbour keeps its computed slope
  mayaWithSlope.words[1] = Word(61.7142868f);
  const int64_t frame = 769769300;
  struct Case {
    const char* name;
    std::vector<int64_t> times;
    std::vector<float> values;
    std::vector<KeyAttribute> attributes;
    Extrapolation pre, post;
    double atFrame65, atFrame200;
  };
  const Case cases[] = {
      {"two keys, repetition with offset",
       {1924423250, 76976930000},
       {0, -20},
       {maya, maya},
       {},
       {'A', -1},
       -14.1185792,
       -40.0387734},
      {"two keys, repetition",
       {1924423250, 96221162500},
       {0, 360},
       {maya, maya},
       {},
       {'R', -1},
       185.509439,
       239.594047},
      {"three keys with a stored slope, repetition",
       {1924423250, 46186158000, 69279237000},
       {0, 45, 90},
       {mayaWithSlope, maya, maya},
       {'R', -1},
       {'R', -1},
       51.9047619,
       9.76633517},
      {"three keys, extremum in the middle",
       {1924423250, 15395386000, 30790772000},
       {0, 35, 0},
       {maya, maya, maya},
       {},
       {'A', -1},
       23.9257812,
       21.2244898},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnimCurve curve;
    curve.times = c.times;
    curve.values = c.values;
    curve.attributes = c.attributes;
    for (uint32_t i = 0; i < c.times.size(); ++i) curve.keyAttribute.push_back(i);
    curve.pre = c.pre;
    curve.post = c.post;
    EXPECT_NEAR(EvaluateCurve(curve, 65 * frame), c.atFrame65, 1e-5);
    EXPECT_NEAR(EvaluateCurve(curve, 200 * frame), c.atFrame200, 1e-5);
  }
}

TEST(CurveTest, Extrapolation) {
  // Keys (1 s, 0) and (2 s, 10), linear: a period of one second.
  struct Case {
    char type;
    int32_t repetition;
    double seconds;
    double expected;
  };
  const Case after[] = {
      {'C', 0, 3.5, 10},    {0, -1, 3.5, 10},     {'X', -1, 3.5, 10}, {'R', -1, 2.25, 2.5},
      {'R', -1, 3.5, 5},    {'R', 1, 2.5, 5},     {'R', 1, 3.5, 10},  {'R', 0, 2.5, 10},
      {'M', -1, 2.25, 7.5}, {'M', -1, 3.25, 2.5}, {'M', 1, 3.5, 0},   {'M', 2, 4.5, 10},
      {'A', -1, 2.5, 15},   {'A', -1, 3.5, 25},   {'A', 1, 4.5, 20},  {'A', 0, 4.5, 10},
      {'K', -1, 3, 20},     {'K', 0, 2.5, 15},
  };
  const Case before[] = {
      {'C', 0, 0, 0},        {0, 0, -5, 0},           {'R', -1, 0.25, 2.5},  {'R', -1, -0.75, 2.5},
      {'R', 1, -0.5, 0},     {'M', -1, 0.25, 7.5},    {'M', -1, -0.75, 2.5}, {'M', 1, -0.5, 10},
      {'A', -1, 0.25, -7.5}, {'A', -1, -0.75, -17.5}, {'A', 1, -0.5, -10},   {'K', -1, 0, -10},
  };
  for (const Case& c : after) {
    SCOPED_TRACE(::testing::Message()
                 << "after " << c.type << " " << c.repetition << " " << c.seconds);
    AnimCurve curve = Curve({1, 2}, {0, 10}, {kLinear, kLinear});
    curve.post = {c.type, c.repetition};
    curve.pre = {'R', -1};  // must not matter
    EXPECT_NEAR(EvaluateCurve(curve, At(c.seconds)), c.expected, 1e-9);
  }
  for (const Case& c : before) {
    SCOPED_TRACE(::testing::Message()
                 << "before " << c.type << " " << c.repetition << " " << c.seconds);
    AnimCurve curve = Curve({1, 2}, {0, 10}, {kLinear, kLinear});
    curve.pre = {c.type, c.repetition};
    curve.post = {'R', -1};
    EXPECT_NEAR(EvaluateCurve(curve, At(c.seconds)), c.expected, 1e-9);
  }
}

TEST(CurveTest, KeepSlopeFollowsTheEndTangents) {
  AnimCurve cubic = Curve({1, 2}, {0, 10}, {User(3, 4), User(0, 0)});
  cubic.pre = cubic.post = {'K', 0};
  EXPECT_NEAR(EvaluateCurve(cubic, At(0)), -3, 1e-12);
  EXPECT_NEAR(EvaluateCurve(cubic, At(3)), 14, 1e-12);
  AnimCurve stepped = Curve({1, 2}, {0, 10}, {{kKeyConstant, {}}, kLinear});
  stepped.pre = stepped.post = {'K', 0};
  EXPECT_EQ(EvaluateCurve(stepped, At(0)), 0);
  EXPECT_EQ(EvaluateCurve(stepped, At(3)), 10);
}

TEST(CurveTest, RepetitionUsesTheCurveShape) {
  // A cubic repeat is evaluated through the key segments, not as a line between the ends.
  AnimCurve curve = Curve({0, 1}, {0, 1}, {User(0, 0), User(0, 0)});
  curve.post = {'R', -1};
  EXPECT_NEAR(EvaluateCurve(curve, At(5.5)), EvaluateCurve(curve, At(0.5)), 1e-12);
  EXPECT_NEAR(EvaluateCurve(curve, At(5.25)), 0.15625, 1e-12);
}

TEST(CurveTest, HostileCurvesNeitherCrashNorHang) {
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<AnimCurve> curves;
  // More times than values and more values than times.
  curves.push_back(Curve({0, 1, 2}, {1, 2}, {kLinear}));
  curves.push_back(Curve({0}, {1, 2, 3}, {kLinear}));
  // No attributes at all, and attribute indices out of range.
  AnimCurve bare = Curve({0, 1, 2}, {1, 2, 3}, {});
  bare.keyAttribute.clear();
  curves.push_back(bare);
  AnimCurve dangling = Curve({0, 1, 2}, {1, 2, 3}, {Auto()});
  dangling.keyAttribute = {7, 0xFFFFFFFF, 1};
  curves.push_back(dangling);
  // Unsorted and equal times, with automatic slopes dividing by their differences.
  curves.push_back(Curve({2, 0, 1, 1, 3}, {1, 2, 3, 4, 5}, {Auto(), Auto(), Auto(), Auto()}));
  curves.push_back(Curve({1, 1, 1}, {1, 2, 3}, {Auto(), Tcb(1, 1, 1), kLinear}));
  // Not-a-number values and slopes, weights at the extremes.
  curves.push_back(Curve({0, 1, 2}, {nan, 1, nan},
                         {User(nan, nan, kKeyWeightedRight | kKeyWeightedNextLeft, 0x80008000),
                          Tcb(nan, nan, nan), Auto(0, nan, nan)}));
  // Keys at the ends of the time range.
  AnimCurve wide;
  wide.times = {kMin, -1, kMax};
  wide.values = {1, 2, 3};
  wide.attributes = {Auto(), User(1e30f, -1e30f, kKeyWeightedRight, 0xFFFF)};
  wide.keyAttribute = {0, 1, 0};
  curves.push_back(wide);
  AnimCurve tiny = Curve({0, 0}, {1, 2}, {kLinear});
  tiny.times = {5, 6};
  curves.push_back(tiny);

  for (AnimCurve& curve : curves) {
    for (const char type : {'C', 'R', 'M', 'A', 'K', '?'}) {
      for (const int32_t repetition : {-1, 0, 3, std::numeric_limits<int32_t>::max()}) {
        curve.pre = curve.post = {type, repetition};
        for (const int64_t t : {kMin, kMin + 1, int64_t{-7}, int64_t{0}, int64_t{5}, At(0.5), At(1),
                                At(1.5), At(2.75), kMax - 1, kMax}) {
          (void)EvaluateCurve(curve, t);
        }
      }
    }
  }
  // Reaching this line is the test; a sanity check that garbage did not poison good keys:
  EXPECT_EQ(EvaluateCurve(curves[0], At(0.5)), 1.5);
}

}  // namespace
}  // namespace fbxbake::detail
