// Fuzz target: the library's entry point on any bytes, as a game's tool calls it. Every bake must
// end with a value that keeps the header's promises: a refusal with a status and a message and an
// empty scene, or a scene whose indices name its vertices three to a triangle, whose weights run
// largest first and sum to one, whose matrices come a whole number of sets per frame and whose
// notes name its meshes; progress told per phase from 0 up to 1. A scene that bakes is baked once
// more and cancelled from its progress function part way: the caller's exception must come back
// as it was thrown, leaving nothing behind. A broken promise aborts.
#include <fbxbake/fbxbake.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace fbxbake;

// As fuzz_convert: a budget of its own, so that what a file declares is refused within it.
constexpr uint64_t kMemoryBudget = uint64_t{256} << 20;

void Require(bool promise) {
  if (!promise) std::abort();
}

bool KnownStatus(BakeStatus status) {
  switch (status) {
    case BakeStatus::Ok:
    case BakeStatus::Unreadable:
    case BakeStatus::NotFbx:
    case BakeStatus::UnsupportedVersion:
    case BakeStatus::Corrupted:
    case BakeStatus::TakeNotFound:
    case BakeStatus::OutOfMemory:
    case BakeStatus::Failed:
      return true;
  }
  return false;
}

// What the progress function was told: each phase from 0, never going back, to 1 at its end.
struct Progress {
  std::string phase;
  double last = 0;
  int64_t calls = 0;

  void Told(std::string_view name, double fraction) {
    ++calls;
    Require(name == "reading" || name == "meshes" || name == "animation");
    Require(fraction >= 0 && fraction <= 1);
    if (name != phase) {
      Require(phase.empty() || last == 1);
      Require(fraction == 0);
      phase = name;
    }
    Require(fraction >= last || fraction == 0);
    last = fraction;
  }
};

void CheckWeights(const Vertex& v) {
  double sum = 0, magnitude = 0;
  for (size_t k = 0; k < v.weights.size(); ++k) {
    Require(std::isfinite(v.weights[k]));
    if (k > 0) Require(v.weights[k] <= v.weights[k - 1]);
    sum += v.weights[k];
    magnitude += std::fabs(v.weights[k]);
  }
  // Normalised in single precision: off by the rounding of what was summed.
  Require(std::fabs(sum - 1) <= 1e-5 * std::fmax(1, magnitude));
}

void CheckScene(const BakedScene& scene) {
  for (const BakedMesh& mesh : scene.meshes) {
    Require(mesh.indices.size() % 3 == 0);
    for (uint32_t index : mesh.indices) Require(index < mesh.vertices.size());
    for (const Vertex& v : mesh.vertices) CheckWeights(v);
  }
  Require(scene.clusterCount >= 0);
  if (scene.frameCount <= 0) {
    Require(scene.matrices.empty());
  } else {
    Require(scene.matrices.size() % static_cast<uint64_t>(scene.frameCount) == 0);
  }
  for (const auto* list : {&scene.diagnostics, &scene.notes}) {
    for (const Diagnostic& d : *list) {
      Require(!d.text.empty());
      Require(d.mesh >= -1 && d.mesh < static_cast<int64_t>(scene.meshes.size()));
    }
  }
}

// A frame file's name part: nothing a file name cannot hold, unique among the takes whatever the
// case of its letters.
void CheckFileNames(const std::vector<BakedFrames>& takes) {
  std::set<std::string> folded;
  for (const BakedFrames& take : takes) {
    const std::string& name = take.take.fileName;
    Require(!name.empty() && name.front() != '.');
    std::string lower;
    for (char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      Require(byte >= 0x20 && byte != 0x7F && std::string_view("<>:\"/\\|?*").find(c) ==
                                                   std::string_view::npos);
      lower += static_cast<char>(byte < 0x80 ? std::tolower(byte) : byte);
    }
    Require(folded.insert(lower).second);
  }
}

// Every take at a rate and start rule picked from the bytes: a frame set per take, each keeping
// the promises of one, and the first take by name baking what the first take baked there.
void CheckTakes(std::span<const std::byte> bytes) {
  BakeOptions options;
  options.memoryLimit = kMemoryBudget;
  options.allTakes = true;
  options.framesPerSecond = 1 + static_cast<int32_t>(bytes.size() % 1000);
  options.fromStart = bytes.size() % 2 == 1;
  const BakeResult all = BakeBytes(bytes, options);
  Require(all.ok() || all.error().status == BakeStatus::OutOfMemory);
  if (!all.ok()) return;
  Require(all.scene().matrices.empty());
  for (const BakedFrames& take : all.scene().takes) {
    Require(take.take.inFile && take.take.framesPerSecond == options.framesPerSecond);
    if (take.take.frameCount <= 0) {
      Require(take.matrices.empty());
    } else {
      Require(take.matrices.size() % static_cast<uint64_t>(take.take.frameCount) == 0);
    }
  }
  CheckFileNames(all.scene().takes);
  if (all.scene().takes.empty()) return;
  BakeOptions first = options;
  first.allTakes = false;
  first.take = all.scene().takes.front().take.name;
  const BakeResult named = BakeBytes(bytes, first);
  Require(named.ok() || named.error().status == BakeStatus::OutOfMemory);
  if (!named.ok()) return;
  const auto& once = named.scene().matrices;
  const auto& among = all.scene().takes.front().matrices;
  // Bit for bit: a matrix of a hostile file may hold NaNs.
  Require(once.size() == among.size());
  Require(once.empty() ||
          std::memcmp(once.data(), among.data(), once.size() * sizeof(once[0])) == 0);
}

struct Cancelled {};

// Bakes again, throwing from the progress function at its `at`-th call.
void CheckCancel(std::span<const std::byte> bytes, int64_t at) {
  BakeOptions options;
  options.memoryLimit = kMemoryBudget;
  int64_t calls = 0;
  options.onProgress = [&](std::string_view, double) {
    if (++calls == at) throw Cancelled{};
  };
  try {
    BakeBytes(bytes, options);
  } catch (const Cancelled&) {
    Require(calls == at);
    return;
  }
  std::abort();  // told fewer times than the first bake was
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  Progress progress;
  BakeOptions options;
  options.memoryLimit = kMemoryBudget;
  options.onProgress = [&progress](std::string_view phase, double fraction) {
    progress.Told(phase, fraction);
  };
  const BakeResult result = BakeBytes(bytes, options);
  Require(KnownStatus(result.error().status));
  if (!result.ok()) {
    Require(!result.error().message.empty());
    const BakedScene& empty = result.scene();
    Require(empty.meshes.empty() && empty.matrices.empty() && empty.diagnostics.empty());
    return 0;
  }
  Require(result.error().message.empty());
  Require(progress.phase == "animation" && progress.last == 1);
  CheckScene(result.scene());
  CheckTakes(bytes);
  CheckCancel(bytes, 1 + static_cast<int64_t>(size % static_cast<size_t>(progress.calls)));
  return 0;
}
