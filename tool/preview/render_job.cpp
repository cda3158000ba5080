/*
 * Runs one render at a time on a thread of its own and keeps a Status that other threads can copy
 * while it works. Start resets the counters and launches Run, which plans the frames, renders them
 * and publishes the final Status as its last step. mutex_ guards status_, thread_ and
 * interruption_; done_ and cancelled_ are atomics, so the frame callback uses them without the
 * lock.
 */
#include "tool/preview/render_job.h"

#include <exception>
#include <new>

#include "tool/frame_plan.h"
#include "tool/image_file.h"
#include "tool/memory_budget.h"
#include "tool/progress_reporter.h"
#include "tool/sequence_runner.h"

namespace facetta_preview {

namespace {

using facetta_tool::ExitCode;
using facetta_tool::ToolError;

std::string FramesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

}  // namespace

RenderJob::RenderJob(facetta_tool::EffectSession& session, refhost::ThreadPool& pool,
                     std::string input, std::string output)
    : session_(session), pool_(pool), input_(std::move(input)), output_(std::move(output)) {}

RenderJob::~RenderJob() { Wait(); }

bool RenderJob::Start(const refhost::ParamValues& values) {
  std::lock_guard lock(mutex_);
  if (status_.state == State::kRunning) return false;
  // The previous job has ended but its thread may still be joinable, and assigning over a joinable
  // std::thread terminates the program. Joining under the lock cannot deadlock: Run has released
  // the mutex for the last time once its final state can be seen here.
  if (thread_.joinable()) thread_.join();
  status_ = Status{State::kRunning, 0, 0, ""};
  done_ = 0;
  cancelled_ = false;
  thread_ = std::thread(&RenderJob::Run, this, values);
  return true;
}

bool RenderJob::Cancel() {
  std::lock_guard lock(mutex_);
  if (status_.state != State::kRunning) return false;
  cancelled_ = true;
  return true;
}

RenderJob::Status RenderJob::status() const {
  std::lock_guard lock(mutex_);
  Status status = status_;
  // status_.done stays 0 until Run ends, so a running job's count comes from the atomic.
  if (status.state == State::kRunning) status.done = done_.load();
  return status;
}

std::optional<ToolError> RenderJob::Wait() {
  std::thread running;
  {
    std::lock_guard lock(mutex_);
    // Moved out and joined without the lock, because Run needs the mutex to finish and would wait
    // forever for it.
    running = std::move(thread_);
  }
  if (running.joinable()) running.join();
  std::lock_guard lock(mutex_);
  return interruption_;
}

void RenderJob::Run(refhost::ParamValues values) {
  Status finished{State::kDone, 0, 0, ""};
  try {
    // Run as `facetta render IN OUT` runs it: the frames on disk now, the
    // output as its extension says, in the memory the system has.
    facetta_tool::OutputSettings output;
    output.pool = &pool_;
    facetta_tool::MemoryBudget budget = facetta_tool::MemoryBudget::ForRun(std::nullopt);
    const std::vector<facetta_tool::FrameJob> jobs =
        facetta_tool::PlanFrames(input_, output_, std::nullopt);
    facetta_tool::CheckOutputFormat(output_, output);
    {
      std::lock_guard lock(mutex_);
      status_.total = jobs.size();
    }
    facetta_tool::ProgressReporter quiet(jobs, {});
    facetta_tool::RunFrames(
        jobs, pool_, facetta_tool::FramesAtOnce(jobs, pool_, budget),
        [&](const facetta_tool::FrameJob& job) {
          // Thrown, it stops the run as an interruption would: no frame starts after it.
          if (cancelled_) throw ToolError(ExitCode::kInterrupted, "cancelled");
          facetta_tool::RenderFrame(session_, job, values, output, budget);
          ++done_;
          return facetta_tool::FrameOutcome::kRendered;
        },
        quiet);
    finished.total = jobs.size();
    finished.message = FramesText(jobs.size()) + " written to " + output_;
  } catch (const ToolError& error) {
    finished.state = State::kFailed;
    finished.message = error.what();
    // Checked before the error's own code, so a cancelled job is not also recorded as an
    // interruption for Wait to return.
    if (cancelled_) {
      finished.state = State::kCancelled;
      // status() takes the mutex, so this branch must not already hold it.
      finished.message = "cancelled with " + std::to_string(done_.load()) + " of " +
                         FramesText(status().total) + " written, each of them complete";
    } else if (error.code() == ExitCode::kInterrupted) {
      std::lock_guard lock(mutex_);
      interruption_ = error;
    }
  } catch (const std::bad_alloc&) {
    finished.state = State::kFailed;
    finished.message = "out of memory";
  } catch (const std::exception& error) {
    finished.state = State::kFailed;
    finished.message = facetta_tool::OneLine(error.what());
  }
  std::lock_guard lock(mutex_);
  finished.done = done_.load();
  // A job that threw never set its own total, so the planned count is kept; it is still 0 when the
  // error came before the count was stored.
  if (finished.total == 0) finished.total = status_.total;
  status_ = finished;
}

}  // namespace facetta_preview
