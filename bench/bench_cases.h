// The benchmark's cases and the counters each one reports, shared by the
// runs and by the summary that turns them into ratios.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facetta::bench {

enum class Measure {
  Render,      // the whole render against the callback and the memory floor
  BoundsScan,  // the effect's scan pass against the compare callback
  Shading,     // the effect's shading pass against the copy callback
};

// How the host hands out the rows of a pixel pass to its threads.
enum class Visits {
  Spread,   // the reference host's own order: chunks spread over the frame
  InOrder,  // chunks claimed top to bottom from one counter
};
inline constexpr Visits kVisits[] = {Visits::Spread, Visits::InOrder};
const char* VisitsName(Visits visits);

struct FrameSize {
  int32_t width;
  int32_t height;
};
inline constexpr FrameSize kFrameSizes[] = {{1920, 1080}, {3840, 2160}};

struct BenchCase {
  Measure measure;
  int32_t width;
  int32_t height;
  int threads;
  Visits visits;
  std::string name;
};

// Every measure on every frame size, on one thread and on `cores`, in both
// orders of visits.
std::vector<BenchCase> AllCases(int cores);

// Per-iteration milliseconds of the measured work and of each floor, and
// the measured work's time over each floor's, summed over the iterations of
// one repetition in which they alternated.
inline constexpr char kSubjectMs[] = "ms";
inline constexpr char kCallbackMs[] = "callback_ms";
inline constexpr char kMemoryMs[] = "memory_ms";
inline constexpr char kOverCallback[] = "x_callback";
inline constexpr char kOverMemory[] = "x_memory";

}  // namespace facetta::bench
