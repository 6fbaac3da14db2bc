// Which takes a conversion bakes, when their frames fall, and what their frame files are called.
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "convert/convert.h"
#include "writers/writers.h"

namespace fbxbake::detail {
namespace {

// Between the output base and a take's name in its frame file's name.
constexpr char kTakeSeparator = '@';
// Before the number that tells apart takes whose safe names are the same.
constexpr std::string_view kRepeatMark = "~";
constexpr char kReplacement = '_';

// Characters that a Windows file name cannot hold; "/" is Linux's one besides NUL.
constexpr std::string_view kForbidden = "<>:\"/\\|?*";

// The length of the UTF-8 sequence at `at` when it is whole, shortest and names a character
// other than a control (C1) or a surrogate; 0 otherwise.
size_t CharacterLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
      (code >= 0x80 && code <= 0x9F)) {
    return 0;
  }
  return length;
}

std::string SafeTakeName(std::string_view name) {
  // An empty name would leave the frame file named after the output base alone, and "@" after it.
  if (name.empty()) return std::string(1, kReplacement);
  std::string safe;
  safe.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c >= 0x80) {
      const size_t length = CharacterLength(name, at);
      if (length == 0) {
        safe += kReplacement;
        ++at;
      } else {
        safe.append(name.substr(at, length));
        at += length;
      }
      continue;
    }
    const bool unfit = c < 0x20 || c == 0x7F || kForbidden.find(char(c)) != std::string_view::npos;
    safe += unfit ? kReplacement : char(c);
    ++at;
  }
  // A leading dot hides the part after "@" from nothing, but the take's name would read as a
  // hidden file's wherever it is shown alone.
  if (safe.front() == '.') safe.front() = kReplacement;
  return safe;
}

// The name as Windows and macOS compare names, for the letters where every system agrees.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// a - b, or the end of the range that the difference passes.
int64_t SaturatedDifference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return difference;
}

int32_t FindTake(const Scene& scene, std::string_view name) {
  for (size_t t = 0; t < scene.takes.size(); ++t) {
    if (scene.takes[t].name == name) return static_cast<int32_t>(t);
  }
  return -1;
}

// The stack that drives each take, as EvaluationStack chooses it, found for every take at once:
// the stacks by name (the first of a name), else the one a take without a stack of its name gets.
class TakeStacks {
 public:
  explicit TakeStacks(const Scene& scene) : fallback_(EvaluationStack(scene, -1)) {
    for (size_t s = 0; s < scene.stacks.size(); ++s) {
      byName_.try_emplace(ObjectName(scene, scene.stacks[s].object), static_cast<int32_t>(s));
    }
  }
  int32_t Of(const TakeInfo& take) const {
    const auto found = byName_.find(take.name);
    return found == byName_.end() ? fallback_ : found->second;
  }

 private:
  std::unordered_map<std::string_view, int32_t> byName_;
  int32_t fallback_;
};

TakePlan PlanOf(const Scene& scene, int32_t take, const TakeOptions& options,
                const TakeStacks& stacks) {
  TakePlan plan;
  plan.times.framesPerSecond = options.framesPerSecond;
  const TakeInfo* info = TakeAt(scene, take);
  // Without a take there is nothing to sample.
  if (info == nullptr) return plan;
  plan.take = take;
  plan.name = info->name;
  plan.start = info->localStart;
  plan.stop = info->localStop;
  plan.stack = stacks.Of(*info);
  if (options.fromStart) {
    plan.times.start = info->localStart;
    plan.times.count =
        FramesIn(SaturatedDifference(info->localStop, info->localStart), options.framesPerSecond);
  } else {
    plan.times.count = FrameCountOf(info->localStop, info->importOffset, options.framesPerSecond);
  }
  return plan;
}

std::string QuotedNames(const Scene& scene) {
  std::string names;
  for (const TakeInfo& take : scene.takes) {
    if (!names.empty()) names += ", ";
    names += "\"" + take.name + "\"";
  }
  return names;
}

}  // namespace

std::string TimeText(int64_t time) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f",
                static_cast<double>(time) / static_cast<double>(kTimeUnitsPerSecond));
  std::string spelled = text;
  while (spelled.back() == '0') spelled.pop_back();
  if (spelled.back() == '.') spelled.pop_back();
  if (spelled == "-0") spelled = "0";
  return spelled + " s";
}

int64_t FrameCountOf(int64_t localStop, int64_t importOffset, int32_t framesPerSecond) {
  return FramesIn(localStop + importOffset, framesPerSecond);
}

TakeOptions TakeOptionsOf(const std::optional<std::string>& take, bool allTakes,
                          int32_t framesPerSecond, bool fromStart) {
  TakeOptions takes;
  takes.choice = allTakes ? TakeChoice::All : take ? TakeChoice::Named : TakeChoice::First;
  if (take) takes.name = *take;
  takes.framesPerSecond = framesPerSecond;
  takes.fromStart = fromStart;
  return takes;
}

std::string TakeRequestProblem(const std::optional<std::string>& take, bool allTakes,
                               int32_t framesPerSecond) {
  if (take && allTakes) return "a take is named and all takes are asked for";
  return TakeProblem(Scene{}, {TakeChoice::First, {}, framesPerSecond, false});
}

std::string TakeProblem(const Scene& scene, const TakeOptions& options) {
  if (options.framesPerSecond < kFewestFramesPerSecond ||
      options.framesPerSecond > kMostFramesPerSecond) {
    return "the frame rate must be a whole number from " + std::to_string(kFewestFramesPerSecond) +
           " to " + std::to_string(kMostFramesPerSecond) + ", not " +
           std::to_string(options.framesPerSecond);
  }
  if (options.choice != TakeChoice::Named || FindTake(scene, options.name) >= 0) return {};
  const std::string wanted = "no take \"" + options.name + "\" in the file";
  if (scene.takes.empty()) return wanted + ", which holds no take";
  return wanted + "; its takes: " + QuotedNames(scene);
}

std::vector<TakePlan> PlanTakes(const Scene& scene, const TakeOptions& options) {
  const TakeStacks stacks(scene);
  switch (options.choice) {
    case TakeChoice::First:
      return {PlanOf(scene, 0, options, stacks)};
    case TakeChoice::Named:
      return {PlanOf(scene, FindTake(scene, options.name), options, stacks)};
    case TakeChoice::All:
      break;
  }
  std::vector<std::string> names;
  names.reserve(scene.takes.size());
  for (const TakeInfo& take : scene.takes) names.push_back(take.name);
  std::vector<std::string> safe = SafeTakeNames(names);
  std::vector<TakePlan> plans;
  plans.reserve(scene.takes.size());
  for (size_t t = 0; t < scene.takes.size(); ++t) {
    plans.push_back(PlanOf(scene, static_cast<int32_t>(t), options, stacks));
    plans.back().safeName = std::move(safe[t]);
  }
  return plans;
}

std::vector<std::string> SafeTakeNames(std::span<const std::string> names) {
  std::vector<std::string> safe;
  safe.reserve(names.size());
  // Every name a take comes out with by itself is kept for the first take that has it, so that a
  // take literally called "x~2" keeps its name beside two takes called "x".
  std::set<std::string> own;
  for (const std::string& name : names) {
    safe.push_back(SafeTakeName(name));
    own.insert(Folded(safe.back()));
  }
  std::set<std::string> given;
  // Per name, the number its next repeat tries first: those below it are taken, so that a file of
  // many takes of one name costs no more than one of many names.
  std::map<std::string, uint64_t> nextRepeat;
  for (std::string& name : safe) {
    const std::string base = Folded(name);
    if (given.insert(base).second) continue;
    uint64_t& n = nextRepeat.try_emplace(base, 2).first->second;
    for (;; ++n) {
      std::string candidate = name + std::string(kRepeatMark) + std::to_string(n);
      const std::string folded = Folded(candidate);
      if (own.count(folded) == 0 && given.insert(folded).second) {
        name = std::move(candidate);
        break;
      }
    }
  }
  return safe;
}

std::string TakeFramePath(std::string_view animationPath, std::string_view safeName) {
  const std::string_view suffix = kModelFileSuffixes[kAnimationFile];
  std::string_view base = animationPath;
  if (base.ends_with(suffix)) base.remove_suffix(suffix.size());
  std::string path(base);
  path += kTakeSeparator;
  path += safeName;
  path += suffix;
  return path;
}

FrameSource FramesOf(const Scene& scene, std::span<const int32_t> meshes, const TakePlan& plan) {
  FrameSource frames{
      plan.times.count, SmallestClusterCount(scene, meshes), MatricesPerFrame(scene, meshes), {}};
  frames.compute = [&scene, meshes, &plan](const FrameTaker& take) {
    ComputeFrames(scene, meshes, plan.times, plan.stack, take);
  };
  return frames;
}

}  // namespace fbxbake::detail
