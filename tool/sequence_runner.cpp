/*
 * Renders a list of frames on the pool, one job per index, and reports each as it ends. The
 * threads share a stop flag, a count of finished frames and the failure kept for the caller. A
 * failure or a signal keeps further frames from starting, while those already running go on to
 * their end. When the pool is done, the reporter is closed and the failure, if there is one, is
 * thrown.
 */
#include "tool/sequence_runner.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>

#include "tool/effect_session.h"
#include "tool/image_file.h"
#include "tool/interruption.h"
#include "tool/tool_error.h"

namespace facetta_tool {

namespace {

// Names the job's input in the message, except for a ToolError, which passes through unchanged.
// That handler and the one for bad_alloc must come before std::exception, their common base.
ToolError AsToolError(const FrameJob& job, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ToolError& error) {
    return error;
  } catch (const std::bad_alloc&) {
    return ToolError(ExitCode::kOutOfMemory, job.input + ": out of memory");
  } catch (const std::exception& error) {
    return ToolError(ExitCode::kPluginFailure, job.input + ": " + OneLine(error.what()));
  }
}

// The steady clock keeps a change of the system time out of the durations.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

void RunFrames(const std::vector<FrameJob>& jobs, refhost::ThreadPool& pool,
               const std::function<FrameOutcome(const FrameJob&)>& renderFrame,
               ProgressReporter& progress) {
  std::atomic<bool> stopped{false};
  std::atomic<std::size_t> done{0};
  std::mutex failureMutex;
  std::optional<std::size_t> failedJob;
  std::optional<ToolError> failure;

  pool.ParallelFor(static_cast<int64_t>(jobs.size()), 1, [&](int64_t begin, int64_t end) {
    for (int64_t index = begin; index < end && !stopped.load() && !Interrupted(); ++index) {
      const std::size_t at = static_cast<std::size_t>(index);
      const FrameJob& job = jobs[at];
      const auto start = std::chrono::steady_clock::now();
      try {
        const FrameOutcome outcome = renderFrame(job);
        // Skipped frames count as well; otherwise a run that skipped some would look interrupted
        // below.
        ++done;
        progress.FrameDone(at, outcome, MillisecondsSince(start));
      } catch (...) {
        stopped = true;
        const ToolError error = AsToolError(job, std::current_exception());
        progress.FrameFailed(at, error, MillisecondsSince(start));
        std::lock_guard lock(failureMutex);
        // Frames fail in no fixed order. If job 7 fails and then job 3, job 3's failure replaces
        // it; the other way round, job 7's is dropped.
        if (!failedJob || at < *failedJob) {
          failedJob = at;
          failure = error;
        }
      }
    }
  });
  // With no failure, a count short of the total can only come from a signal. One that arrives
  // after the last frame has started changes nothing if all of them finish.
  if (!failure && done.load() < jobs.size()) {
    failure = ToolError(ExitCode::kInterrupted, "interrupted with " + std::to_string(done.load()) +
                                                    " of " + std::to_string(jobs.size()) +
                                                    " frames written, each of them complete");
  }
  progress.Finish(failure ? &*failure : nullptr);
  if (failure) throw *failure;
}

bool OutputIsComplete(const FrameJob& job) {
  std::error_code error;
  // Anything else (a FIFO, a device) is no finished frame, and reading it
  // could block.
  if (!std::filesystem::is_regular_file(job.output, error)) return false;
  const std::optional<ImageSize> input = DeclaredImageSize(job.input);
  // An input whose size cannot be had makes the output count as incomplete, so the frame is
  // rendered again and not skipped.
  return input && WholeImageSize(job.output) == input;
}

void RenderFrames(EffectSession& session, refhost::ThreadPool& pool,
                  const std::vector<FrameJob>& jobs, const refhost::ParamValues& values,
                  bool skipExisting, ProgressReporter& progress) {
  RunFrames(
      jobs, pool,
      [&](const FrameJob& job) {
        if (skipExisting && OutputIsComplete(job)) return FrameOutcome::kSkipped;
        const refhost::Image input = ReadImageFile(job.input);
        const refhost::Image output = session.Render(input, values, job.input);
        try {
          WriteImageFile(output, job.output);
        } catch (const ToolError& error) {
          // An output error raised at this point comes after the frame was rendered, so it is
          // reported as a failed write. Errors with another code keep theirs.
          if (error.code() != ExitCode::kOutputFile) throw;
          throw ToolError(ExitCode::kWriteFailed, error.what());
        }
        return FrameOutcome::kRendered;
      },
      progress);
}

}  // namespace facetta_tool
