/*
 * Turns the ends of frames, reported from several threads, into a redrawn bar, lines in frame
 * order and JSON lines. One mutex guards the counters, the held lines and both streams; the public
 * methods take it, and the private ones count on it being held. `FrameDone` and `FrameFailed`
 * update the counts first, then write lines, then redraw the bar. `Finish` comes last, as it
 * releases the lines still held and sums up the counts.
 */
#include "tool/run/progress_reporter.h"

#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace facetta::run {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kBarWidth = 30;
// Frames can finish far faster than a terminal is worth redrawing.
constexpr std::chrono::milliseconds kRedrawInterval{100};

std::string DurationText(double seconds) {
  // Rounded before it is split, so that 59.6 seconds gives "1:00" and not "0:60"; 3725 seconds
  // gives "1:02:05".
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Microseconds are all a monitor can use, and shorter lines are easier to read.
double RoundedMilliseconds(double milliseconds) { return std::round(milliseconds * 1000) / 1000; }

// The fields that lines for finished and failed frames share, written in the order they are set
// here. An animation is one job with values for each of its frames, so it gets no "parameters"; a
// job without a frame number gets null for "frame".
Json FrameJson(const FrameJob& job, const char* status, double milliseconds,
               const FrameParameters* parameters) {
  Json line;
  line["type"] = "frame";
  line["frame"] = job.frame ? Json(*job.frame) : Json(nullptr);
  line["input"] = job.input;
  line["output"] = job.output;
  line["status"] = status;
  line["milliseconds"] = RoundedMilliseconds(milliseconds);
  if (parameters && !job.animation) line["parameters"] = parameters->JsonAt(KeyFrameOf(job));
  return line;
}

// One line; a file name that is not UTF-8 gets U+FFFD where its bytes are not.
std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// `isatty` returns 1 for a terminal and 0 for anything else, such as a file or a pipe.
bool MessagesGoToTerminal() { return isatty(fileno(ToolMessages())) == 1; }

ProgressReporter::ProgressReporter(const std::vector<FrameJob>& jobs, ProgressSettings settings,
                                   std::FILE* barStream, std::FILE* lineStream)
    : jobs_(jobs),
      settings_(settings),
      barStream_(barStream),
      lineStream_(lineStream),
      linesShareTerminal_(settings.bar && isatty(fileno(lineStream)) == 1),
      lines_(jobs.size()),
      finished_(jobs.size(), false) {
  std::lock_guard lock(mutex_);
  DrawBar(true);
}

// The JSON line goes out at once, in the order frames finish, while the verbose line is stored
// under the job's index and waits for its turn. Skipped frames count in `done_` as well as in
// `skipped_`.
void ProgressReporter::FrameDone(std::size_t job, FrameOutcome outcome, double milliseconds) {
  std::lock_guard lock(mutex_);
  ++done_;
  const bool skipped = outcome == FrameOutcome::kSkipped;
  if (skipped) ++skipped_;
  const FrameJob& frame = jobs_[job];
  if (settings_.json) {
    WriteLine(JsonText(
        FrameJson(frame, skipped ? "skipped" : "rendered", milliseconds, settings_.parameters)));
  }
  finished_[job] = true;
  // Runs with `mutex_` held, and that mutex is not recursive: a callback that calls a public
  // method of this reporter would deadlock.
  if (settings_.frameEnded) settings_.frameEnded(done_, jobs_.size());
  if (settings_.verbose) {
    lines_[job] = frame.input + " -> " + frame.output + "  " +
                  (skipped ? "skipped, already complete" : Fixed(milliseconds, 1) + " ms") +
                  (settings_.parameters && !frame.animation
                       ? settings_.parameters->AnimatedOptionsAt(KeyFrameOf(frame))
                       : "");
    PrintLinesInOrder();
  }
  // Forced after lines on a shared terminal, since writing them cleared the bar, and for the last
  // frame, which the redraw interval could otherwise swallow.
  DrawBar(linesShareTerminal_ || done_ == jobs_.size());
}

// A failed frame counts in `failed_` and not in `done_`. It is marked finished with no line
// stored, so the verbose lines behind it can move on.
void ProgressReporter::FrameFailed(std::size_t job, const ToolError& error, double milliseconds) {
  std::lock_guard lock(mutex_);
  ++failed_;
  if (settings_.json) {
    Json line = FrameJson(jobs_[job], "failed", milliseconds, settings_.parameters);
    line["exit_code"] = static_cast<int>(error.code());
    line["error"] = OneLine(error.what());
    WriteLine(JsonText(line));
  }
  finished_[job] = true;
  if (settings_.verbose) PrintLinesInOrder();
  DrawBar(linesShareTerminal_);
}

// `jobs_` refers to the caller's vector and has already grown here; the two vectors indexed by job
// must follow before a new job's end is reported.
void ProgressReporter::JobsAdded() {
  std::lock_guard lock(mutex_);
  lines_.resize(jobs_.size());
  finished_.resize(jobs_.size(), false);
}

void ProgressReporter::Finish(const ToolError* failure) {
  std::lock_guard lock(mutex_);
  // After a failure or an interruption some frames never finish; the lines
  // of those that did still come, in order.
  if (settings_.verbose) {
    for (; nextLine_ < lines_.size(); ++nextLine_) {
      if (lines_[nextLine_]) WriteLine(*lines_[nextLine_]);
    }
  }
  // Drawn after the held lines, so that the bar stays below them, and before the newline that
  // leaves it standing on its own line.
  DrawBar(true, true);
  if (barShown_) {
    std::fputc('\n', barStream_);
    std::fflush(barStream_);
    barShown_ = false;
  }
  if (settings_.json) {
    const double seconds = ElapsedSeconds();
    Json summary;
    summary["type"] = "summary";
    summary["frames"] = jobs_.size();
    summary["rendered"] = done_ - skipped_;
    summary["skipped"] = skipped_;
    summary["failed"] = failed_;
    // Whatever reported neither end: 10 jobs with 6 done and 1 failed leave 3. A frame abandoned
    // at a signal reports nothing and so counts here too.
    summary["not_started"] = jobs_.size() - done_ - failed_;
    summary["milliseconds"] = RoundedMilliseconds(seconds * 1000);
    summary["frames_per_second"] =
        seconds > 0 ? std::round(static_cast<double>(done_) / seconds * 1000) / 1000 : 0.0;
    summary["exit_code"] = failure ? static_cast<int>(failure->code()) : 0;
    if (failure) summary["error"] = OneLine(failure->what());
    WriteLine(JsonText(summary));
  }
}

// Stops at the first unfinished frame. With 0 and 2 finished and 1 still running, only the line of
// 0 is printed; once 1 ends, its line and that of 2 follow. `nextLine_` never goes back, so no
// line is printed twice.
void ProgressReporter::PrintLinesInOrder() {
  for (; nextLine_ < lines_.size() && finished_[nextLine_]; ++nextLine_) {
    if (!lines_[nextLine_]) continue;
    WriteLine(*lines_[nextLine_]);
    lines_[nextLine_].reset();
  }
}

void ProgressReporter::WriteLine(const std::string& line) {
  // On one terminal with the bar, the line takes the bar's place and the bar
  // is drawn again below it.
  if (linesShareTerminal_) ClearBar();
  std::fprintf(lineStream_, "%s\n", line.c_str());
  // A monitor reads the log as it grows.
  std::fflush(lineStream_);
}

double ProgressReporter::ElapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressReporter::ClearBar() {
  if (!barShown_) return;
  // Back to the start of the line, then erase to its end.
  std::fputs("\r\033[K", barStream_);
  std::fflush(barStream_);
  barShown_ = false;
}

// Without `force`, a call within 100 ms of the last drawing does nothing, so whoever needs the
// current state shown must force it.
void ProgressReporter::DrawBar(bool force, bool last) {
  if (!settings_.bar) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  const std::size_t total = jobs_.size();
  const double elapsed = ElapsedSeconds();
  // Whole cells only: 7 of 20 frames give 30 * 7 / 20 = 10 cells. A run without jobs shows a full
  // bar rather than dividing by zero.
  const int filled = total ? static_cast<int>(kBarWidth * done_ / total) : kBarWidth;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  // At the end the time that counts is the total, not what would be left.
  const bool finished = last || done_ + failed_ == total;
  std::string rate = "--";
  std::string time = finished ? DurationText(elapsed) + " total" : "--:-- left";
  // No rate exists before the first frame is done, so the placeholders stay. With 5 of 20 done in
  // 10 seconds the rate is 0.5, and the 15 others give "0:30 left".
  if (done_ > 0 && elapsed > 0) {
    const double perSecond = static_cast<double>(done_) / elapsed;
    rate = Fixed(perSecond, 1);
    if (!finished) time = DurationText(static_cast<double>(total - done_) / perSecond) + " left";
  }
  const std::string skipped =
      skipped_ ? "  (" + std::to_string(skipped_) + " skipped)" : std::string();
  std::fprintf(barStream_, "\r\033[K[%s] %zu/%zu frames%s  %s frames/s  %s", bar.c_str(), done_,
               total, skipped.c_str(), rate.c_str(), time.c_str());
  std::fflush(barStream_);
  barShown_ = true;
}

}  // namespace facetta::run
