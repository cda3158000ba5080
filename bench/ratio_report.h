// The console report, followed by the ratios of the run as Markdown tables
// with the machine they came from and a line per goal.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_cases.h"

namespace facetta::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::vector<BenchCase> cases, std::string plugin)
      : cases_(std::move(cases)), plugin_(std::move(plugin)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;
  // The goals Finalize found not met.
  int unmetGoals() const { return unmet_; }

 private:
  // The counters of the case named, or null if it did not run.
  const std::map<std::string, double>* CountersOf(const BenchCase& c) const;
  // A ratio of the case, the median of its repetitions; nothing if the case
  // did not run.
  std::optional<double> Ratio(const BenchCase& c, const char* ratio) const;
  // The ratio with the lowest and highest value that single repetitions
  // gave, or "-".
  std::string RatioCell(const BenchCase& c, const char* ratio) const;

  std::vector<BenchCase> cases_;
  std::string plugin_;
  // By benchmark name: the counters of its median over the repetitions, or of
  // its one run without repetitions.
  std::map<std::string, std::map<std::string, double>> counters_;
  // By benchmark name and counter: the value of each repetition.
  std::map<std::string, std::map<std::string, std::vector<double>>> repeated_;
  int repetitions_ = 1;
  int unmet_ = 0;
};

}  // namespace facetta::bench
