// The memory limit of a control group, read from trees laid out as the kernel shows them (version 2
// alone or beside version 1, version 1, a container that sees only its own group), and from trees
// whose files are missing or hold garbage: none of those sets a limit, and none may crash.
#include "os/detail/control_group.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace fbxbake::detail::testing {
namespace {

// Each test hands a table of cases to ExpectLimits, which has Build write a case's entries under a
// temporary folder and passes that folder to ControlGroupMemoryLimit as the root to read from, so
// the machine's own groups play no part. A case's entries are a mount table, which says where a
// hierarchy is mounted and which group it shows there, a group list naming the process's group,
// and the limit files that the two together lead to. The helpers ahead of Build compose mount
// tables. Results are compared in bytes, and kNone, the largest 64-bit value, stands for no limit,
// so taking the smaller of it and a real limit gives the real one.
constexpr uint64_t kNone = UINT64_MAX;
// With this unit 300 * kMB is 314572800, the figure most limit files below spell out in decimal.
constexpr uint64_t kMB = uint64_t{1} << 20;

// One entry of a tree: a file with its text, or a folder (no text).
struct Entry {
  // Relative to the tree's root, with no leading slash: joining an absolute path to the root would
  // replace the root and write outside the temporary folder.
  std::string path;
  // An empty string still makes a file, an empty one; only nullopt makes a folder. The case of a
  // limit file that is a folder relies on the difference.
  std::optional<std::string> text;
};

struct TreeCase {
  std::string what;
  // Written in this order. Parent folders are made as needed, so a file such as
  // sys/fs/cgroup/ci/job/memory.max needs no entries for the folders above it.
  std::vector<Entry> entries;
  // The expected result in bytes, or kNone where nothing in the tree may count as a limit.
  uint64_t limit;
};

// Lines of the mount table (proc/self/mountinfo) for a hierarchy mounted at `point`, showing
// there its group `group`: of version 2, and of version 1 with its `controllers`.
std::string Version2Mount(const std::string& point, const std::string& group = "/") {
  // The group goes before the mount point. With point /sys/fs/cgroup and group /ci/job, that
  // folder is /ci/job itself, so /ci/job/step is found at /sys/fs/cgroup/step. The point is
  // written as given, so a caller whose path has a space must pass it as the kernel escapes it,
  // \040.
  return "30 22 0:26 " + group + " " + point +
         " rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
}
std::string Version1Mount(const std::string& controllers, const std::string& point,
                          const std::string& group = "/") {
  // The file system type is cgroup here and cgroup2 above. The controllers end the line, among the
  // mount's last options: "cpu,memory" gives "rw,cpu,memory", so memory has to be found as a whole
  // name within a list.
  return "35 31 0:32 " + group + " " + point +
         " rw,nosuid,nodev,noexec,relatime shared:9 - cgroup cgroup rw," + controllers + "\n";
}
// The lines of the mounts around them, which hold no limits.
const std::string kOtherMounts =
    "22 1 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw\n"
    "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n";

// Version 2 on its own, as systemd mounts it.
Entry Version2Alone() {
  return {"proc/self/mountinfo", kOtherMounts + Version2Mount("/sys/fs/cgroup")};
}

// Version 1 beside version 2's unified folder, as older systemd and this kind of runner mount it.
Entry Hybrid() {
  // The tmpfs at /sys/fs/cgroup is only a folder holding the hierarchies. Version 2's groups begin
  // at /sys/fs/cgroup/unified and the memory controller's at /sys/fs/cgroup/memory, so a limit
  // file placed right under the tmpfs must not be read.
  return {"proc/self/mountinfo",
          kOtherMounts + "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n" +
              Version1Mount("cpu,cpuacct", "/sys/fs/cgroup/cpu,cpuacct") +
              Version1Mount("memory", "/sys/fs/cgroup/memory") +
              Version1Mount("name=systemd", "/sys/fs/cgroup/systemd") +
              Version2Mount("/sys/fs/cgroup/unified")};
}

void Build(const std::filesystem::path& root, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    const std::filesystem::path path = root / entry.path;
    if (!entry.text) {
      std::filesystem::create_directories(path);
      continue;
    }
    // The limit files sit several folders deep, and opening a stream does not create missing
    // folders.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode and writing the whole string keep the bytes exact, including the NUL inside one
    // of the garbled limits. The stream is a temporary, so the file is flushed and closed at the
    // end of this statement, before the limit is read.
    std::ofstream(path, std::ios::binary) << *entry.text;
  }
}

void ExpectLimits(const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made inside the loop so that a case does not see files left by the one before it.
    TempFolder root("fbxbake-cgroup");
    // A failure here returns from ExpectLimits and skips the remaining cases, while a wrong limit
    // below is reported with the case's name and the loop goes on.
    ASSERT_TRUE(root.Made());
    Build(root.Path(), c.entries);
    EXPECT_EQ(detail::ControlGroupMemoryLimit(root.Path()), c.limit);
  }
}

TEST(ControlGroupMemoryLimit, Version2TakesTheSmallestLimitUpTheTree) {
  // In the nested case the leaf allows 1024 MB, its parent 300 MB and the grandparent 500 MB: the
  // answer is 300 MB, so stopping at the first limit found or taking the topmost would both fail.
  // The 1048576 limits are decoys in folders that the mount table does not lead to. Being smaller
  // than the expected 300 MB, they would win if they were read. In the last case the group
  // /ci/job/step under a mount showing /ci/job leaves /step, and the walk up ends at the mount
  // point.
  ExpectLimits({
      {"a limit at the leaf",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "314572800\n"},
        {"sys/fs/cgroup/ci/memory.max", "max\n"}},
       300 * kMB},
      {"a limit at a parent, none at the leaf",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "max\n"},
        {"sys/fs/cgroup/ci/memory.max", "314572800\n"}},
       300 * kMB},
      {"nested: the nearer parent's limit below the leaf's and the grandparent's",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/ci/runner/job\n"},
        {"sys/fs/cgroup/ci/runner/job/memory.max", "1073741824\n"},
        {"sys/fs/cgroup/ci/runner/memory.max", "314572800\n"},
        {"sys/fs/cgroup/ci/memory.max", "524288000\n"}},
       300 * kMB},
      {"memory.high below memory.max: past it the process is throttled",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/user.slice/run.scope\n"},
        {"sys/fs/cgroup/user.slice/run.scope/memory.max", "1073741824\n"},
        {"sys/fs/cgroup/user.slice/run.scope/memory.high", "209715200\n"}},
       200 * kMB},
      {"\"max\" everywhere",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/ci/job\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "max\n"},
        {"sys/fs/cgroup/ci/job/memory.high", "max\n"},
        {"sys/fs/cgroup/ci/memory.max", "max\n"}},
       kNone},
      {"a container in its own namespace: its group is the hierarchy's root",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/\n"},
        {"sys/fs/cgroup/memory.max", "314572800\n"}},
       300 * kMB},
      {"beside version 1: the unified folder, not the tmpfs above it",
       {Hybrid(),
        {"proc/self/cgroup", "4:cpu,cpuacct:/\n0::/job\n"},
        {"sys/fs/cgroup/unified/job/memory.max", "314572800\n"},
        {"sys/fs/cgroup/job/memory.max", "1048576\n"}},
       300 * kMB},
      {"mounted where the mount table says, its spaces escaped",
       {{"proc/self/mountinfo", kOtherMounts + Version2Mount("/run/my\\040groups")},
        {"proc/self/cgroup", "0::/job\n"},
        {"run/my groups/job/memory.max", "314572800\n"},
        {"sys/fs/cgroup/job/memory.max", "1048576\n"}},
       300 * kMB},
      {"a mount that shows only the group the process is in, not those above",
       {{"proc/self/mountinfo", Version2Mount("/sys/fs/cgroup", "/ci/job")},
        {"proc/self/cgroup", "0::/ci/job/step\n"},
        {"sys/fs/cgroup/step/memory.max", "max\n"},
        {"sys/fs/cgroup/memory.max", "314572800\n"},
        {"sys/fs/ci/memory.max", "1048576\n"}},
       300 * kMB},
  });
}

TEST(ControlGroupMemoryLimit, Version1TakesTheSmallestLimitUpTheTree) {
  // Version 1 has no word for "no limit" and shows this number instead, 2^63 - 4096, the largest
  // signed 64-bit value rounded down to a 4 kB page. With 64 kB pages it is 2^63 - 65536, which
  // has a case of its own. Both must come back as kNone, not as a limit of that size.
  const std::string unlimited = "9223372036854771712\n";
  // The memory.stat case has an unlimited limit file at the mount's root, yet expects 300 MB:
  // hierarchical_memory_limit also reflects groups above the mount, which have no folder to read
  // here. In the container case the group equals the one the mount shows, so nothing is left of
  // the path and the limit file lies directly at the mount point. Where both versions set a limit,
  // 500 MB and 300 MB, the smaller holds.
  ExpectLimits({
      {"a limit at the leaf",
       {Hybrid(),
        {"proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/docker/abc\n0::/\n"},
        {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "314572800\n"},
        {"sys/fs/cgroup/memory/docker/memory.limit_in_bytes", unlimited},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", unlimited}},
       300 * kMB},
      {"a limit at a parent",
       {Hybrid(),
        {"proc/self/cgroup", "4:memory:/docker/abc\n"},
        {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", unlimited},
        {"sys/fs/cgroup/memory/docker/memory.limit_in_bytes", "314572800\n"}},
       300 * kMB},
      {"the kernel's unlimited value everywhere, as on this kind of runner",
       {Hybrid(),
        {"proc/self/cgroup", "9:name=systemd:/\n4:memory:/process_api/6950b789\n1:cpu:/\n0::/\n"},
        {"sys/fs/cgroup/memory/process_api/6950b789/memory.limit_in_bytes", unlimited},
        {"sys/fs/cgroup/memory/process_api/6950b789/memory.stat",
         "cache 0\nhierarchical_memory_limit " + unlimited},
        {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", unlimited},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", unlimited}},
       kNone},
      {"the unlimited value of 64 kB pages",
       {Hybrid(),
        {"proc/self/cgroup", "4:memory:/job\n"},
        {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "9223372036854710272\n"}},
       kNone},
      {"the groups above, seen only in memory.stat",
       {Hybrid(),
        {"proc/self/cgroup", "4:memory:/\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", unlimited},
        {"sys/fs/cgroup/memory/memory.stat",
         "cache 4096\nrss 8192\nhierarchical_memory_limit 314572800\nhierarchical_memsw_limit "
         "9223372036854771712\n"}},
       300 * kMB},
      {"a container: the hierarchy mounted at its group, the path naming the host's folders",
       {{"proc/self/mountinfo",
         Version1Mount("memory", "/sys/fs/cgroup/memory", "/kubepods/pod1/abc")},
        {"proc/self/cgroup", "4:memory:/kubepods/pod1/abc\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "314572800\n"}},
       300 * kMB},
      {"memory mounted with another controller",
       {{"proc/self/mountinfo", Version1Mount("cpu,memory", "/sys/fs/cgroup/cpu,memory")},
        {"proc/self/cgroup", "4:cpu,memory:/job\n"},
        {"sys/fs/cgroup/cpu,memory/job/memory.limit_in_bytes", "314572800\n"}},
       300 * kMB},
      {"version 1 and version 2 both limit: the smaller",
       {Hybrid(),
        {"proc/self/cgroup", "4:memory:/job\n0::/job\n"},
        {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "524288000\n"},
        {"sys/fs/cgroup/unified/job/memory.max", "314572800\n"}},
       300 * kMB},
  });
}

TEST(ControlGroupMemoryLimit, MissingOrGarbledFilesSetNoLimit) {
  // Most cases also hold a well-formed limit that a laxer reader would pick up, so kNone shows
  // that the bad part was rejected and not merely that no limit was there. A limit must be a
  // number as a whole: "314 572800" is not 314, "300M" is not 300, and a value too big for 64 bits
  // must not wrap to a small one. In the climbing case, /../../../outside taken from sys/fs/cgroup
  // would reach outside/memory.max. The overlong group list begins with a valid line, and even
  // that must not count.
  ExpectLimits({
      {"nothing at all (not Linux, no /proc)", {}, kNone},
      {"no control groups: a group list and no hierarchy mounted",
       {{"proc/self/mountinfo", kOtherMounts},
        {"proc/self/cgroup", "0::/\n"},
        {"sys/fs/cgroup/memory.max", "314572800\n"}},
       kNone},
      {"no mount table",
       {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/memory.max", "1\n"}},
       kNone},
      {"an empty group list", {Version2Alone(), {"proc/self/cgroup", ""}}, kNone},
      {"a group list with no group folders",
       {Hybrid(), {"proc/self/cgroup", "0::/ci/job\n4:memory:/ci/job\n"}},
       kNone},
      {"lines that are not the kernel's",
       {Version2Alone(),
        {"proc/self/cgroup", "nonsense\n0:\n0::\n0::ci/job\n::/\n4:memory\n\n\xff\xfe:\n"},
        {"sys/fs/cgroup/ci/job/memory.max", "314572800\n"},
        {"sys/fs/cgroup/memory.max", "314572800\n"}},
       kNone},
      {"a mount table that is not the kernel's",
       {{"proc/self/mountinfo",
         "- cgroup2 cgroup2 rw\n30 22 0:26 / - cgroup2\n30 22 0:26 / /sys/fs/cgroup - cgroup2\n"
         "30 22 0:26 / sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
         "30 22 0:26 job /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
         "30 22 0:26 / /sys/fs/cgroup rw - cgroup cgroup rw,cpu\n"
         "30 22 0:26 / /sys/fs/cgroup rw - tmpfs cgroup2 rw\n\\\\\\0\\\n" +
             std::string(1000, ' ') + "\n"},
        {"proc/self/cgroup", "0::/\n4:memory:/\n"},
        {"sys/fs/cgroup/memory.max", "314572800\n"},
        {"sys/fs/cgroup/memory.limit_in_bytes", "314572800\n"}},
       kNone},
      {"limits spelled as no number",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/a/b/c/d/e/f\n"},
        {"sys/fs/cgroup/a/b/c/d/e/f/memory.max", "300M\n"},
        {"sys/fs/cgroup/a/b/c/d/e/memory.max", "-314572800\n"},
        {"sys/fs/cgroup/a/b/c/d/memory.max", "\n"},
        {"sys/fs/cgroup/a/b/c/memory.max", "314 572800\n"},
        {"sys/fs/cgroup/a/b/memory.max", "99999999999999999999999999\n"},
        {"sys/fs/cgroup/a/memory.max", "0x12C00000\n"},
        {"sys/fs/cgroup/a/b/c/d/e/f/memory.high", std::string("3145\0"
                                                              "72800",
                                                              10)}},
       kNone},
      {"a limit file that is a folder, a stat without the limit",
       {Hybrid(),
        {"proc/self/cgroup", "4:memory:/job\n"},
        {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", std::nullopt},
        {"sys/fs/cgroup/memory/job/memory.stat", "hierarchical_memory_limits314572800\nrss 1\n"}},
       kNone},
      {"a file far longer than the kernel's",
       {Hybrid(),
        {"proc/self/cgroup", "4:memory:/job\n" + std::string(1 << 17, '\n')},
        {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "314572800\n"}},
       kNone},
      {"limits of another controller's hierarchy",
       {{"proc/self/mountinfo", Version1Mount("cpu", "/sys/fs/cgroup/cpu") +
                                    Version1Mount("memoryless", "/sys/fs/cgroup/memoryless")},
        {"proc/self/cgroup", "3:cpu:/job\n2:memoryless:/job\n"},
        {"sys/fs/cgroup/cpu/job/memory.limit_in_bytes", "314572800\n"},
        {"sys/fs/cgroup/memoryless/job/memory.limit_in_bytes", "314572800\n"}},
       kNone},
      {"a group outside what its mount shows",
       {{"proc/self/mountinfo", Version2Mount("/sys/fs/cgroup", "/ci/job")},
        {"proc/self/cgroup", "0::/ci/other\n"},
        {"sys/fs/cgroup/memory.max", "314572800\n"},
        {"sys/fs/cgroup/other/memory.max", "314572800\n"}},
       kNone},
      {"paths that climb out of the hierarchy",
       {Version2Alone(),
        {"proc/self/cgroup", "0::/../../../outside\n4:memory,/../..:/\n"},
        {"outside/memory.max", "314572800\n"},
        {"sys/fs/memory.limit_in_bytes", "314572800\n"}},
       kNone},
  });
}

}  // namespace
}  // namespace fbxbake::detail::testing
