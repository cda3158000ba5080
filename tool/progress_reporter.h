// What a run tells while it works: on a terminal a bar on stderr with the
// frames done, their rate and the time left; with --verbose a line per frame
// on stdout; elsewhere nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "tool/tool_messages.h"

namespace facetta_tool {

class ProgressReporter {
 public:
  // The bar goes to `barStream` when `showBar`; lines to `lineStream` when `verbose`.
  ProgressReporter(std::size_t total, bool showBar, bool verbose,
                   std::FILE* barStream = ToolMessages(), std::FILE* lineStream = stdout);

  // Thread-safe; `line` is what --verbose prints for the frame.
  void FrameDone(const std::string& line);
  // Leaves the bar's final state on its own line.
  void Finish();

 private:
  void DrawBar(bool force);
  void ClearBar();

  std::mutex mutex_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool showBar_;
  bool verbose_;
  std::FILE* barStream_;
  std::FILE* lineStream_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool barShown_ = false;
};

// Whether the tool's messages go to a terminal, where a bar can be redrawn.
bool MessagesGoToTerminal();

}  // namespace facetta_tool
