// Animation objects: the keys of curves, the channels of curve nodes and the plain fields of
// stacks and layers.
#include <algorithm>
#include <bit>
#include <charconv>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "fbx/scene/detail/scene_reading.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// Key versions from this one on store keys as parallel arrays; older ones are not read.
constexpr int32_t kArrayKeyVersion = 4007;

// The attribute given to keys of a curve that stores none: cubic with automatic tangents, as a
// key is made by default.
constexpr uint32_t kDefaultKeyFlags = kKeyCubic | kKeyTangentAuto;

// The four data words of every attribute, as raw 32-bit patterns. Binary files (and ASCII files of
// key version 4007) store singles; other ASCII files store the patterns as integers.
std::vector<uint32_t> ReadAttributeWords(FbxReader& reader, int32_t keyVersion) {
  std::vector<uint32_t> words;
  if (!FindRecord(reader, "KeyAttrDataFloat")) return words;
  if (reader.container == FbxContainer::Binary || keyVersion == kArrayKeyVersion) {
    std::vector<float> singles = ReadFloatArray(reader);
    words.reserve(singles.size());
    for (float single : singles) words.push_back(std::bit_cast<uint32_t>(single));
  } else {
    std::vector<int32_t> patterns = ReadInt32Array(reader);
    words.reserve(patterns.size());
    for (int32_t pattern : patterns) words.push_back(static_cast<uint32_t>(pattern));
  }
  FinishRecord(reader);
  return words;
}

template <class T, class Read>
std::vector<T> ReadNamedArray(FbxReader& reader, std::string_view name, Read read) {
  if (!FindRecord(reader, name)) return {};
  std::vector<T> values = read(reader);
  FinishRecord(reader);
  return values;
}

// "1 key", "3 keys".
std::string Counted(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The curve's default as the warnings quote it: the shortest spelling that reads back the same
// single, in every locale.
std::string DefaultText(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Tells the user when the curve's values do not cover its key times one for one: keys past the
// values take the curve's default, values past the keys are not read.
void WarnAboutKeyValues(FbxReader& reader, std::string_view record, const AnimCurve& curve) {
  const size_t keys = curve.times.size(), values = curve.values.size();
  const std::string fallback = "the curve's default, " + DefaultText(curve.defaultValue);
  if (record.empty()) {
    WarnAboutRecord(reader, WarningCode::Keys, "KeyTime",
                    "gives " + Counted(keys, "key", "keys") +
                        " but the curve has no KeyValueFloat or KeyValueDouble; each takes " +
                        fallback);
  } else if (values < keys) {
    WarnAboutRecord(reader, WarningCode::Keys, std::string(record),
                    "holds " + Counted(values, "value", "values") + " for " +
                        Counted(keys, "key time", "key times") + "; the last " +
                        Counted(keys - values, "key takes ", "keys take ") + fallback);
  } else if (values > keys) {
    WarnAboutRecord(reader, WarningCode::Keys, std::string(record),
                    "holds " + Counted(values, "value", "values") + " for " +
                        Counted(keys, "key time", "key times") + "; the last " +
                        std::to_string(values - keys) + " not read");
  }
}

// Tells the user when the key attribute arrays do not fit together or do not cover the keys, with
// the fallback AssignKeyAttributes takes.
void WarnAboutKeyAttributes(FbxReader& reader, size_t keys, const std::vector<int32_t>& flags,
                            const std::vector<uint32_t>& words,
                            const std::vector<int32_t>& refCounts) {
  const size_t attributes = flags.size();
  if (attributes == 0) {
    WarnAboutRecord(reader, WarningCode::Keys, "KeyAttrFlags",
                    "holds no attribute for " + Counted(keys, "key", "keys") +
                        "; each is cubic with automatic tangents");
  }
  if (words.size() != 4 * attributes) {
    const size_t needed = 4 * attributes;
    WarnAboutRecord(
        reader, WarningCode::Keys, "KeyAttrDataFloat",
        "holds " + Counted(words.size(), "word", "words") + " for " +
            Counted(attributes, "attribute", "attributes") + " (four each); " +
            (words.size() < needed ? "the missing " + std::to_string(needed - words.size()) +
                                         " taken as 0"
                                   : "the last " + std::to_string(words.size() - needed) +
                                         " not read"));
  }
  // One note for the reference counts: the keys they miss or pass first, else the attributes
  // they count past.
  const int64_t counted =
      std::accumulate(refCounts.begin(), refCounts.end(), int64_t{0},
                      [](int64_t sum, int32_t count) { return sum + std::max(count, 0); });
  const auto given = static_cast<uint64_t>(counted);
  if (given < keys) {
    WarnAboutRecord(reader, WarningCode::Keys, "KeyAttrRefCount",
                    "gives attributes to " + std::to_string(given) + " of " +
                        Counted(keys, "key", "keys") + "; the last " +
                        Counted(keys - given, "takes", "take") + " the last attribute");
  } else if (given > keys) {
    WarnAboutRecord(reader, WarningCode::Keys, "KeyAttrRefCount",
                    "gives attributes to " + Counted(given, "key", "keys") + " of " +
                        std::to_string(keys) + "; the last " + std::to_string(given - keys) +
                        " not read");
  } else if (attributes > 0 && refCounts.size() > attributes) {
    WarnAboutRecord(reader, WarningCode::Keys, "KeyAttrRefCount",
                    "counts keys for " + Counted(refCounts.size(), "attribute", "attributes") +
                        " where KeyAttrFlags holds " + std::to_string(attributes) +
                        "; the keys of the last " + std::to_string(refCounts.size() - attributes) +
                        " take the last attribute");
  }
}

// Gives every key one value and one valid attribute, whatever the arrays' lengths: missing values
// take the curve's default, keys past the reference counts take the last attribute.
void AssignKeyAttributes(AnimCurve& curve, const std::vector<int32_t>& flags,
                         const std::vector<uint32_t>& words,
                         const std::vector<int32_t>& refCounts) {
  size_t keys = curve.times.size();
  curve.values.resize(keys, curve.defaultValue);
  curve.attributes.resize(flags.size());
  for (size_t j = 0; j < flags.size(); ++j) {
    curve.attributes[j].flags = static_cast<uint32_t>(flags[j]);
    for (size_t w = 0; w < 4 && 4 * j + w < words.size(); ++w) {
      curve.attributes[j].words[w] = words[4 * j + w];
    }
  }
  if (curve.attributes.empty()) curve.attributes.push_back({kDefaultKeyFlags, {}});
  uint32_t last = static_cast<uint32_t>(curve.attributes.size() - 1);
  curve.keyAttribute.assign(keys, last);
  size_t key = 0;
  for (size_t j = 0; j < refCounts.size() && key < keys; ++j) {
    uint32_t attribute = std::min(static_cast<uint32_t>(j), last);
    for (int64_t k = 0; k < refCounts[j] && key < keys; ++k) curve.keyAttribute[key++] = attribute;
  }
}

}  // namespace

bool ReadExtrapolation(FbxReader& reader, std::string_view name,
                               Extrapolation& extrapolation, FbxError& error) {
  if (!FindRecord(reader, name)) return true;
  {
    const EnteredBlock block(reader, error);
    if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
    extrapolation.type = ReadNamed(reader, "Type", char{0}, ReadChar);
    extrapolation.repetition = ReadNamed(reader, "Repetition", 0, ReadInt32);
  }
  FinishRecord(reader);
  return true;
}

bool ReadCurveContent(FbxReader& reader, AnimCurve& curve, FbxError& error) {
  if (!FindRecord(reader, "Default")) return true;
  curve.defaultValue = static_cast<float>(ReadDouble(reader));
  FinishRecord(reader);
  int32_t keyVersion = ReadNamed(reader, "KeyVer", 0, ReadInt32);
  if (keyVersion < kArrayKeyVersion) return true;
  curve.times = ReadNamedArray<int64_t>(reader, "KeyTime", ReadInt64Array);
  if (curve.times.empty()) return true;
  std::string_view valuesRecord;
  if (FindRecord(reader, "KeyValueFloat")) {
    valuesRecord = "KeyValueFloat";
    curve.values = ReadFloatArray(reader);
    FinishRecord(reader);
  } else if (FindRecord(reader, "KeyValueDouble")) {
    valuesRecord = "KeyValueDouble";
    std::vector<double> doubles = ReadDoubleArray(reader);
    FinishRecord(reader);
    curve.values.reserve(doubles.size());
    for (double value : doubles) curve.values.push_back(static_cast<float>(value));
  }
  WarnAboutKeyValues(reader, valuesRecord, curve);
  if (curve.values.size() > curve.times.size()) curve.values.resize(curve.times.size());
  std::vector<int32_t> flags = ReadNamedArray<int32_t>(reader, "KeyAttrFlags", ReadInt32Array);
  std::vector<uint32_t> words = ReadAttributeWords(reader, keyVersion);
  std::vector<int32_t> refCounts =
      ReadNamedArray<int32_t>(reader, "KeyAttrRefCount", ReadInt32Array);
  WarnAboutKeyAttributes(reader, curve.times.size(), flags, words, refCounts);
  AssignKeyAttributes(curve, flags, words, refCounts);
  return ReadExtrapolation(reader, "Pre-Extrapolation", curve.pre, error) &&
         ReadExtrapolation(reader, "Post-Extrapolation", curve.post, error);
}

void BuildCurveNodeChannels(Scene& scene) {
  // The channels a template gives, found once per template rather than once per curve node.
  std::unordered_map<int32_t, std::vector<const ObjectProperty*>> templateChannels;
  auto channelsOf = [&](const PropertySet& set) {
    std::vector<const ObjectProperty*> channels;
    for (const ObjectProperty& property : set.items) {
      if (PropertyName(scene, property).starts_with("d|")) channels.push_back(&property);
    }
    return channels;
  };
  for (AnimCurveNode& curveNode : scene.curveNodes) {
    SceneObject& object = scene.objects[curveNode.object];
    std::unordered_set<uint32_t> seen;
    for (const ObjectProperty* property : channelsOf(object.properties)) {
      seen.insert(property->name);
      curveNode.channels.push_back(
          {std::string(PropertyName(scene, *property)), PropertyNumber(*property), -1});
    }
    if (object.classTemplate < 0) continue;
    auto found = templateChannels.find(object.classTemplate);
    if (found == templateChannels.end()) {
      found = templateChannels
                  .emplace(object.classTemplate,
                           channelsOf(scene.templates[object.classTemplate].properties))
                  .first;
    }
    for (const ObjectProperty* property : found->second) {
      if (seen.contains(property->name)) continue;
      curveNode.channels.push_back(
          {std::string(PropertyName(scene, *property)), PropertyNumber(*property), -1});
    }
  }
}

void ResolveAnimationObjects(Scene& scene) {
  for (AnimStack& stack : scene.stacks) {
    int32_t o = stack.object;
    stack.description = ObjectText(scene, o, "Description");
    stack.localStart = ObjectInteger(scene, o, "LocalStart", 0);
    stack.localStop = ObjectInteger(scene, o, "LocalStop", 0);
    stack.referenceStart = ObjectInteger(scene, o, "ReferenceStart", 0);
    stack.referenceStop = ObjectInteger(scene, o, "ReferenceStop", 0);
  }
  for (AnimLayer& layer : scene.layers) {
    int32_t o = layer.object;
    layer.weight = ObjectNumber(scene, o, "Weight", 100);
    layer.mute = ObjectInteger(scene, o, "Mute", 0) != 0;
    layer.solo = ObjectInteger(scene, o, "Solo", 0) != 0;
    layer.lock = ObjectInteger(scene, o, "Lock", 0) != 0;
    layer.blendMode = static_cast<int32_t>(ObjectInteger(scene, o, "BlendMode", 0));
    layer.rotationAccumulationMode =
        static_cast<int32_t>(ObjectInteger(scene, o, "RotationAccumulationMode", 0));
    layer.scaleAccumulationMode =
        static_cast<int32_t>(ObjectInteger(scene, o, "ScaleAccumulationMode", 0));
  }
}

}  // namespace fbxbake::detail
