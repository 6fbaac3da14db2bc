// The memory limit of the Linux control group a process runs in (containers, CI runners and
// systemd units set one), read from the files the kernel shows, under a root of our choosing so
// that a test can lay out a tree of its own.
#pragma once

#include <cstdint>
#include <filesystem>

namespace fbxbake::detail {

// The smallest memory limit over the process's control group and every group above it that the
// process can see, in bytes; UINT64_MAX when none is set or none can be read. `root` is the folder
// that holds the system's files ("/" for the real ones): `root`/proc/self/cgroup names the
// process's group in each hierarchy ("ID:CONTROLLERS:PATH" lines), and `root`/proc/self/mountinfo
// tells where each hierarchy is mounted (its mount point taken below `root`) and which of its
// groups the mount shows there (a container's hierarchy is often mounted at its own group).
//
// - Version 2 (the line "0::PATH", a mount of type cgroup2): memory.max and memory.high of PATH
//   and each group above it up to the mount. Past memory.high the kernel does not kill but
//   throttles the process until it gets back under, so a run planned beyond it would all but
//   stop: it counts as a limit too. "max" is no limit.
// - Version 1 (a line whose controllers include "memory", a mount of type cgroup with the memory
//   option): memory.limit_in_bytes of PATH and each group above it up to the mount, and the
//   hierarchical_memory_limit of their memory.stat, which also counts the groups above a
//   container's own that it cannot see. The kernel's "unlimited" (the largest signed 64-bit
//   value, rounded down to a page) is none.
//
// A group that no mount shows (a path outside the mount's group) sets no limit; nor does a file
// that is missing, unreadable or holds anything but a number (or "max").
std::uint64_t ControlGroupMemoryLimit(const std::filesystem::path& root);

}  // namespace fbxbake::detail
