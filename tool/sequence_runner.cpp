#include "tool/sequence_runner.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <optional>

#include "tool/effect_session.h"
#include "tool/image_file.h"
#include "tool/interruption.h"
#include "tool/tool_error.h"

namespace facetta_tool {

namespace {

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

}  // namespace

void RunFrames(const std::vector<FrameJob>& jobs, refhost::ThreadPool& pool,
               const std::function<void(const FrameJob&)>& renderFrame,
               ProgressReporter& progress) {
  std::atomic<bool> stopped{false};
  std::atomic<std::size_t> done{0};
  std::mutex failureMutex;
  std::optional<std::size_t> failedJob;
  std::optional<ToolError> failure;

  pool.ParallelFor(static_cast<int64_t>(jobs.size()), 1, [&](int64_t begin, int64_t end) {
    for (int64_t index = begin; index < end && !stopped.load() && !Interrupted(); ++index) {
      const FrameJob& job = jobs[static_cast<std::size_t>(index)];
      try {
        renderFrame(job);
        ++done;
        progress.FrameDone(job.input + " -> " + job.output);
      } catch (...) {
        stopped = true;
        const std::size_t at = static_cast<std::size_t>(index);
        std::lock_guard lock(failureMutex);
        if (!failedJob || at < *failedJob) {
          failedJob = at;
          failure = AsToolError(job, std::current_exception());
        }
      }
    }
  });
  progress.Finish();
  if (failure) throw *failure;
  if (done.load() < jobs.size()) {
    throw ToolError(ExitCode::kInterrupted, "interrupted with " + std::to_string(done.load()) +
                                                " of " + std::to_string(jobs.size()) +
                                                " frames written, each of them complete");
  }
}

void RenderFrames(EffectSession& session, refhost::ThreadPool& pool,
                  const std::vector<FrameJob>& jobs, const refhost::ParamValues& values,
                  const OutputEncoding& encoding, ProgressReporter& progress) {
  RunFrames(
      jobs, pool,
      [&](const FrameJob& job) {
        const refhost::Image input = ReadImageFile(job.input);
        WriteImageFile(session.Render(input, values, job.input), job.output, {}, encoding);
      },
      progress);
}

}  // namespace facetta_tool
