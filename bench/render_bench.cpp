// Renders a 1920x1080 and a 3840x2160 frame through the reference host on
// one thread and on all cores, and in the same run the floors of the same
// work, so that every time is reported as a ratio to what any plug-in would
// cost through this host (the callback floor) and to the memory traffic alone
// (the memory floor).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cases.h"
#include "bench/bench_layer.h"
#include "bench/bench_session.h"
#include "bench/frame_work.h"
#include "bench/ratio_report.h"

namespace facetta::bench {

namespace {

// The layer, the output it renders into, and the effect's pixel functions
// with their contexts as a render of this layer hands them to the host.
struct FrameSet {
  refhost::Image input;
  refhost::Image output;
  EffectPixels effect;
};

struct Bench {
  explicit Bench(const LibraryPaths& paths) : plugin(paths.plugin), floor(paths.floorPixels) {}

  refhost::PluginLibrary plugin;
  FloorPixels floor;
  // One for each thread count and order of visits of the cases, the first
  // case's first.
  std::vector<std::unique_ptr<BenchHost>> hosts;
  std::vector<FrameSet> frames;  // as kFrameSizes

  BenchHost* FindHost(const BenchCase& c) {
    for (auto& host : hosts) {
      if (host->threads() == c.threads && host->visits() == c.visits) return host.get();
    }
    return nullptr;
  }
  BenchHost& HostFor(const BenchCase& c) {
    if (BenchHost* host = FindHost(c)) return *host;
    return *hosts.emplace_back(std::make_unique<BenchHost>(plugin, c.threads, c.visits));
  }
  FrameSet& FrameFor(const BenchCase& c) {
    for (std::size_t i = 0; i < std::size(kFrameSizes); ++i) {
      if (kFrameSizes[i].width == c.width && kFrameSizes[i].height == c.height) return frames[i];
    }
    return frames.front();
  }
};

using Work = std::function<int32_t()>;

// How a case's work is timed. On one thread, by the calling thread's CPU
// time: the work runs on that thread alone, and time that other processes
// take the core from it then counts for neither the work nor its floor. On
// several, by the wall clock, which is what a host waits for.
enum class Clock { ThreadCpu, Wall };

double Now(Clock clock) {
  if (clock == Clock::Wall) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(Clock clock, const Work& work, int32_t& result) {
  const double start = Now(clock);
  result = work();
  return Now(clock) - start;
}

struct Floor {
  const char* msCounter;
  const char* ratioCounter;
  Work work;
};

// Times `subject` and its floors in every iteration, in an order that
// reverses from one iteration to the next, so that drift of the machine and
// the cache left by the work before fall on both alike. The iteration time is
// the subject's alone.
void RunPaired(benchmark::State& state, Clock clock, const Work& subject,
               const std::vector<Floor>& floors) {
  double subjectTotal = 0;
  std::vector<double> floorTotals(floors.size(), 0.0);
  int64_t iteration = 0;
  for (auto _ : state) {
    int32_t result = 0;
    double subjectSeconds = 0;
    const auto runFloors = [&](bool forward) {
      for (std::size_t i = 0; i < floors.size() && result == 0; ++i) {
        const std::size_t at = forward ? i : floors.size() - 1 - i;
        floorTotals[at] += Seconds(clock, floors[at].work, result);
      }
    };
    if (iteration++ % 2 == 0) {
      subjectSeconds = Seconds(clock, subject, result);
      if (result == 0) runFloors(true);
    } else {
      runFloors(false);
      if (result == 0) subjectSeconds = Seconds(clock, subject, result);
    }
    if (result != 0) {
      state.SkipWithError(("a host call failed with code " + std::to_string(result)).c_str());
      return;
    }
    subjectTotal += subjectSeconds;
    state.SetIterationTime(subjectSeconds);
  }
  const double iterations = static_cast<double>(iteration);
  state.counters[kSubjectMs] = subjectTotal / iterations * 1e3;
  for (std::size_t i = 0; i < floors.size(); ++i) {
    state.counters[floors[i].msCounter] = floorTotals[i] / iterations * 1e3;
    state.counters[floors[i].ratioCounter] = subjectTotal / floorTotals[i];
  }
}

void RunCase(benchmark::State& state, Bench& bench, const BenchCase& c) {
  BenchHost& host = bench.HostFor(c);
  FrameSet& frame = bench.FrameFor(c);
  const FloorPixels& floor = bench.floor;
  const Clock clock = c.threads == 1 ? Clock::ThreadCpu : Clock::Wall;
  switch (c.measure) {
    case Measure::Render:
      RunPaired(state, clock, [&] { return RenderFrame(host, frame.input, frame.output); },
                {{kCallbackMs, kOverCallback,
                  [&] { return CallbackFloor(host, floor, frame.input, frame.output); }},
                 {kMemoryMs, kOverMemory, [&] {
                    MemoryFloor(host.pool(), frame.input, frame.output);
                    return 0;
                  }}});
      break;
    case Measure::BoundsScan: {
      facetta::BevelContext scan;
      int32_t threshold = FloorPixels::kNoAlphaAbove;
      RunPaired(state, clock,
                [&] {
                  scan = frame.effect.seededScan;
                  return ScanPass(host, frame.effect.scan, &scan, frame.input);
                },
                {{kCallbackMs, kOverCallback,
                  [&] { return ScanPass(host, floor.compareAlpha, &threshold, frame.input); }}});
      break;
    }
    case Measure::Shading:
      RunPaired(state, clock,
                [&] {
                  return ShadePass(host, frame.effect.shade, &frame.effect.shading, frame.input,
                                   frame.output);
                },
                {{kCallbackMs, kOverCallback, [&] {
                    return ShadePass(host, floor.copyPixel, nullptr, frame.input, frame.output);
                  }}});
      break;
  }
  state.SetItemsProcessed(state.iterations() * int64_t{c.width} * c.height);
}

// A benchmark of a wrong render measures nothing: every thread count and
// order must give the bytes of one thread.
bool SameOnEveryPool(Bench& bench) {
  for (FrameSet& frame : bench.frames) {
    refhost::Image expected(frame.output.extent());
    if (RenderFrame(*bench.hosts.front(), frame.input, expected) != 0) return false;
    for (auto& host : bench.hosts) {
      if (RenderFrame(*host, frame.input, frame.output) != 0) return false;
      if (!frame.output.SamePixels(expected)) return false;
    }
  }
  return true;
}

}  // namespace

}  // namespace facetta::bench

int main(int argc, char** argv) {
  using namespace facetta::bench;
  // --check: exit 3 when a goal is not met; without it the goals only report.
  bool check = false;
  argc = static_cast<int>(std::remove_if(argv + 1, argv + argc,
                                         [&](const char* argument) {
                                           const bool isCheck =
                                               std::strcmp(argument, "--check") == 0;
                                           check = check || isCheck;
                                           return isCheck;
                                         }) -
                          argv);
  const LibraryPaths paths = ResolveLibraryPaths(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::unique_ptr<Bench> bench;
  const int cores = facetta::util::ThreadPool::CoreCount();
  const std::vector<BenchCase> cases = AllCases(cores);
  try {
    bench = std::make_unique<Bench>(paths);
    for (const BenchCase& c : cases) bench->HostFor(c);
    const facetta::refhost::ParamValues values = bench->hosts.front()->host().DefaultValues();
    for (const FrameSize& size : kFrameSizes) {
      facetta::refhost::Image input = RealisticLayer(size.width, size.height);
      EffectPixels effect = CaptureEffectPixels(bench->plugin, input, values);
      facetta::refhost::Image output(input.extent());
      bench->frames.push_back({std::move(input), std::move(output), effect});
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "facetta_bench: %s\n", e.what());
    return 1;
  }
  if (!SameOnEveryPool(*bench)) {
    std::fprintf(stderr, "facetta_bench: renders on one thread and on %d differ\n", cores);
    return 1;
  }

  for (const BenchCase& c : cases) {
    benchmark::RegisterBenchmark(
        c.name.c_str(), [&bench, c](benchmark::State& state) { RunCase(state, *bench, c); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter(cases, paths.plugin);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return check && reporter.unmetGoals() > 0 ? 3 : 0;
}
