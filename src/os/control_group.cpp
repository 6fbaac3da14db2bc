// The control group's memory limit, read from the kernel's files (detail/control_group.h).
#include "os/detail/control_group.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fbxbake::detail {
namespace {

constexpr std::uint64_t kNoLimit = UINT64_MAX;
// From here up a figure is the kernel's way of saying "none": version 1 shows an unset limit as
// the largest signed 64-bit value rounded down to its page size, and no machine has 4 EiB.
constexpr std::uint64_t kUnlimited = std::uint64_t{1} << 62;
// A group's files are a few lines long; a longer one is nothing of the kernel's.
constexpr std::size_t kLongestGroupFile = std::size_t{1} << 16;
// The mount table of a host with thousands of mounts (containers, snaps) runs to megabytes.
constexpr std::size_t kLongestMountTable = std::size_t{1} << 24;

// The text of a small file; empty when it cannot be read or is longer than `longest`.
std::string SmallFileText(const std::filesystem::path& path, std::size_t longest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Read as a stream: the kernel's files tell no size.
  std::string text;
  char block[4096];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
    if (text.size() > longest) return {};
  }
  return text;
}

// The first line of `rest`, taken off it.
std::string_view TakeLine(std::string_view& rest) {
  const std::size_t end = std::min(rest.find('\n'), rest.size());
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return line;
}

// The words of `line` between single spaces.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return fields;
    line.remove_prefix(space + 1);
  }
}

// Whether the comma-separated `list` holds `name`.
bool ListHolds(std::string_view list, std::string_view name) {
  while (true) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// A limit as a control group file spells it: a number of bytes, or "max". Anything else sets none.
std::uint64_t LimitOfText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t bytes = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (text.empty() || problem != std::errc{} || end != text.data() + text.size()) return kNoLimit;
  return bytes >= kUnlimited ? kNoLimit : bytes;
}

std::uint64_t LimitInFile(const std::filesystem::path& path) {
  return LimitOfText(SmallFileText(path, kLongestGroupFile));
}

// The value of the line "KEY VALUE" of a memory.stat file, as a limit.
std::uint64_t LimitInStat(const std::filesystem::path& path, std::string_view key) {
  const std::string text = SmallFileText(path, kLongestGroupFile);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::string_view line = TakeLine(rest);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ') {
      return LimitOfText(line.substr(key.size() + 1));
    }
  }
  return kNoLimit;
}

std::uint64_t Version2Limit(const std::filesystem::path& group) {
  return std::min(LimitInFile(group / "memory.max"), LimitInFile(group / "memory.high"));
}

std::uint64_t Version1Limit(const std::filesystem::path& group) {
  return std::min(LimitInFile(group / "memory.limit_in_bytes"),
                  LimitInStat(group / "memory.stat", "hierarchical_memory_limit"));
}

// A path of the mount table, whose spaces, tabs, newlines and backslashes are written as "\ooo".
std::string Unescaped(std::string_view field) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string text;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (field[at] == '\\' && field.size() - at > 3 && octal(field[at + 1]) &&
        octal(field[at + 2]) && octal(field[at + 3])) {
      const int code =
          (field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0');
      text.push_back(static_cast<char>(code));
      at += 3;
    } else {
      text.push_back(field[at]);
    }
  }
  return text;
}

// A group's path as the kernel names it ("/" and below), lexically normal so that it cannot climb
// out of its hierarchy ("/.." is "/"); empty when it is not such a path.
std::filesystem::path GroupPath(std::string_view text) {
  const std::filesystem::path path = std::filesystem::path(text).lexically_normal();
  if (!path.has_root_directory()) return {};
  // "/a/b/" is "/a/b".
  return path.has_filename() || path.relative_path().empty() ? path : path.parent_path();
}

// A control group hierarchy that holds memory limits, as one mount shows it.
struct Mount {
  std::filesystem::path folder;  // where it is mounted, below the root given
  std::filesystem::path group;   // the group shown at `folder`
  bool version2 = false;
};

// The mount that one line of the mount table describes, when it is a hierarchy with memory
// limits: "ID PARENT DEVICE ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS".
bool MemoryMountOfLine(const std::filesystem::path& root, std::string_view line, Mount& mount) {
  const std::vector<std::string_view> fields = Fields(line);
  const auto dash = std::find(fields.begin(), fields.end(), "-");
  if (dash - fields.begin() < 6 || fields.end() - dash < 4) return false;
  const std::string_view type = dash[1];
  mount.version2 = type == "cgroup2";
  if (!mount.version2 && !(type == "cgroup" && ListHolds(dash[3], "memory"))) return false;
  const std::filesystem::path point = GroupPath(Unescaped(fields[4]));
  mount.group = GroupPath(Unescaped(fields[3]));
  if (point.empty() || mount.group.empty()) return false;
  mount.folder = root / point.relative_path();
  return true;
}

std::vector<Mount> MemoryMounts(const std::filesystem::path& root) {
  const std::string text = SmallFileText(root / "proc" / "self" / "mountinfo", kLongestMountTable);
  std::vector<Mount> mounts;
  std::string_view rest = text;
  Mount mount;
  while (!rest.empty()) {
    if (MemoryMountOfLine(root, TakeLine(rest), mount)) mounts.push_back(mount);
  }
  return mounts;
}

// The smallest limit over `group` and every group above it that `mount` shows.
template <class ReadLimit>
std::uint64_t SmallestUpTheMount(const Mount& mount, const std::filesystem::path& group,
                                 ReadLimit readLimit) {
  std::filesystem::path below = group.lexically_relative(mount.group);
  if (below.empty() || *below.begin() == "..") return kNoLimit;
  if (below == ".") below.clear();
  std::uint64_t limit = kNoLimit;
  for (;; below = below.parent_path()) {
    limit = std::min(limit, readLimit(mount.folder / below));
    if (below.empty()) return limit;
  }
}

// The limit that one line of /proc/self/cgroup leads to, "ID:CONTROLLERS:PATH".
std::uint64_t LimitOfLine(const std::vector<Mount>& mounts, std::string_view line) {
  const std::size_t first = line.find(':');
  const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
  if (second == std::string_view::npos) return kNoLimit;
  const std::string_view id = line.substr(0, first);
  const std::string_view controllers = line.substr(first + 1, second - first - 1);
  const std::filesystem::path group = GroupPath(line.substr(second + 1));
  const bool version2 = id == "0" && controllers.empty();
  if (group.empty() || (!version2 && !ListHolds(controllers, "memory"))) return kNoLimit;
  std::uint64_t limit = kNoLimit;
  for (const Mount& mount : mounts) {
    if (mount.version2 != version2) continue;
    limit = std::min(limit, version2 ? SmallestUpTheMount(mount, group, Version2Limit)
                                     : SmallestUpTheMount(mount, group, Version1Limit));
  }
  return limit;
}

}  // namespace

std::uint64_t ControlGroupMemoryLimit(const std::filesystem::path& root) {
  const std::string text = SmallFileText(root / "proc" / "self" / "cgroup", kLongestGroupFile);
  if (text.empty()) return kNoLimit;
  const std::vector<Mount> mounts = MemoryMounts(root);
  std::uint64_t limit = kNoLimit;
  std::string_view rest = text;
  while (!rest.empty()) limit = std::min(limit, LimitOfLine(mounts, TakeLine(rest)));
  return limit;
}

}  // namespace fbxbake::detail
