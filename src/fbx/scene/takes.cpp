// The take list, read from "Takes" when the file is opened, and its application to the animation
// stacks after the scene is read.
#include <array>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "fbx/scene/detail/scene_reading.h"
#include "os/os.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

void ReadTakeTimes(FbxReader& reader, TakeInfo& take) {
  take.description = ReadNamed(reader, "Comments", std::string(), ReadText);
  if (FindRecord(reader, "LocalTime")) {
    std::tie(take.localStart, take.localStop) = ReadTimeSpan(reader);
    FinishRecord(reader);
  }
  if (FindRecord(reader, "ReferenceTime")) {
    std::tie(take.referenceStart, take.referenceStop) = ReadTimeSpan(reader);
    FinishRecord(reader);
  }
}

// A take file's times stand at its top, before the take's animation, which may be of any size:
// only this much of a take file is read.
constexpr uint64_t kTakeFileReadLimit = uint64_t{16} << 20;

// What the take files of one scene gave, each file opened once however many takes name it.
struct TakeFiles {
  std::string folder;
  std::optional<FileIdentity> scene;  // the scene's own file, never read as a take file
  uint64_t memoryLimit = kNoMemoryLimit;
  // By file: the take times it gave, or nothing when it gave none.
  std::map<std::pair<unsigned long long, unsigned long long>, std::optional<TakeInfo>> read;
};

// Reads the take's times from the top level of a take file (its first kTakeFileReadLimit bytes).
// False, saying why in `problem`, when it cannot be read or holds no "LocalTime" there.
bool ReadTakeFile(const std::string& path, uint64_t memoryLimit, TakeInfo& take,
                  std::string& problem) {
  FbxReader file;
  FbxError error;
  if (!OpenFbxFileStart(path, kTakeFileReadLimit, file, error, memoryLimit) ||
      !OpenMainSection(file, error)) {
    problem = "the take file " + path + " cannot be read: " + error.message;
    return false;
  }
  if (!FindRecord(file, "LocalTime")) {
    problem = "the take file " + path + " holds no LocalTime at its top level" +
              (ReadInPart(file) ? " within its first " + MegabytesText(kTakeFileReadLimit) : "");
    return false;
  }
  ReadTakeTimes(file, take);
  return true;
}

// Sets the take's times from take file `path`, read on its first mention; false when it gives
// none (said once per file, in a warning), or is the scene itself: its top level holds no take
// times, and reading it again for every take that names it would take time without bound.
bool TakeTimesFromFile(FbxReader& reader, TakeFiles& files, const std::string& path,
                       TakeInfo& take) {
  FileIdentity identity;
  if (!IdentityOfPath(path, identity) || identity == files.scene) return false;
  auto [entry, first] = files.read.try_emplace({identity.device, identity.file});
  if (first) {
    TakeInfo times;
    std::string problem;
    if (ReadTakeFile(path, files.memoryLimit, times, problem)) {
      entry->second = std::move(times);
    } else {
      reader.warnings.push_back(
          {"FileName", "take \"" + take.name + "\"", problem + "; the take's own times are used",
           WarningCode::TakeFile});
    }
  }
  if (!entry->second) return false;
  take.description = entry->second->description;
  take.localStart = entry->second->localStart;
  take.localStop = entry->second->localStop;
  take.referenceStart = entry->second->referenceStart;
  take.referenceStop = entry->second->referenceStop;
  return true;
}

bool ReadTake(FbxReader& reader, TakeFiles& files, int index, TakeInfo& take, FbxError& error) {
  FindRecordAt(reader, "Take", index);
  take.name = ReadText(reader);
  take.importName = take.name;
  const EnteredBlock block(reader, error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  bool fromFile = false;
  if (FindRecord(reader, "FileName")) {
    std::string fileName = ReadText(reader);
    FinishRecord(reader);
    std::string path = ResolveTakeFile(files.folder, fileName);
    fromFile = !path.empty() && TakeTimesFromFile(reader, files, path, take);
  }
  if (!fromFile) ReadTakeTimes(reader, take);
  return true;
}

void SetTimeProperty(Scene& scene, const PropertyChain& chain, std::string_view name,
                     int64_t value) {
  ObjectProperty& property = OwnProperty(scene, chain, name, "KTime");
  property.type = static_cast<int16_t>(FindPropertyDataType("KTime"));
  property.integer = value;
}

// One folder or file name of a take file's path that names the same thing on every system: not
// "..", no drive or stream colon, no character Windows refuses or treats as a wildcard, no
// trailing dot or space (Windows drops them, so ".. " would be the parent), and no device name
// (CON, NUL, COM1, "nul.tak" and the like open the device whatever the folder).
bool IsPortableNamePart(std::string_view part) {
  if (part == "..") return false;
  for (char c : part) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view(":<>\"|?*").find(c) != std::string_view::npos) {
      return false;
    }
  }
  if (part.back() == '.' || part.back() == ' ') return false;
  std::string stem(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (stem == device) return false;
  }
  // COM0 to COM9 and LPT0 to LPT9, also with a superscript digit (U+00B9, U+00B2, U+00B3).
  const std::string_view port(stem);
  if (port.starts_with("COM") || port.starts_with("LPT")) {
    const std::string_view number = port.substr(3);
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return false;
    if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return false;
  }
  return true;
}

}  // namespace

std::string ResolveTakeFile(const std::string& folder, std::string_view fileName) {
  if (folder.empty()) return {};
  // Written on any system, the name must mean the same file on every system: both separators
  // count, and nothing that Windows would read as a drive, a stream, a device or another name.
  std::string path = folder;
  if (kPathSeparators.find(path.back()) == std::string_view::npos) path += '/';
  size_t start = 0;
  bool named = false;
  while (start <= fileName.size()) {
    size_t end = fileName.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = fileName.size();
    const std::string_view part = fileName.substr(start, end - start);
    // A separator first makes the name absolute (a root, or a network share after two).
    if (part.empty() && start == 0) return {};
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!IsPortableNamePart(part)) return {};
    // Every folder on the way must be a real folder inside this one, not a link out of it.
    if (named && KindOfPath(path) != PathKind::Folder) return {};
    if (named) path += '/';
    path += part;
    named = true;
  }
  if (!named || KindOfPath(path) != PathKind::RegularFile) return {};
  return path;
}

bool ReadTakeList(FbxReader& reader, const std::string& folder, Scene& scene,
                          FbxError& error) {
  scene.takes.clear();
  scene.currentTakeName.clear();
  if (!FindRecord(reader, "Takes")) return true;
  const EnteredBlock block(reader, error);
  if (block.entry != BlockEntry::Entered) return block.entry == BlockEntry::NoBlock;
  std::string current = ReadNamed(reader, "Current", std::string(), ReadText);
  TakeFiles files{folder, IdentityOfFile(reader), MemoryLimitOf(reader), {}};
  bool found = false;
  int count = RecordCount(reader, "Take");
  for (int i = 0; i < count; ++i) {
    TakeInfo take;
    if (!ReadTake(reader, files, i, take, error)) return false;
    found = found || take.name == current;
    scene.takes.push_back(std::move(take));
  }
  if (found) {
    scene.currentTakeName = current;
  } else if (!scene.takes.empty()) {
    scene.currentTakeName = scene.takes.front().name;
  }
  return true;
}

void ApplyTakesToStacks(Scene& scene) {
  // Only the first take of a name counts; later ones of the same name would apply it again.
  std::unordered_set<std::string_view> applied;
  std::unordered_map<std::string_view, int32_t> stackNamed;  // the first stack of each name
  for (size_t i = 0; i < scene.stacks.size(); ++i) {
    stackNamed.emplace(scene.objects[scene.stacks[i].object].name, static_cast<int32_t>(i));
  }
  for (const TakeInfo& take : scene.takes) {
    if (take.name.empty() || !applied.insert(take.name).second) continue;
    auto found = stackNamed.find(take.name);
    if (found == stackNamed.end()) continue;
    int32_t stack = found->second;
    SceneObject& object = scene.objects[scene.stacks[stack].object];
    PropertyChain chain = ObjectPropertyChain(scene, object);
    ObjectProperty& description = OwnProperty(scene, chain, "Description", "KString");
    description.type = static_cast<int16_t>(FindPropertyDataType("KString"));
    description.text = take.description;
    SetTimeProperty(scene, chain, "LocalStart", take.localStart);
    SetTimeProperty(scene, chain, "LocalStop", take.localStop);
    SetTimeProperty(scene, chain, "ReferenceStart", take.referenceStart);
    SetTimeProperty(scene, chain, "ReferenceStop", take.referenceStop);
  }
}

}  // namespace fbxbake::detail
