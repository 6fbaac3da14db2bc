// The facts of a conversion that the manifest and the library's baked scene give.
#include <utility>

#include "anim/anim.h"
#include "convert/convert.h"
#include "os/os.h"

namespace fbxbake::detail {
namespace {

// A global setting's integer; nothing when the file does not set it.
bool GlobalInteger(const Scene& scene, std::string_view name, int& value) {
  const ObjectProperty* property = FindGlobalSetting(scene, name);
  // `value` stays untouched here, so AxesOf keeps the default of an axis the file leaves out.
  if (property == nullptr) return false;
  value = static_cast<int>(PropertyInteger(*property));
  return true;
}

ManifestAxes AxesOf(const Scene& scene) {
  ManifestAxes axes;
  bool stated = false;
  for (const auto& [name, value] : {std::pair{"UpAxis", &axes.up}, {"UpAxisSign", &axes.upSign},
                                    {"FrontAxis", &axes.front}, {"FrontAxisSign", &axes.frontSign},
                                    {"CoordAxis", &axes.coord}, {"CoordAxisSign", &axes.coordSign}}) {
    // The call stands left of `||` so that it runs for every setting; the other way round, the
    // first one found would stop the rest from being read.
    stated = GlobalInteger(scene, name, *value) || stated;
  }
  axes.stated = stated;
  return axes;
}

// The result is a view into `path`, so it must be copied to outlive it, as AddTakeFacts does.
std::string_view NameWithoutFolder(std::string_view path) {
  return path.substr(FolderOf(path).size());
}

}  // namespace

void BeginFacts(Manifest& facts, const Scene& scene, const SceneLayout& layout,
                const TakeOptions& takes) {
  facts.input = scene.path;
  facts.version = scene.fileVersion;
  facts.ascii = scene.container == FbxContainer::Ascii;
  // unitStated tells a factor the file gives from the manifest's default, even when the two are
  // equal.
  if (const ObjectProperty* unit = FindGlobalSetting(scene, "UnitScaleFactor")) {
    facts.unitScaleFactor = PropertyNumber(*unit);
    facts.unitStated = true;
  }
  facts.axes = AxesOf(scene);
  facts.place = layout.place;
  facts.rigid = layout.rigid;
  facts.allTakes = takes.choice == TakeChoice::All;
  facts.framesPerSecond = takes.framesPerSecond;
  facts.fromStart = takes.fromStart;
}

void AddMeshFacts(Manifest& facts, const Scene& scene, int32_t mesh, const WeldedMesh& welded) {
  const SceneMesh& sceneMesh = scene.meshes[static_cast<size_t>(mesh)];
  ManifestMesh out;
  out.hasNode = sceneMesh.node >= 0;
  out.node = std::string(NodeName(scene, sceneMesh.node));
  out.geometry = std::string(ObjectName(scene, sceneMesh.object));
  if (out.hasNode) {
    for (int32_t material : scene.nodes[static_cast<size_t>(sceneMesh.node)].materials) {
      out.materials.emplace_back(ObjectName(scene, scene.materials[material].object));
    }
  }
  out.vertices = welded.vertexCorners.size();
  out.triangles = welded.indices.size() / 3;
  out.rigid = sceneMesh.rigid;
  // A rigid mesh also has a skin, the one-cluster skin that MakeRigidSkin adds, so a non-empty
  // list alone does not mean the file skinned it.
  out.skinned = !sceneMesh.skins.empty() && !sceneMesh.rigid;
  out.placed = sceneMesh.placed;
  // Only the first skin is listed. For a rigid mesh that gives one bone, its own node.
  if (!sceneMesh.skins.empty()) {
    for (int32_t cluster : scene.skins[static_cast<size_t>(sceneMesh.skins[0])].clusters) {
      const int32_t bone = scene.clusters[static_cast<size_t>(cluster)].link;
      out.bones.emplace_back(NodeName(scene, bone));
      // Kept in step with `bones`, one entry per cluster, so an unlinked cluster still holds its
      // place.
      out.boneLinked.push_back(bone >= 0);
    }
  }
  out.clusters = out.bones.size();
  // Meshes must be added in the order their matrices take in a frame, since each starts where the
  // one before ends: after a mesh with firstMatrix 4 and 3 clusters, the next starts at 7, and
  // with 2 clusters of its own makes matricesPerFrame 9. A mesh without a skin takes up no
  // matrices.
  if (!facts.meshes.empty()) {
    out.firstMatrix = facts.meshes.back().firstMatrix + facts.meshes.back().clusters;
  }
  facts.matricesPerFrame = out.firstMatrix + out.clusters;
  facts.meshes.push_back(std::move(out));
}

void AddTakeFacts(Manifest& facts, const TakePlan& plan, std::string_view file) {
  ManifestTake take;
  // PlanOf sets `take` only when the scene has that take, so this tells a take with an empty name
  // from no take.
  take.hasName = plan.take >= 0;
  take.name = plan.name;
  take.start = plan.start;
  take.stop = plan.stop;
  take.rate = plan.times.framesPerSecond;
  take.frames = plan.times.count;
  take.file = std::string(NameWithoutFolder(file));
  facts.takes.push_back(std::move(take));
}

// The callback holds references to both arguments, so `facts` must live as long as diagnostics are
// sent, and `diagnostics` must not be moved. A callback set earlier is kept and called after the
// fact is stored.
void RecordDiagnostics(Diagnostics& diagnostics, Manifest& facts) {
  diagnostics.record = [&diagnostics, &facts, before = std::move(diagnostics.record)](
                           WarningCode code, std::string_view text, bool fixed) {
    // The text is copied because a note's may be a temporary string, as in SendWarning; `mesh` is
    // read at sending time.
    facts.diagnostics.push_back({code, std::string(text), fixed, diagnostics.mesh});
    if (before) before(code, text, fixed);
  };
}

}  // namespace fbxbake::detail
