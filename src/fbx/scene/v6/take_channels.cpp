// The animation of version-6 files, and of the files before them, held by the takes: per take and
// per model, "Channel" blocks "Transform" > "T" / "R" / "S" > "X" / "Y" / "Z" holding keys. Each
// take becomes an animation stack of its name with one layer, so that the stack chosen for
// evaluation is take 0's as for version-7 files; each animated transform property of a model
// becomes a curve node of that layer, each keyed component a curve of it.
#include <algorithm>
#include <array>

#include "fbx/scene/detail/scene_reading.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

int32_t AppendObject(Scene& scene, std::string_view type, std::string name, ObjectKind kind,
                     int32_t index) {
  SceneObject& object = scene.objects.emplace_back();
  object.name = std::move(name);
  object.type = type;
  object.kind = kind;
  object.index = index;
  return static_cast<int32_t>(scene.objects.size() - 1);
}

struct TakeReader {
  FbxReader& reader;
  Scene& scene;
  FbxError& error;
  int32_t oldestKeyVersion = kOldestVersion6KeyVersion;
  int32_t layer = -1;  // the layer of the take being read
  std::string take;    // and its name
};

bool IsComponent(std::string_view name) {
  return std::find(kComponents.begin(), kComponents.end(), name) != kComponents.end();
}

bool HasChannel(const AnimCurveNode& curveNode, std::string_view name) {
  return std::any_of(curveNode.channels.begin(), curveNode.channels.end(),
                     [&](const CurveChannel& channel) { return channel.name == name; });
}

// Reads one component channel's block (`component` of the channel `transform`) into `curveNode`:
// with keys it gets a curve; without, it holds its "Default" for the whole take; with neither it
// animates nothing.
bool ReadComponent(TakeReader& t, std::string_view transform, std::string_view component,
                   AnimCurveNode& curveNode) {
  const bool hasDefault = FindRecord(t.reader, "Default");
  SceneCurve curve;
  const double value = ReadNamed(t.reader, "Default", 0.0, ReadDouble);
  curve.curve.defaultValue = static_cast<float>(value);
  // What a warning about its keys calls it: "channel T/X of Model::Hand in take "Take 001"".
  const std::string named = "channel " + std::string(transform) + "/" + std::string(component) +
                              " of " + t.scene.objects[curveNode.target].label + " in take \"" +
                              t.take + "\"";
  if (!ReadChannelKeys(t.reader, t.oldestKeyVersion, curve.curve, named, t.error)) return false;
  const std::string channelName = "d|" + std::string(component);
  if (curve.curve.times.empty() && !hasDefault) return true;
  CurveChannel& channel = curveNode.channels.emplace_back();
  channel.name = channelName;
  channel.value = value;
  if (curve.curve.times.empty()) return true;
  Scene& scene = t.scene;
  channel.curve = static_cast<int32_t>(scene.curves.size());
  curve.object = AppendObject(scene, "AnimationCurve", "", ObjectKind::AnimCurve, channel.curve);
  scene.curves.push_back(std::move(curve));
  return true;
}

// Reads the component channels "X", "Y", "Z" of the open "T", "R" or "S" block into a curve node
// of the take's layer that animates the transform property of node object `target`.
bool ReadComponents(TakeReader& t, int32_t target, const TransformChannel& transform) {
  AnimCurveNode curveNode;
  curveNode.target = target;
  curveNode.targetProperty = transform.property;
  const int count = RecordCount(t.reader, "Channel");
  for (int i = 0; i < count; ++i) {
    FindRecordAt(t.reader, "Channel", i);
    const std::string component = ReadText(t.reader);
    // Other names are not components; of a component written twice, the first counts.
    if (!IsComponent(component) || HasChannel(curveNode, "d|" + component)) continue;
    const EnteredBlock block(t.reader, t.error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    if (!ReadComponent(t, transform.name, component, curveNode)) return false;
  }
  if (curveNode.channels.empty()) return true;
  Scene& scene = t.scene;
  const int32_t index = static_cast<int32_t>(scene.curveNodes.size());
  curveNode.object = AppendObject(scene, "AnimationCurveNode", std::string(transform.name),
                                  ObjectKind::AnimCurveNode, index);
  scene.curveNodes.push_back(std::move(curveNode));
  scene.layers[t.layer].curveNodes.push_back(index);
  return true;
}

// Reads the "Transform" channel of the open model block of a take.
bool ReadTransform(TakeReader& t, int32_t target) {
  const int count = RecordCount(t.reader, "Channel");
  for (int i = 0; i < count; ++i) {
    FindRecordAt(t.reader, "Channel", i);
    const std::string name = ReadText(t.reader);
    const auto transform =
        std::find_if(kTransformChannels.begin(), kTransformChannels.end(),
                     [&](const TransformChannel& channel) { return channel.name == name; });
    if (transform == kTransformChannels.end()) continue;
    const EnteredBlock block(t.reader, t.error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    if (!ReadComponents(t, target, *transform)) return false;
  }
  return true;
}

// Reads the open block of one model of a take; channels other than "Transform" (visibility, user
// properties) are not baked.
bool ReadModel(TakeReader& t, int32_t target) {
  const int count = RecordCount(t.reader, "Channel");
  for (int i = 0; i < count; ++i) {
    FindRecordAt(t.reader, "Channel", i);
    if (ReadText(t.reader) != "Transform") continue;
    const EnteredBlock block(t.reader, t.error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) continue;
    if (!ReadTransform(t, target)) return false;
  }
  return true;
}

// Makes the stack and layer of take `index` and reads its models' channels.
bool ReadTake(TakeReader& t, const ObjectNames& names, int index) {
  Scene& scene = t.scene;
  FindRecordAt(t.reader, "Take", index);
  const int32_t stack = static_cast<int32_t>(scene.stacks.size());
  t.take = ReadText(t.reader);
  scene.stacks.emplace_back().object =
      AppendObject(scene, "AnimationStack", t.take, ObjectKind::AnimStack, stack);
  t.layer = static_cast<int32_t>(scene.layers.size());
  scene.layers.emplace_back().object =
      AppendObject(scene, "AnimationLayer", "BaseLayer", ObjectKind::AnimLayer, t.layer);
  scene.stacks[stack].layers.push_back(t.layer);

  const EnteredBlock take(t.reader, t.error);
  if (take.entry != BlockEntry::Entered) return take.entry == BlockEntry::NoBlock;
  const int models = RecordCount(t.reader, "Model");
  for (int m = 0; m < models; ++m) {
    FindRecordAt(t.reader, "Model", m);
    auto found = names.find(ReadText(t.reader));
    if (found == names.end() || scene.objects[found->second].kind != ObjectKind::Node) continue;
    const EnteredBlock model(t.reader, t.error);
    if (model.entry == BlockEntry::Failed) return false;
    if (model.entry == BlockEntry::NoBlock) continue;
    if (!ReadModel(t, found->second)) return false;
  }
  return true;
}

}  // namespace

bool ReadTakeChannels(FbxReader& reader, Scene& scene, const ObjectNames& names,
                              int32_t oldestKeyVersion, FbxError& error) {
  if (!FindRecord(reader, "Takes")) return true;
  const EnteredBlock block(reader, error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  TakeReader t{reader, scene, error, oldestKeyVersion, -1, {}};
  const int takes = RecordCount(reader, "Take");
  for (int i = 0; i < takes; ++i) {
    if (!ReadTake(t, names, i)) return false;
  }
  return true;
}

}  // namespace fbxbake::detail
