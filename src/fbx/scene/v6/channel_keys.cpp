// The keys of a version-6 component channel (and of the legacy layer's, whose key version 4002
// takes the same form). "Key" is one flat list: per key its time, its value and a mode letter
// with what the mode needs:
//   C s | C n                     constant: hold this key's value, or take the next key's at once
//   L                             linear
//   U s|b R N  (n | a W V | r W | l V)
//   U a        (n | a W V | r W | l V)
//                                 cubic with the slopes given (s; b: broken) or automatic (a),
//                                 then no weights, both, the right one or the next left one
// R and N are this key's right slope and the next key's left slope in value per second, W and V
// this key's right weight and the next key's left weight as fractions of the interval: the
// quantities a version-7 curve stores in its key attributes, in the same units, so each key
// becomes the attribute a version-7 file gives that key and both evaluate alike.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "fbx/scene/detail/scene_reading.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

constexpr int32_t kUnweighted = kKeyWeightOne / 3;

// Automatic slopes as the exporters that write them compute them: the version-7 twins of their
// files give these keys the flags of Maya's automatic keys (time independent, progressively
// clamped), and the authoring tool's own frames agree with those.
constexpr uint32_t kAutomatic =
    kKeyCubic | kKeyTangentAuto | kKeyTimeIndependent | kKeyClampProgressive;

// A weight as the attribute stores it. Weights outside [0, 1] would make the curve's time run
// backwards, so they are held there; one that is not a number stays at one third.
uint32_t WeightUnits(double fraction) {
  if (std::isnan(fraction)) return kUnweighted;
  return static_cast<uint32_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * kKeyWeightOne));
}

uint32_t SlopeWord(double slope) { return std::bit_cast<uint32_t>(static_cast<float>(slope)); }

// Takes the values of the "Key" record one at a time; `damaged` once a value is missing or a
// letter is not one the form allows.
struct KeyList {
  FbxReader& reader;
  bool damaged = false;

  bool Has() {
    damaged = damaged || ValuesLeft(reader) == 0;
    return !damaged;
  }
  int64_t Time() { return Has() ? ReadInt64(reader) : 0; }
  double Number() { return Has() ? ReadDouble(reader) : 0; }
  // A one-letter value: a character in binary files, a one-letter token in ASCII files.
  char Letter() {
    if (!Has()) return 0;
    if (ValueTypeCode(reader) == 'C') return ReadChar(reader);
    const std::string text = ReadText(reader);
    return text.size() == 1 ? text[0] : '\0';
  }
  void Refuse() { damaged = true; }
};

// The weights of a cubic key: after the weight letter, none, both, the right or the next left.
void ReadWeights(KeyList& list, KeyAttribute& attribute) {
  uint32_t right = kUnweighted, nextLeft = kUnweighted;
  switch (list.Letter()) {
    case 'n':
      break;
    case 'a':
      attribute.flags |= kKeyWeightedRight | kKeyWeightedNextLeft;
      right = WeightUnits(list.Number());
      nextLeft = WeightUnits(list.Number());
      break;
    case 'r':
      attribute.flags |= kKeyWeightedRight;
      right = WeightUnits(list.Number());
      break;
    case 'l':
      attribute.flags |= kKeyWeightedNextLeft;
      nextLeft = WeightUnits(list.Number());
      break;
    default:
      list.Refuse();
  }
  attribute.words[2] = right | nextLeft << 16;
}

// What follows the value of one key; the attribute it makes.
KeyAttribute ReadMode(KeyList& list) {
  KeyAttribute attribute;
  switch (list.Letter()) {
    case 'C':
      attribute.flags = kKeyConstant;
      switch (list.Letter()) {
        case 's':
          break;
        case 'n':
          attribute.flags |= kKeyConstantNext;
          break;
        default:
          list.Refuse();
      }
      return attribute;
    case 'L':
      attribute.flags = kKeyLinear;
      return attribute;
    case 'U':
      switch (list.Letter()) {
        case 's':
          attribute.flags = kKeyCubic | kKeyTangentUser;
          break;
        case 'b':
          attribute.flags = kKeyCubic | kKeyTangentUser | kKeyGenericBreak;
          break;
        case 'a':
          attribute.flags = kAutomatic;
          break;
        default:
          list.Refuse();
          return attribute;
      }
      if (attribute.flags & kKeyTangentUser) {
        attribute.words[0] = SlopeWord(list.Number());
        attribute.words[1] = SlopeWord(list.Number());
      }
      ReadWeights(list, attribute);
      return attribute;
    default:
      list.Refuse();
      return attribute;
  }
}

bool SameAttribute(const KeyAttribute& a, const KeyAttribute& b) {
  return a.flags == b.flags && a.words == b.words;
}

// How a key list ended: at a key it could not read, or at the count with values still after it.
struct KeysEnd {
  bool damaged = false;
  bool valuesLeft = false;
};

// Reads at most `limit` keys of the "Key" record under the cursor; consecutive keys of one form
// share their attribute.
KeysEnd ReadKeys(FbxReader& reader, int64_t limit, AnimCurve& curve) {
  KeyList list{reader};
  // Each key takes at least three values, so the reservation is bounded by the record.
  const int64_t room = std::min<int64_t>(limit, ValuesLeft(reader) / 3);
  curve.times.reserve(static_cast<size_t>(room));
  curve.values.reserve(static_cast<size_t>(room));
  curve.keyAttribute.reserve(static_cast<size_t>(room));
  for (int64_t k = 0; k < limit && ValuesLeft(reader) > 0; ++k) {
    const int64_t time = list.Time();
    const double value = list.Number();
    const KeyAttribute attribute = ReadMode(list);
    if (list.damaged) return {true, false};  // the keys before this one stand
    if (curve.attributes.empty() || !SameAttribute(curve.attributes.back(), attribute)) {
      curve.attributes.push_back(attribute);
    }
    curve.times.push_back(time);
    curve.values.push_back(static_cast<float>(value));
    curve.keyAttribute.push_back(static_cast<uint32_t>(curve.attributes.size() - 1));
  }
  return {false, ValuesLeft(reader) > 0};
}

// Tells the user when the key list could not be read to its end, or disagrees with "KeyCount"
// (`count`, when the channel has one); the keys read before that stand.
void WarnAboutKeys(FbxReader& reader, std::string_view channel, const KeysEnd& end,
                   std::optional<int64_t> count, size_t keys) {
  const auto counted = [](int64_t n) { return std::to_string(n) + (n == 1 ? " key" : " keys"); };
  const std::string before = keys == 0   ? "no key before it is kept"
                             : keys == 1 ? "the key before it is kept"
                                         : "the " + std::to_string(keys) + " keys before it are kept";
  if (end.damaged) {
    reader.warnings.push_back(
        {"Key", std::string(channel),
         "key " + std::to_string(keys) +
             " cannot be read (a value is missing, or a letter is not one its form allows); " +
             before, WarningCode::Keys});
  } else if (count && static_cast<int64_t>(keys) < *count) {
    reader.warnings.push_back({"KeyCount", std::string(channel),
                               "gives " + counted(*count) + " where Key holds " +
                                   std::to_string(keys) + "; those are kept",
                               WarningCode::Keys});
  } else if (count && end.valuesLeft) {
    reader.warnings.push_back({"KeyCount", std::string(channel),
                               "gives " + counted(*count) +
                                   " where Key holds more; the keys past the first " +
                                   std::to_string(keys) + " not read",
                               WarningCode::Keys});
  }
}

}  // namespace

bool ReadChannelKeys(FbxReader& reader, int32_t oldestKeyVersion, AnimCurve& curve,
                             std::string_view channel, FbxError& error) {
  const int32_t keyVersion = ReadNamed(reader, "KeyVer", kNewestKeyVersion, ReadInt32);
  // Without a count the list decides; a count that disagrees with it keeps the fewer keys.
  std::optional<int64_t> count;
  if (FindRecord(reader, "KeyCount")) {
    count = ReadInt64(reader);
    FinishRecord(reader);
  }
  const int64_t limit = std::max<int64_t>(0, count.value_or(INT64_MAX));
  if (keyVersion >= oldestKeyVersion && keyVersion <= kNewestKeyVersion &&
      FindRecord(reader, "Key")) {
    const KeysEnd end = ReadKeys(reader, limit, curve);
    WarnAboutKeys(reader, channel, end, count, curve.times.size());
    FinishRecord(reader);
  }
  return ReadExtrapolation(reader, "Pre-Extrapolation", curve.pre, error) &&
         ReadExtrapolation(reader, "Post-Extrapolation", curve.post, error);
}

}  // namespace fbxbake::detail
