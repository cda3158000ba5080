/*
 * Builds the benchmark's list of cases as a full cross product, so one more measure, frame size or
 * visit order multiplies the number of runs.
 */
#include "bench/bench_cases.h"

namespace facetta::bench {

const char* VisitsName(Visits visits) { return visits == Visits::Spread ? "spread" : "in order"; }

std::vector<BenchCase> AllCases(int cores) {
  constexpr struct {
    Measure measure;
    const char* name;
  } kMeasures[] = {
      {Measure::Render, "Render"},
      {Measure::BoundsScan, "BoundsScan"},
      {Measure::Shading, "Shading"},
  };
  // With `cores` of 1 the single-thread cases are not listed twice: that gives 12 cases, against
  // 24 for 8 cores.
  std::vector<int> threadCounts{1};
  if (cores > 1) threadCounts.push_back(cores);
  std::vector<BenchCase> cases;
  for (const auto& [measure, name] : kMeasures) {
    for (const FrameSize& size : kFrameSizes) {
      for (int threads : threadCounts) {
        for (Visits visits : kVisits) {
          // Each name spells out every varying field, which keeps it unique, as in
          // Render/1920x1080/cores:8/spread.
          cases.push_back({measure, size.width, size.height, threads, visits,
                           std::string(name) + "/" + std::to_string(size.width) + "x" +
                               std::to_string(size.height) + "/cores:" + std::to_string(threads) +
                               (visits == Visits::Spread ? "/spread" : "/in_order")});
        }
      }
    }
  }
  return cases;
}

}  // namespace facetta::bench
