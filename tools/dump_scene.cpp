// fbxdump's scene view: what fbxbake makes of a file, from the conversion the program runs.
#include "dump_scene.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "anim/anim.h"
#include "fbx/scene/scene.h"
#include "mesh/mesh.h"
#include "text/text.h"

namespace fbxbake::detail {
namespace {

// Gathers what a conversion makes of an FBX file into a SceneFacts, then spells those facts as
// text lines or as JSON. GatherScene hands ConvertFile a callback that first copies names and
// counts from the scene as read, then runs the conversion and fills in vertices, triangles, bones
// and diagnostics as they are reported. Entries in the facts' mesh list keep the scene's mesh
// order, which is how later reports find their mesh. SceneText and SceneJson work from the
// gathered facts without going back to the scene, so gathering must come first.
constexpr std::string_view kLinkModes[] = {"Normalize", "Additive", "Total1"};

std::string ElementModes(const LayerElement* element) {
  if (element == nullptr) return "none";
  // Both tables are indexed by the numeric value of the enumerator, so their order must follow the
  // enums, and a new enumerator needs an entry here.
  static constexpr const char* kMappings[] = {"NoMapping", "ByVertice", "ByPolygonVertex",
                                              "ByPolygon", "ByEdge",    "AllSame"};
  static constexpr const char* kReferences[] = {"Direct", "Index", "IndexToDirect"};
  return std::string(kMappings[static_cast<int>(element->mapping)]) + "/" +
         kReferences[static_cast<int>(element->reference)];
}

// The names of the nodes from the one below the root down to `node`. A chain of parents longer
// than the node list cannot be a hierarchy, and ends there.
std::vector<std::string> NodePath(const Scene& scene, int32_t node) {
  std::vector<std::string> path;
  // Index 0 is the root and a negative index means no parent; both end the climb. The size test
  // stops a cycle: in a scene of 4 nodes where 2 and 3 are each other's parent, the path ends at 4
  // names.
  for (int32_t at = node; at > 0 && path.size() < scene.nodes.size();
       at = scene.nodes[at].parent) {
    path.emplace_back(NodeName(scene, at));
  }
  std::reverse(path.begin(), path.end());
  return path;
}

DumpMesh MeshFacts(const Scene& scene, const SceneMesh& m) {
  DumpMesh mesh;
  // A mesh that hangs on no node keeps its name unset and its path and materials empty, which the
  // printers show as a dash, or as null and empty lists.
  if (m.node >= 0) {
    mesh.node = std::string(NodeName(scene, m.node));
    mesh.path = NodePath(scene, m.node);
    for (int32_t material : scene.nodes[m.node].materials) {
      mesh.materials.emplace_back(ObjectName(scene, scene.materials[material].object));
    }
  }
  mesh.controlPoints = ControlPointCount(m.mesh);
  mesh.polygons = PolygonCount(m.mesh);
  mesh.normals = ElementModes(FirstNormalElement(m.mesh));
  mesh.uvs = ElementModes(FirstUvElement(m.mesh));
  mesh.skins = m.skins.size();
  // Clusters are listed for the first skin alone, while `skins` counts them all, so a mesh with
  // two skins reports skins=2 and the clusters of one.
  if (m.skins.empty()) return mesh;
  for (int32_t cluster : scene.skins[m.skins[0]].clusters) {
    const SceneCluster& c = scene.clusters[cluster];
    DumpCluster& shown = mesh.clusters.emplace_back();
    // A cluster without a link leaves the bone unset, which is printed differently from a bone
    // whose name is empty.
    if (c.link >= 0) shown.bone = std::string(NodeName(scene, c.link));
    shown.mode = kLinkModes[static_cast<int>(c.cluster.linkMode)];
    shown.indices = c.cluster.indices.size();
  }
  return mesh;
}

DumpStack StackFacts(const Scene& scene, const AnimStack& stack) {
  DumpStack shown{std::string(ObjectName(scene, stack.object)), stack.layers.size(), 0, 0};
  for (int32_t layer : stack.layers) {
    for (int32_t curveNode : scene.layers[layer].curveNodes) {
      ++shown.curveNodes;
      // A channel counts only when a curve is attached. A curve node whose three channels hold
      // curves 4, -1 and 5 adds one curve node and two curves.
      for (const CurveChannel& channel : scene.curveNodes[curveNode].channels)
        shown.curves += channel.curve >= 0;
    }
  }
  return shown;
}

// The first property of that name wins. The pointer leads into the scene's own list, so it holds
// only as long as that list is left unchanged; null means the setting is absent.
const ObjectProperty* GlobalSetting(const Scene& scene, std::string_view name) {
  for (const ObjectProperty& property : scene.globalSettings.items) {
    if (PropertyName(scene, property) == name) return &property;
  }
  return nullptr;
}

std::optional<DumpAxis> AxisSetting(const Scene& scene, std::string_view axis,
                                    std::string_view sign) {
  const ObjectProperty* a = GlobalSetting(scene, axis);
  if (a == nullptr) return std::nullopt;
  const ObjectProperty* s = GlobalSetting(scene, sign);
  // A missing sign counts as positive, whereas a missing axis leaves the whole setting unset.
  return DumpAxis{PropertyInteger(*a), s == nullptr ? 1 : PropertyInteger(*s)};
}

// What the scene says before it is converted (the conversion releases each mesh's geometry).
void GatherRead(const Scene& scene, SceneFacts& facts) {
  facts.container = scene.container == FbxContainer::Binary ? "binary" : "ASCII";
  facts.version = scene.fileVersion;
  if (const ObjectProperty* unit = GlobalSetting(scene, "UnitScaleFactor")) {
    facts.unitScaleFactor = PropertyNumber(*unit);
  }
  facts.up = AxisSetting(scene, "UpAxis", "UpAxisSign");
  facts.front = AxisSetting(scene, "FrontAxis", "FrontAxisSign");
  facts.coord = AxisSetting(scene, "CoordAxis", "CoordAxisSign");
  for (const SceneMesh& m : scene.meshes) facts.meshes.push_back(MeshFacts(scene, m));
  for (const AnimStack& stack : scene.stacks) facts.stacks.push_back(StackFacts(scene, stack));
  facts.materials = scene.materials.size();
}

ConvertResult GatherConverted(Scene& scene, Worker& worker, SceneFacts& facts) {
  // This also creates the entries of facts.meshes that the callbacks below index, so it has to
  // come before ConvertScene for that reason too.
  GatherRead(scene, facts);
  Diagnostics diagnostics;
  // Picks the list for a message from diagnostics.mesh as it stands when the message arrives,
  // hence the capture by reference. With 3 meshes, 2 leads to the third mesh's list, while -1 or 3
  // leads to the scene's own.
  auto place = [&]() -> std::vector<DumpDiagnostic>& {
    const int32_t mesh = diagnostics.mesh;
    return mesh >= 0 && static_cast<size_t>(mesh) < facts.meshes.size()
               ? facts.meshes[static_cast<size_t>(mesh)].diagnostics
               : facts.diagnostics;
  };
  // An echoed text comes without a code, so the code and the English wording are looked up from
  // the text itself; one without a gloss is filed as Record, with no English. A note below brings
  // its own code.
  diagnostics.echo = [&](std::string_view text) {
    const DiagnosticGloss* gloss = GlossOf(text);
    place().push_back({gloss != nullptr ? gloss->code : WarningCode::Record, std::string(text),
                       gloss != nullptr ? gloss->english : std::string_view()});
  };
  diagnostics.note = [&](std::string_view text, WarningCode code) {
    place().push_back({code, std::string(text), {}});
  };
  MeshConsumer consumer;
  consumer.mesh = [&facts](const WeldedMesh& mesh) {
    // A welded mesh that cannot be traced to an entry is skipped, since its index would reach
    // outside the list.
    if (mesh.sourceMesh < 0 || static_cast<size_t>(mesh.sourceMesh) >= facts.meshes.size()) return;
    DumpMesh& shown = facts.meshes[static_cast<size_t>(mesh.sourceMesh)];
    shown.vertices = mesh.vertexCorners.size();
    // Three indices make a triangle, so 36 indices count as 12.
    shown.triangles = mesh.indices.size() / 3;
  };
  // Frames are planned, so that the take diagnostic is raised as fbxbake raises it, but none is
  // computed.
  consumer.frames = [&facts](const Scene& converted, std::span<const int32_t> meshes,
                             std::span<const TakePlan>) {
    facts.bones = BoneCountOf(converted, meshes);
  };
  ConvertScene(scene, diagnostics, consumer, {&worker, /*releaseGeometry=*/true, {}, {}, {}});
  TakeOptions all;
  all.choice = TakeChoice::All;
  // Takes are planned again here with every take chosen, rather than copied from the plans given
  // to consumer.frames. Only the number of sample times is kept, not the times.
  for (const TakePlan& plan : PlanTakes(scene, all)) {
    facts.takes.push_back({plan.name, plan.start, plan.stop, plan.times.count});
  }
  return {};
}

// ---- Spelling -----------------------------------------------------------------------------------

// A name as a token: bare when it is plain, else quoted, so that a space cannot split the token
// and an escape read in it was made here, never spelled so in the file.
std::string Token(std::string_view name) {
  std::string shown = EscapedText(name);
  // Besides spaces and quotes, a name with '=', ',' or '/' is quoted, because the lines use these
  // between key and value, between materials and between path steps. An empty name becomes a pair
  // of quotes.
  if (!name.empty() && shown == name && name.find_first_of(" \"\\=,/") == std::string_view::npos) {
    return shown;
  }
  return EscapedText(name, Quoting::Double);
}

std::string OptionalToken(const std::optional<std::string>& name) {
  return name ? Token(*name) : "-";
}

std::string PathToken(const std::vector<std::string>& path) {
  if (path.empty()) return "-";
  std::string text;
  // An empty text marks the first step reliably, because Token never returns an empty string. The
  // names Root and Left Arm give Root/"Left Arm".
  for (const std::string& name : path) text += (text.empty() ? "" : "/") + Token(name);
  return text;
}

// Gives the shortest digits that read back as the same double: 2.54 stays 2.54 and 1.0 becomes 1.
// An infinity or a NaN comes out as a word, which JSON cannot hold, so SceneJson tests for it
// first.
std::string Number(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string AxisText(const std::optional<DumpAxis>& axis) {
  if (!axis) return "-";
  const std::string sign = axis->sign < 0 ? "-" : "+";
  // Axis 1 with sign 1 gives +Y and axis 2 with sign -1 gives -Z. A number outside 0 to 2 is shown
  // as it is, so 7 gives +?7, and a sign of 0 counts as plus.
  if (axis->axis >= 0 && axis->axis <= 2) return sign + "XYZ"[axis->axis];
  return sign + "?" + std::to_string(axis->axis);
}

std::string_view KindName(WarningCode code) {
  switch (InfoOf(code).kind) {
    case WarningKind::Expected:
      return "expected";
    case WarningKind::Lossy:
      return "lossy";
    case WarningKind::Error:
      return "error";
  }
  // Reached only by a value outside the enumerators above; TotalsOf likewise counts whatever is
  // not Expected as lossy.
  return "lossy";
}

// "  expected no-skin: TEXT (ENGLISH)".
std::string DiagnosticText(std::string_view indent, const DumpDiagnostic& d) {
  std::string line = std::string(indent) + std::string(KindName(d.code)) + " " +
                     std::string(InfoOf(d.code).name) + ": " + EscapedText(d.text);
  if (!d.english.empty()) line += " (" + std::string(d.english) + ")";
  return line + "\n";
}

std::string FramesText(int64_t frames) {
  return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

void MeshText(size_t index, const DumpMesh& m, std::string& out) {
  out += "mesh " + std::to_string(index) + " node=" + OptionalToken(m.node) +
         " path=" + PathToken(m.path);
  out += " control_points=" + std::to_string(m.controlPoints) +
         " polygons=" + std::to_string(m.polygons);
  out += " vertices=" + std::to_string(m.vertices) + " triangles=" + std::to_string(m.triangles);
  out += " normals=" + m.normals + " uvs=" + m.uvs + " materials=";
  if (m.materials.empty()) out += "-";
  // No space follows the comma, so the whole list stays one token of the line.
  for (size_t i = 0; i < m.materials.size(); ++i) out += (i ? "," : "") + Token(m.materials[i]);
  out += " skins=" + std::to_string(m.skins) + " clusters=" + std::to_string(m.clusters.size()) +
         "\n";
  for (size_t j = 0; j < m.clusters.size(); ++j) {
    const DumpCluster& c = m.clusters[j];
    out += "  cluster " + std::to_string(j) + " bone=" + OptionalToken(c.bone) +
           " mode=" + std::string(c.mode) + " indices=" + std::to_string(c.indices) + "\n";
  }
  for (const DumpDiagnostic& d : m.diagnostics) out += DiagnosticText("  ", d);
}

struct Totals {
  size_t vertices = 0, triangles = 0, expected = 0, lossy = 0;
};

Totals TotalsOf(const SceneFacts& facts) {
  Totals totals;
  auto count = [&totals](const std::vector<DumpDiagnostic>& diagnostics) {
    for (const DumpDiagnostic& d : diagnostics) {
      // The conditional yields the counter itself, so the increment lands in the chosen field.
      // Errors count as lossy: one expected, one lossy and one error diagnostic give expected=1
      // and lossy=2.
      ++(InfoOf(d.code).kind == WarningKind::Expected ? totals.expected : totals.lossy);
    }
  };
  for (const DumpMesh& m : facts.meshes) {
    totals.vertices += m.vertices;
    totals.triangles += m.triangles;
    count(m.diagnostics);
  }
  // Each diagnostic was filed either under a mesh or under the scene, so adding both kinds of list
  // counts none twice.
  count(facts.diagnostics);
  return totals;
}

// ---- JSON ---------------------------------------------------------------------------------------

// A name as a JSON string: the text the lines show between quotes (EscapedText, which leaves
// well-formed UTF-8 without a control character), its backslashes and quotes escaped for JSON.
std::string JsonName(std::string_view name) {
  const std::string shown = EscapedText(name, Quoting::Double);
  // Cuts off the surrounding quotes, which Quoting::Double must always supply: a result shorter
  // than two characters would make the length wrap around.
  const std::string_view inner = std::string_view(shown).substr(1, shown.size() - 2);
  std::string json = "\"";
  for (const char c : inner) {
    // Backslashes of an escape made by EscapedText are doubled as well, so a JSON parser gives
    // back the escaped spelling that the text lines show, not the raw bytes.
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  return json + "\"";
}

std::string JsonOptionalName(const std::optional<std::string>& name) {
  return name ? JsonName(*name) : "null";
}

// `spell` must return a std::string holding finished JSON, since its result is joined in without
// further quoting or escaping.
template <class T, class Spell>
std::string JsonList(const std::vector<T>& items, Spell spell) {
  std::string json = "[";
  for (size_t i = 0; i < items.size(); ++i) json += (i ? ", " : "") + spell(items[i]);
  return json + "]";
}

std::string JsonDiagnostic(const DumpDiagnostic& d) {
  // The code's name and the kind go in unescaped because they are fixed words of the program; the
  // message text can hold anything and goes through JsonName.
  return "{\"code\": \"" + std::string(InfoOf(d.code).name) + "\", \"kind\": \"" +
         std::string(KindName(d.code)) + "\", \"text\": " + JsonName(d.text) +
         ", \"english\": " + (d.english.empty() ? "null" : JsonName(d.english)) + "}";
}

std::string JsonAxis(const std::optional<DumpAxis>& axis) {
  return axis ? "\"" + AxisText(axis) + "\"" : "null";
}

// A time as TimeText spells it, a JSON number.
std::string JsonSeconds(int64_t time) {
  std::string text = TimeText(time);
  // Drops the last two characters, so TimeText has to end in exactly two characters after the
  // number; a change to its suffix would break the JSON here.
  return text.substr(0, text.size() - 2);
}

std::string JsonMesh(const DumpMesh& m) {
  std::string json = "{\"node\": " + JsonOptionalName(m.node) +
                     ", \"path\": " + JsonList(m.path, JsonName);
  json += ", \"controlPoints\": " + std::to_string(m.controlPoints) +
          ", \"polygons\": " + std::to_string(m.polygons);
  json += ", \"vertices\": " + std::to_string(m.vertices) +
          ", \"triangles\": " + std::to_string(m.triangles);
  json += ", \"normals\": \"" + m.normals + "\", \"uvs\": \"" + m.uvs + "\"";
  json += ", \"materials\": " + JsonList(m.materials, JsonName);
  json += ", \"skins\": " + std::to_string(m.skins);
  json += ", \"clusters\": " + JsonList(m.clusters, [](const DumpCluster& c) {
            return "{\"bone\": " + JsonOptionalName(c.bone) + ", \"mode\": \"" +
                   std::string(c.mode) + "\", \"indices\": " + std::to_string(c.indices) + "}";
          });
  return json + ", \"diagnostics\": " + JsonList(m.diagnostics, JsonDiagnostic) + "}";
}

}  // namespace

ConvertResult GatherScene(const std::string& path, uint64_t memoryLimit, SceneFacts& facts) {
  const SceneConsumer gather = [&facts](Scene& scene, Worker& worker) {
    return GatherConverted(scene, worker, facts);
  };
  // `facts` is filled by the callback, so a file refused before the callback runs leaves it as the
  // caller passed it; the returned result has to be looked at first.
  return ConvertFile({path, std::nullopt}, gather, {memoryLimit, {}});
}

std::string SceneText(const SceneFacts& facts) {
  std::string out = "file " + facts.container + " version=" + std::to_string(facts.version) +
                    " units=" + (facts.unitScaleFactor ? Number(*facts.unitScaleFactor) : "-") +
                    " up=" + AxisText(facts.up) + " front=" + AxisText(facts.front) +
                    " coord=" + AxisText(facts.coord) + "\n";
  for (size_t i = 0; i < facts.meshes.size(); ++i) MeshText(i, facts.meshes[i], out);
  for (const DumpStack& s : facts.stacks) {
    out += "stack " + Token(s.name) + " layers=" + std::to_string(s.layers) +
           " curve_nodes=" + std::to_string(s.curveNodes) + " curves=" + std::to_string(s.curves) +
           "\n";
  }
  for (size_t t = 0; t < facts.takes.size(); ++t) {
    const DumpTake& take = facts.takes[t];
    // The frame count is the plan's own number of samples, not the difference of the two frame
    // numbers shown before it.
    out += "take " + std::to_string(t) + " " + Token(take.name) + ": " + TimeText(take.start) +
           " (frame " + std::to_string(FramesIn(take.start, kFramesPerSecond)) + ") to " +
           TimeText(take.stop) + " (frame " + std::to_string(FramesIn(take.stop, kFramesPerSecond)) +
           "), " + FramesText(take.frames) + "\n";
  }
  // Diagnostics that belong to no mesh come here without indentation; those of a mesh were printed
  // indented under its line by MeshText.
  for (const DumpDiagnostic& d : facts.diagnostics) out += DiagnosticText("", d);
  const Totals totals = TotalsOf(facts);
  out += "totals meshes=" + std::to_string(facts.meshes.size()) +
         " vertices=" + std::to_string(totals.vertices) +
         " triangles=" + std::to_string(totals.triangles) +
         " materials=" + std::to_string(facts.materials) + " bones=" + std::to_string(facts.bones) +
         " takes=" + std::to_string(facts.takes.size()) + " lossy=" + std::to_string(totals.lossy) +
         " expected=" + std::to_string(totals.expected) + "\n";
  return out;
}

std::string SceneJson(const std::string& path, const SceneFacts& facts) {
  std::string json = "{\"file\": " + JsonName(path) + ", \"container\": \"" + facts.container +
                     "\", \"version\": " + std::to_string(facts.version);
  // JSON has no spelling for infinity or NaN, so such a factor becomes null, just like an absent
  // one, while SceneText still shows it. Testing the optional first keeps an unset value from
  // being read.
  const bool finite = facts.unitScaleFactor && std::isfinite(*facts.unitScaleFactor);
  json += ",\n \"units\": {\"UnitScaleFactor\": " +
          (finite ? Number(*facts.unitScaleFactor) : std::string("null")) + "}";
  json += ",\n \"axes\": {\"up\": " + JsonAxis(facts.up) + ", \"front\": " + JsonAxis(facts.front) +
          ", \"coord\": " + JsonAxis(facts.coord) + "}";
  json += ",\n \"meshes\": [";
  for (size_t i = 0; i < facts.meshes.size(); ++i) {
    // Each mesh starts on its own line, and a scene without meshes gives a plain pair of brackets.
    json += (i ? ",\n  " : "\n  ") + JsonMesh(facts.meshes[i]);
  }
  json += "]";
  json += ",\n \"stacks\": " + JsonList(facts.stacks, [](const DumpStack& s) {
            return "{\"name\": " + JsonName(s.name) + ", \"layers\": " + std::to_string(s.layers) +
                   ", \"curveNodes\": " + std::to_string(s.curveNodes) +
                   ", \"curves\": " + std::to_string(s.curves) + "}";
          });
  json += ",\n \"takes\": " + JsonList(facts.takes, [](const DumpTake& t) {
            return "{\"name\": " + JsonName(t.name) + ", \"start\": " + JsonSeconds(t.start) +
                   ", \"startFrame\": " + std::to_string(FramesIn(t.start, kFramesPerSecond)) +
                   ", \"stop\": " + JsonSeconds(t.stop) +
                   ", \"stopFrame\": " + std::to_string(FramesIn(t.stop, kFramesPerSecond)) +
                   ", \"frames\": " + std::to_string(t.frames) + "}";
          });
  json += ",\n \"diagnostics\": " + JsonList(facts.diagnostics, JsonDiagnostic);
  // Both views take their sums from TotalsOf, so the text and the JSON agree for the same facts.
  const Totals totals = TotalsOf(facts);
  json += ",\n \"totals\": {\"meshes\": " + std::to_string(facts.meshes.size()) +
          ", \"vertices\": " + std::to_string(totals.vertices) +
          ", \"triangles\": " + std::to_string(totals.triangles) +
          ", \"materials\": " + std::to_string(facts.materials) +
          ", \"bones\": " + std::to_string(facts.bones) +
          ", \"takes\": " + std::to_string(facts.takes.size()) +
          ", \"lossy\": " + std::to_string(totals.lossy) +
          ", \"expected\": " + std::to_string(totals.expected) + "}}\n";
  return json;
}

}  // namespace fbxbake::detail
