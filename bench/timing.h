// The benchmarks' one timing harness: wall-clock and process CPU seconds of a piece of work, and
// their medians over repetitions. On a shared machine the wall clock also counts other programs'
// turns, so rates are best compared per CPU second and side by side within one run.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace fbxbake::detail::bench {

struct Seconds {
  double wall = 0;
  double cpu = 0;
};

inline double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// One run of `work`.
inline Seconds Time(const std::function<void()>& work) {
  const double wallStart = WallSeconds();
  const double cpuStart = CpuSeconds();
  work();
  return {WallSeconds() - wallStart, CpuSeconds() - cpuStart};
}

// The middle value (the upper one of an even count); `values` must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// `reps` runs of `work` (at least one): the median wall and the median CPU time, each on its own.
inline Seconds TimeMedian(int reps, const std::function<void()>& work) {
  std::vector<double> walls, cpus;
  for (int i = 0; i < std::max(reps, 1); ++i) {
    const Seconds run = Time(work);
    walls.push_back(run.wall);
    cpus.push_back(run.cpu);
  }
  return {Median(walls), Median(cpus)};
}

}  // namespace fbxbake::detail::bench
