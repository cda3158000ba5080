/*
 * Keeps a one-line progress bar up to date and, when verbose, prints a line for each finished
 * frame. The constructor, FrameDone and Finish take mutex_ and then call DrawBar and ClearBar,
 * which expect it held. barShown_ records whether a bar stands on the current line and must be
 * erased or ended before other text.
 */
#include "tool/progress_reporter.h"

#include <unistd.h>

#include <cmath>

namespace facetta_tool {

namespace {

constexpr int kBarWidth = 30;
// Frames can finish far faster than a terminal is worth redrawing.
constexpr std::chrono::milliseconds kRedrawInterval{100};

std::string DurationText(double seconds) {
  // Rounded before it is split, so 59.6 s reads 1:00 and not 0:60; 3725 s reads 1:02:05.
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

bool MessagesGoToTerminal() { return isatty(fileno(ToolMessages())) == 1; }

ProgressReporter::ProgressReporter(std::size_t total, bool showBar, bool verbose,
                                   std::FILE* barStream, std::FILE* lineStream)
    : total_(total),
      showBar_(showBar),
      verbose_(verbose),
      barStream_(barStream),
      lineStream_(lineStream) {
  std::lock_guard lock(mutex_);
  DrawBar(true);
}

void ProgressReporter::FrameDone(const std::string& line) {
  std::lock_guard lock(mutex_);
  ++done_;
  if (verbose_) {
    // Both streams may show on one terminal, so the bar is erased first and the line flushed
    // before the bar is drawn again.
    ClearBar();
    std::fprintf(lineStream_, "%s\n", line.c_str());
    std::fflush(lineStream_);
  }
  // Forced after a verbose line, which erased the bar, and on the last frame, which the redraw
  // interval could otherwise swallow.
  DrawBar(verbose_ || done_ == total_);
}

void ProgressReporter::Finish() {
  std::lock_guard lock(mutex_);
  DrawBar(true);
  if (barShown_) {
    std::fputc('\n', barStream_);
    std::fflush(barStream_);
    barShown_ = false;
  }
}

void ProgressReporter::ClearBar() {
  if (!barShown_) return;
  // Returns to the start of the line and erases to its end.
  std::fputs("\r\033[K", barStream_);
  std::fflush(barStream_);
  barShown_ = false;
}

void ProgressReporter::DrawBar(bool force) {
  if (!showBar_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // Multiplying first keeps the integer division useful: 7 of 20 frames fill 210 / 20 = 10 places.
  // An empty run shows a full bar.
  const int filled = total_ ? static_cast<int>(kBarWidth * done_ / total_) : kBarWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  std::string rate = "--";
  std::string left = "--:--";
  // No rate exists before the first frame, so the dashes stay. 10 of 40 frames in 5 s give 2.0
  // frames/s and 0:15 left.
  if (done_ > 0 && elapsed > 0) {
    const double perSecond = static_cast<double>(done_) / elapsed;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", perSecond);
    rate = text;
    left = DurationText(static_cast<double>(total_ - done_) / perSecond);
  }
  std::fprintf(barStream_, "\r\033[K[%s] %zu/%zu frames  %s frames/s  %s left", bar.c_str(), done_,
               total_, rate.c_str(), left.c_str());
  std::fflush(barStream_);
  barShown_ = true;
}

}  // namespace facetta_tool
