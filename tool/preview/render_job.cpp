/*
 * Renders on a thread of its own while other threads start, cancel, watch or await the job. Start
 * resets the state under mutex_ and launches Run, which plans the frames, renders them on the pool
 * and publishes the outcome under the same mutex. The frame callbacks use only the atomics done_
 * and cancelled_, so they need no lock.
 */
#include "tool/preview/render_job.h"

#include <exception>
#include <new>

#include "imageio/image_file.h"
#include "tool/run/existing_outputs.h"
#include "tool/run/frame_plan.h"
#include "tool/run/interruption.h"
#include "tool/run/memory_budget.h"
#include "tool/run/progress_reporter.h"
#include "tool/run/render_run.h"
#include "tool/run/sequence_runner.h"

namespace facetta::preview {

namespace {

using run::ExitCode;
using run::ToolError;

std::string FramesText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " frame" : " frames");
}

}  // namespace

RenderJob::RenderJob(run::EffectSession& session, util::ThreadPool& pool, std::string input,
                     std::string output)
    : session_(session), pool_(pool), input_(std::move(input)), output_(std::move(output)) {}

// Waits without cancelling, so destruction can last as long as the render; a std::thread destroyed
// while joinable would terminate the program.
RenderJob::~RenderJob() { Wait(); }

RenderJob::Outputs RenderJob::PlannedOutputs() const {
  const std::vector<run::FrameJob> jobs = run::PlanFrames(input_, output_, std::nullopt);
  const run::ExistingOutputs existing = run::FindExistingOutputs(jobs, false);
  return {jobs.size(), existing.count, existing.first ? existing.first->output : ""};
}

bool RenderJob::Start(const run::FrameParameters& parameters) {
  std::lock_guard lock(mutex_);
  if (status_.state == State::kRunning) return false;
  // A finished run's thread stays joinable until someone joins it, and assigning over it would
  // terminate. Joining under mutex_ cannot deadlock: the state that lets us get here was set in
  // Run's last use of the lock.
  if (thread_.joinable()) thread_.join();
  status_ = Status{State::kRunning, 0, 0, ""};
  done_ = 0;
  cancelled_ = false;
  thread_ = std::thread(&RenderJob::Run, this, parameters);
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
  // status_.done is not updated during a run, so the live count comes from the atomic.
  if (status.state == State::kRunning) status.done = done_.load();
  return status;
}

std::optional<ToolError> RenderJob::Wait() {
  std::thread running;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock but joined without it, because Run needs mutex_ to publish its
    // result.
    running = std::move(thread_);
  }
  if (running.joinable()) running.join();
  std::lock_guard lock(mutex_);
  return interruption_;
}

void RenderJob::Run(run::FrameParameters parameters) {
  Status finished{State::kDone, 0, 0, ""};
  try {
    // Run as `facetta render IN OUT` runs it: the frames on disk now, the
    // output as its extension says, in the memory the system has.
    imageio::OutputSettings output;
    output.pool = &pool_;
    run::MemoryBudget budget = run::MemoryBudget::ForRun(std::nullopt);
    run::RenderRequest request;
    request.input = input_;
    request.output = output_;
    const std::vector<run::FrameJob> jobs = run::PlanRender(request, output);
    {
      std::lock_guard lock(mutex_);
      status_.total = jobs.size();
    }
    run::ProgressReporter quiet(jobs, {});
    run::RunFrames(
        jobs, pool_, run::FramesAtOnce(jobs, pool_, budget),
        [&](const run::FrameJob& job) {
          // Thrown, it stops the run as an interruption would: no frame starts after it.
          if (cancelled_) throw ToolError(ExitCode::kInterrupted, "cancelled");
          run::RenderFrame(session_, job, parameters.At(run::KeyFrameOf(job)), output, budget);
          // Counted only once RenderFrame has returned, so a frame that throws is not among those
          // reported as written.
          ++done_;
          return run::FrameOutcome::kRendered;
        },
        quiet);
    finished.total = jobs.size();
    finished.message = FramesText(jobs.size()) + " written to " + output_;
  } catch (const ToolError& error) {
    finished.state = State::kFailed;
    finished.message = error.what();
    // The flag decides, not the error's code, since a cancel throws the same kind of error as
    // other failures. status() locks mutex_, so it must not be held here.
    if (cancelled_) {
      finished.state = State::kCancelled;
      finished.message = "cancelled with " + std::to_string(done_.load()) + " of " +
                         FramesText(status().total) + " written, each of them complete";
    } else if (run::Interrupted()) {
      std::lock_guard lock(mutex_);
      interruption_ = error;
    }
  } catch (const std::bad_alloc&) {
    finished.state = State::kFailed;
    finished.message = "out of memory";
  } catch (const std::exception& error) {
    finished.state = State::kFailed;
    finished.message = run::OneLine(error.what());
  }
  std::lock_guard lock(mutex_);
  finished.done = done_.load();
  // Only the successful path sets a total; the others take the one published after planning, which
  // is still 0 if planning threw. The assignment that follows ends kRunning, and from then on
  // Start accepts a new job.
  if (finished.total == 0) finished.total = status_.total;
  status_ = finished;
}

}  // namespace facetta::preview
