// Timing of the floor programs' runs: how long a piece of work took, and
// the median of the runs, which a burst on a shared machine moves least.
#pragma once

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace facetta::bench {

// The wall time of `work`, in seconds.
template <class Work>
double SecondsOf(Work&& work) {
  const auto begin = std::chrono::steady_clock::now();
  std::forward<Work>(work)();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The middle run's of several (the upper of the two middle ones for an even count).
inline double Median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace facetta::bench
