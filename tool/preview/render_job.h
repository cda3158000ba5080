// The page's Render button: the job that the page's `facetta render` line
// describes, run in the server on the tool's pool, one at a time, with its
// progress for the page to show. It writes where that line writes and
// nowhere else.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "refhost/effect_host.h"
#include "tool/run/effect_session.h"
#include "tool/run/frame_parameters.h"
#include "tool/run/tool_error.h"
#include "util/thread_pool.h"

namespace facetta::preview {

class RenderJob {
 public:
  enum class State { kIdle, kRunning, kDone, kFailed, kCancelled };
  struct Status {
    State state = State::kIdle;
    std::size_t done = 0;
    std::size_t total = 0;  // 0 until the frames are planned
    std::string message;    // what became of a finished job, on one line
  };

  // The files a job would write now, and how many of them exist already.
  struct Outputs {
    std::size_t total = 0;
    std::size_t existing = 0;
    std::string firstExisting;  // empty when none exists
  };

  RenderJob(run::EffectSession& session, util::ThreadPool& pool, std::string input,
            std::string output);
  ~RenderJob();
  RenderJob(const RenderJob&) = delete;
  RenderJob& operator=(const RenderJob&) = delete;

  // Starts rendering every frame with its values in `parameters`; false
  // when a job is running.
  bool Start(const run::FrameParameters& parameters);
  // No further frame starts; the frames written stay, each complete. False
  // when no job is running.
  bool Cancel();
  Status status() const;
  // Plans the job as Start would (throws its ToolError) and looks at the disk.
  Outputs PlannedOutputs() const;
  // Waits for a running job to end; its error when an interruption ended it.
  std::optional<run::ToolError> Wait();

 private:
  void Run(run::FrameParameters parameters);

  run::EffectSession& session_;
  util::ThreadPool& pool_;
  const std::string input_;
  const std::string output_;
  mutable std::mutex mutex_;
  Status status_;
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> cancelled_{false};
  std::optional<run::ToolError> interruption_;
  std::thread thread_;
};

}  // namespace facetta::preview
