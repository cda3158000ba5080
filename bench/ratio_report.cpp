/*
 * Files the counters of finished benchmark runs by case name and, once all have run, writes them
 * out as Markdown tables and goal verdicts. The library calls ReportRuns as results arrive, which
 * fills counters_ with one value per counter and repeated_ with each repetition's values. Finalize
 * then walks cases_ and looks the numbers up through CountersOf, Ratio and RatioCell, so a case
 * without results still gets its row, with dashes. The count of unmet goals is stored at the end
 * of Finalize, so unmetGoals means something only after that.
 */
#include "bench/ratio_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>

namespace facetta::bench {

namespace {

// Goals on every frame, thread count and order of visits: each measure's
// time over its callback floor's, and the render's speed-up from one core to
// all over the floor's.
constexpr double kMostRenderOverCallbackFloor = 1.10;
constexpr double kMostScanOverCompare = 1.05;
constexpr double kMostShadingOverCopy = 1.15;
constexpr double kLeastShareOfFloorSpeedUp = 0.95;

double MostOverCallback(Measure measure) {
  switch (measure) {
    case Measure::Render:
      return kMostRenderOverCallbackFloor;
    case Measure::BoundsScan:
      return kMostScanOverCompare;
    case Measure::Shading:
      return kMostShadingOverCopy;
  }
  // Reached only by a value outside the enumerators; a limit of 0 lets no positive ratio pass.
  return 0;
}

const char* MeasureGoalName(Measure measure) {
  switch (measure) {
    case Measure::Render:
      return "render / callback floor";
    case Measure::BoundsScan:
      return "bounds scan / compare callback";
    case Measure::Shading:
      return "shading / copy callback";
  }
  return "";
}

// Takes the first matching entry, so "model name\t: X" gives "X". Where the file cannot be opened
// the loop never runs and the fallback text is returned.
std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    // With a start position of 0, rfind can match only at the beginning of the line, which makes
    // this a prefix test.
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
    }
  }
  return "unknown CPU";
}

std::string Fixed2(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string FrameName(const BenchCase& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height);
}

// A null map and an absent counter give the same empty result, so callers can pass on what
// CountersOf returns without checking it.
std::optional<double> Counter(const std::map<std::string, double>* counters, const char* name) {
  if (!counters) return std::nullopt;
  const auto found = counters->find(name);
  if (found == counters->end()) return std::nullopt;
  return found->second;
}

std::string Cell(std::optional<double> value) { return value ? Fixed2(*value) : "-"; }

std::string Verdict(std::optional<double> value, bool met) {
  if (!value) return "not measured";
  return Fixed2(*value) + (met ? ": met" : ": NOT met");
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  // The console shows a case's aggregates only; its repetitions, which this
  // reporter receives too, go into the spread of its ratios.
  std::vector<Run> shown;
  for (const Run& run : runs) {
    // A lone run is also RT_Iteration, so the repetition count is what tells it from one of
    // several.
    const bool repetition = run.run_type == Run::RT_Iteration && run.repetitions > 1;
    if (!repetition) shown.push_back(run);
    // Comes after the push above, so a failed run still appears on the console but leaves no
    // numbers here.
    if (run.error_occurred) continue;
    if (repetition) {
      auto& repeated = repeated_[run.run_name.function_name];
      for (const auto& [name, counter] : run.counters) repeated[name].push_back(counter.value);
      continue;
    }
    // Mean, deviation and other aggregates carry the same function name as the median and would
    // overwrite its counters if let through.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (!median && run.run_type != Run::RT_Iteration) continue;
    repetitions_ = static_cast<int>(run.repetitions);
    auto& counters = counters_[run.run_name.function_name];
    for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
  }
  ConsoleReporter::ReportRuns(shown);
}

// The lookup works because cases are registered under c.name and function_name leaves out suffixes
// the library adds, such as the one for manual time.
const std::map<std::string, double>* RatioReporter::CountersOf(const BenchCase& c) const {
  const auto found = counters_.find(c.name);
  return found == counters_.end() ? nullptr : &found->second;
}

std::optional<double> RatioReporter::Ratio(const BenchCase& c, const char* ratio) const {
  return Counter(CountersOf(c), ratio);
}

// A median of 1.05 over repetitions of 1.02, 1.05 and 1.09 gives "1.05 (1.02-1.09)". Without
// repetitions there is no spread and the value stands alone.
std::string RatioReporter::RatioCell(const BenchCase& c, const char* ratio) const {
  const auto value = Ratio(c, ratio);
  if (!value) return "-";
  const auto runs = repeated_.find(c.name);
  if (runs == repeated_.end()) return Fixed2(*value);
  const auto values = runs->second.find(ratio);
  if (values == runs->second.end() || values->second.empty()) return Fixed2(*value);
  const auto [low, high] = std::minmax_element(values->second.begin(), values->second.end());
  return Fixed2(*value) + " (" + Fixed2(*low) + "-" + Fixed2(*high) + ")";
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  std::ostream& out = GetOutputStream();
  int cores = 1;
  // The largest thread count among the cases, used only for the speed-up table's heading.
  for (const BenchCase& c : cases_) cores = std::max(cores, c.threads);

  out << "\nMachine: " << std::thread::hardware_concurrency() << " cores, " << CpuModel()
      << ". Plug-in: " << plugin_ << ". Medians of " << repetitions_
      << " repetition(s), the lowest and highest in parentheses; each ratio pairs the work with"
      << " its floor in alternating order within one repetition.\n\n";

  out << "| frame | cores | visits | render ms | callback floor ms | memory floor ms |"
         " render / callback floor | render / memory floor |\n"
         "|---|---:|---|---:|---:|---:|---:|---:|\n";
  // The memory ratio is shown for information; no goal below reads it.
  for (const BenchCase& c : cases_) {
    if (c.measure != Measure::Render) continue;
    const auto* counters = CountersOf(c);
    out << "| " << FrameName(c) << " | " << c.threads << " | " << VisitsName(c.visits) << " | "
        << Cell(Counter(counters, kSubjectMs)) << " | " << Cell(Counter(counters, kCallbackMs))
        << " | " << Cell(Counter(counters, kMemoryMs)) << " | " << RatioCell(c, kOverCallback)
        << " | " << RatioCell(c, kOverMemory) << " |\n";
  }

  // The render's speed-up from one core to all, against the callback
  // floor's; the last column comes from the paired ratios, which drift on a
  // busy machine cancels out of.
  std::map<std::string, std::optional<double>> shares;  // by frame and visits
  out << "\n| frame | visits | render speed-up 1 -> " << cores << " | callback floor speed-up |"
      << " render / floor speed-up |\n|---|---|---:|---:|---:|\n";
  // Pairs each one-thread render with the multi-thread render of the same frame and visits. If all
  // cases use one thread, the table has no rows and no speed-up goals follow.
  for (const BenchCase& one : cases_) {
    if (one.measure != Measure::Render || one.threads != 1) continue;
    for (const BenchCase& all : cases_) {
      if (all.measure != Measure::Render || all.threads == 1 || all.width != one.width ||
          all.height != one.height || all.visits != one.visits) {
        continue;
      }
      const auto* a = CountersOf(one);
      const auto* b = CountersOf(all);
      const auto ratio = [](std::optional<double> x, std::optional<double> y) {
        return x && y && *y > 0 ? std::optional<double>(*x / *y) : std::nullopt;
      };
      // Dividing the two ratios equals dividing the speed-ups, since (r1/f1)/(rN/fN) =
      // (r1/rN)/(f1/fN). With 1.08 on one core and 1.20 on all, the share is 0.90, under the 0.95
      // goal.
      const auto share = ratio(Ratio(one, kOverCallback), Ratio(all, kOverCallback));
      // Stored even when empty, so the goal list still names the pair as not measured.
      shares[FrameName(one) + " " + VisitsName(one.visits)] = share;
      out << "| " << FrameName(one) << " | " << VisitsName(one.visits) << " | "
          << Cell(ratio(Counter(a, kSubjectMs), Counter(b, kSubjectMs))) << " | "
          << Cell(ratio(Counter(a, kCallbackMs), Counter(b, kCallbackMs))) << " | " << Cell(share)
          << " |\n";
    }
  }

  out << "\n| pass | frame | cores | visits | pass ms | callback floor ms |"
         " pass / callback floor |\n|---|---|---:|---|---:|---:|---:|\n";
  for (const BenchCase& c : cases_) {
    if (c.measure == Measure::Render) continue;
    const auto* counters = CountersOf(c);
    out << "| " << (c.measure == Measure::BoundsScan ? "bounds scan vs compare" : "shading vs copy")
        << " | " << FrameName(c) << " | " << c.threads << " | " << VisitsName(c.visits) << " | "
        << Cell(Counter(counters, kSubjectMs)) << " | " << Cell(Counter(counters, kCallbackMs))
        << " | " << RatioCell(c, kOverCallback) << " |\n";
  }

  out << "\nGoals:\n";
  int unmet = 0;
  for (const BenchCase& c : cases_) {
    const auto value = Ratio(c, kOverCallback);
    const double most = MostOverCallback(c.measure);
    // An unmeasured case, for instance one filtered out of the run, counts as unmet. The
    // comparison uses the unrounded value, so a render ratio of 1.104 prints as "1.10: NOT met"
    // against a limit of 1.10.
    const bool met = value && *value <= most;
    unmet += met ? 0 : 1;
    out << "- " << MeasureGoalName(c.measure) << " <= " << Fixed2(most) << ", " << FrameName(c)
        << ", " << c.threads << " core(s), " << VisitsName(c.visits) << ": " << Verdict(value, met)
        << "\n";
  }
  for (const auto& [name, share] : shares) {
    const bool met = share && *share >= kLeastShareOfFloorSpeedUp;
    unmet += met ? 0 : 1;
    out << "- render speed-up >= " << Fixed2(kLeastShareOfFloorSpeedUp)
        << " x the callback floor's, " << name << ": " << Verdict(share, met) << "\n";
  }
  unmet_ = unmet;
  out << (unmet == 0 ? "Every goal met.\n" : std::to_string(unmet) + " goal(s) not met.\n");
  out << "The goals are a report, not a test: a goal not met fails the run only with --check.\n";
}

}  // namespace facetta::bench
