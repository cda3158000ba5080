// What a run tells while it works: on a terminal a bar on stderr with the
// frames done, their rate and the time left, ending on the total time and
// rate; with --verbose a line per frame on stdout, in frame order, with the
// frame's time and the values of the parameters animated by keys; with
// --progress=json a JSON line per frame on stdout as each one finishes, with
// every parameter's value, and a summary line at the end, for a farm's
// monitor.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tool/run/frame_parameters.h"
#include "tool/run/frame_plan.h"
#include "tool/run/tool_error.h"
#include "tool/run/tool_messages.h"

namespace facetta::run {

enum class FrameOutcome {
  kRendered,
  kSkipped,  // --skip-existing found the output complete
  // Written, and being put in place: the frame tells its end itself.
  kCommitting,
};

struct ProgressSettings {
  bool bar = false;
  bool verbose = false;
  bool json = false;
  // The values each frame renders with, for the lines; none: not shown.
  const FrameParameters* parameters = nullptr;
  // Told of each frame as it ends, rendered or skipped, with how many have
  // ended and how many the run has; for a host that reports progress its
  // own way (a script's callback). Called under the reporter's lock.
  std::function<void(std::size_t ended, std::size_t frames)> frameEnded = nullptr;
};

class ProgressReporter {
 public:
  // The bar goes to `barStream`, the lines and JSON to `lineStream`.
  ProgressReporter(const std::vector<FrameJob>& jobs, ProgressSettings settings,
                   std::FILE* barStream = ToolMessages(), std::FILE* lineStream = stdout);

  // For a run whose jobs come as it goes (a stream): jobs appended to the
  // vector given, while no frame is running.
  void JobsAdded();
  // Thread-safe; `job` is the index into the run's jobs.
  void FrameDone(std::size_t job, FrameOutcome outcome, double milliseconds);
  void FrameFailed(std::size_t job, const ToolError& error, double milliseconds);
  // The lines still held back, the bar's final state on its own line and the
  // summary; `failure` is what the run ends with, if it fails.
  void Finish(const ToolError* failure);

 private:
  void PrintLinesInOrder();
  // `last` draws the final state: the total time instead of the time left.
  void DrawBar(bool force, bool last = false);
  void ClearBar();
  void WriteLine(const std::string& line);
  double ElapsedSeconds() const;

  std::mutex mutex_;
  const std::vector<FrameJob>& jobs_;
  ProgressSettings settings_;
  std::FILE* barStream_;
  std::FILE* lineStream_;
  bool linesShareTerminal_;
  std::size_t done_ = 0;
  std::size_t skipped_ = 0;
  std::size_t failed_ = 0;
  // --verbose lines wait here until every frame before theirs has finished;
  // a failed frame has none, so it holds back nothing after it.
  std::vector<std::optional<std::string>> lines_;
  std::vector<bool> finished_;
  std::size_t nextLine_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool barShown_ = false;
};

// Whether the tool's messages go to a terminal, where a bar can be redrawn.
bool MessagesGoToTerminal();

}  // namespace facetta::run
