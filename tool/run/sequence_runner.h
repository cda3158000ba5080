// Runs the frames of a render side by side on the tool's one pool; each
// frame's pixel passes share the same threads. How many frames are in
// flight at once is bounded by the memory they take, not the thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "imageio/image_file.h"
#include "refhost/effect_host.h"
#include "tool/run/frame_parameters.h"
#include "tool/run/frame_plan.h"
#include "tool/run/frames_in_order.h"
#include "tool/run/memory_budget.h"
#include "tool/run/progress_reporter.h"
#include "tool/run/tool_error.h"
#include "util/thread_pool.h"

namespace facetta::run {

class EffectSession;

// Calls `renderFrame` once per job, at most `framesAtOnce` at a time. After a
// failure or an interruption no further frame starts; the frames already
// written stay, and once the running ones are done the failure of the
// earliest failed job is thrown, as a ToolError, or one saying the run was
// interrupted.
void RunFrames(const std::vector<FrameJob>& jobs, util::ThreadPool& pool, int framesAtOnce,
               const std::function<FrameOutcome(const FrameJob&)>& renderFrame,
               ProgressReporter& progress);

// What became of a run's frames, told as they end, from whichever thread
// ends them.
class FrameLedger {
 public:
  explicit FrameLedger(ProgressReporter& progress) : progress_(progress) {}
  void Done(std::size_t index, FrameOutcome outcome, double milliseconds);
  // The job at `index` threw `failure`: abandoned at a signal, which is no
  // failure of its own, or failed, which stops the run.
  void Failed(const FrameJob& job, std::size_t index, std::exception_ptr failure,
              double milliseconds);
  bool stopped() const { return stopped_.load(); }
  std::size_t done() const { return done_.load(); }
  // The failure of the earliest failed job.
  std::optional<ToolError> failure() const;

 private:
  ProgressReporter& progress_;
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> done_{0};
  mutable std::mutex mutex_;
  std::optional<std::size_t> failedJob_;
  std::optional<ToolError> failure_;
};

// The same for the jobs [first, end) of a run's, each told to `ledger`;
// a frame whose `renderFrame` says kCommitting tells it itself later.
// `endsRun`: no frame comes after `end`, so frames ending once the last has
// started give their memory back as they end.
void RunSomeFrames(const std::vector<FrameJob>& jobs, std::size_t first, std::size_t end,
                   util::ThreadPool& pool, int framesAtOnce,
                   const std::function<FrameOutcome(const FrameJob&)>& renderFrame,
                   FrameLedger& ledger, bool endsRun);

// How a run ends at a signal, with `done` of `jobs` written.
ToolError InterruptedRun(const std::vector<FrameJob>& jobs, std::size_t done);

// Whether the output of `job` is there whole: a regular file whose pixels
// all decode, of the size its input declares. One cut short (by a writer
// that does not rename into place, a copy, a full disk) is not.
bool OutputIsComplete(const FrameJob& job);

// How many frames of `jobs` fit in `budget` at once, judged by the first,
// and in the descriptors left under the open-files limit.
int FramesAtOnce(const std::vector<FrameJob>& jobs, util::ThreadPool& pool,
                 const MemoryBudget& budget);

// The same for frames like `first`, however many come (a stream's): the
// first frame stands for the rest; a larger one waits for its share.
int FramesAtOnceLike(const FrameJob& first, util::ThreadPool& pool, const MemoryBudget& budget);

// One frame: read, render with `values`, write, taking its share of
// `budget` before it decodes a pixel. With `turn`, a frame of a movie read
// from the source the frame before left, the turn passed once it is read.
void RenderFrame(EffectSession& session, const FrameJob& job, const refhost::ParamValues& values,
                 const imageio::OutputSettings& output, MemoryBudget& budget,
                 FramesInOrder::Turn* turn = nullptr);

// Every frame of `jobs`, RenderFrame by RenderFrame, as many at once as fit,
// each with the values of its frame number (the frames of an animation into
// one file numbered from 1); with `skipExisting` a frame whose output is
// complete is left as it is.
void RenderFrames(EffectSession& session, util::ThreadPool& pool, const std::vector<FrameJob>& jobs,
                  const FrameParameters& parameters, const imageio::OutputSettings& output,
                  MemoryBudget& budget, bool skipExisting, ProgressReporter& progress);

}  // namespace facetta::run
