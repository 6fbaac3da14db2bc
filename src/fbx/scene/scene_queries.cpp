// Questions the conversion asks of a loaded scene beyond its plain fields.
#include "fbx/scene/scene.h"

namespace fbxbake::detail {

// The view points into the scene's own string, so it lasts only while `scene.objects` is left
// unchanged.
std::string_view ObjectName(const Scene& scene, int32_t object) {
  if (object < 0 || object >= static_cast<int32_t>(scene.objects.size())) return {};
  return scene.objects[object].name;
}

std::string_view NodeName(const Scene& scene, int32_t node) {
  if (node < 0 || node >= static_cast<int32_t>(scene.nodes.size())) return {};
  return ObjectName(scene, scene.nodes[node].object);
}

// Only attributes linked to the node count. An index the file sets but the list cannot satisfy
// gives -1, not the first attribute.
int32_t DefaultAttribute(const Scene& scene, int32_t node) {
  if (node < 0 || node >= static_cast<int32_t>(scene.nodes.size())) return -1;
  const Node& n = scene.nodes[node];
  if (n.attributes.empty()) return -1;
  int64_t index = ObjectInteger(scene, n.object, "DefaultAttributeIndex", -1);
  // Files rarely set the index; a node's first attribute is then its default one.
  if (index == -1) return n.attributes.front();
  // With two attributes, 0 and 1 are accepted, while 2 or -5 leaves the node without a default
  // attribute.
  if (index < 0 || index >= static_cast<int64_t>(n.attributes.size())) return -1;
  return n.attributes[index];
}

// Only the default attribute decides: a node whose default is a mesh is no skeleton node, even if
// a "LimbNode" attribute is linked after it.
bool IsSkeletonNode(const Scene& scene, int32_t node) {
  int32_t attribute = DefaultAttribute(scene, node);
  if (attribute < 0) return false;
  const SceneObject& object = scene.objects[attribute];
  if (object.kind != ObjectKind::NodeAttribute) return false;
  const std::string& s = object.subclass;
  return s == "Root" || s == "Limb" || s == "LimbNode" || s == "Effector";
}

bool MaterialHasCgfxImplementation(const Scene& scene, int32_t material) {
  if (material < 0 || material >= static_cast<int32_t>(scene.materials.size())) return false;
  for (int32_t implementation : scene.materials[material].implementations) {
    // The text comes by the usual precedence, so a class template can supply it too. The match is
    // exact, and one match is enough.
    if (ObjectText(scene, implementation, "ShaderLanguage") == "CGFX") return true;
  }
  return false;
}

const TakeInfo* TakeAt(const Scene& scene, int index) {
  if (index < 0 || index >= static_cast<int>(scene.takes.size())) return nullptr;
  return &scene.takes[index];
}

namespace {

// Where several stacks share a name, the first one read wins.
int32_t StackNamed(const Scene& scene, std::string_view name) {
  for (size_t i = 0; i < scene.stacks.size(); ++i) {
    if (scene.objects[scene.stacks[i].object].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

int32_t EvaluationStack(const Scene& scene) { return EvaluationStack(scene, 0); }

// Each step that finds no stack falls through to the next: a take named "Walk" without a "Walk"
// stack leaves the choice to the document, and then to stack 0.
int32_t EvaluationStack(const Scene& scene, int take) {
  if (scene.stacks.empty()) return -1;
  if (const TakeInfo* info = TakeAt(scene, take)) {
    int32_t stack = StackNamed(scene, info->name);
    if (stack >= 0) return stack;
  }
  if (!scene.documents.empty()) {
    // The document is no entry of `objects`, so FindObjectProperty cannot reach its properties and
    // they are walked here.
    for (const ObjectProperty& property : scene.documents.front().properties.items) {
      if (PropertyName(scene, property) != "ActiveAnimStackName") continue;
      int32_t stack = StackNamed(scene, property.text);
      if (stack >= 0) return stack;
    }
  }
  // At least one stack exists here, so index 0 is valid.
  return 0;
}

// Only values read from the file are searched, with no defaults behind them, so a caller must
// supply its own for nullptr.
const ObjectProperty* FindGlobalSetting(const Scene& scene, std::string_view name) {
  for (const ObjectProperty& property : scene.globalSettings.items) {
    if (PropertyName(scene, property) == name) return &property;
  }
  return nullptr;
}

int32_t FindObjectById(const Scene& scene, int64_t id) {
  // The root exists from the start of a load, so only a scene that was never read answers -1 here.
  if (id == 0) return scene.objects.empty() ? -1 : 0;
  auto it = scene.objectIds.find(id);
  return it == scene.objectIds.end() ? -1 : it->second;
}

}  // namespace fbxbake::detail
