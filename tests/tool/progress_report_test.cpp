// What a run tells while frames finish out of order on many threads: -v
// lines in frame order with each frame's time, and a bar whose last line
// gives the total time and rate, whether the run ends or stops.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tool/run/progress_reporter.h"

namespace facetta::test {
namespace {

using run::FrameOutcome;
using run::ProgressReporter;
using testing::MatchesRegex;

// A stream whose text the test reads back.
class CapturedStream {
 public:
  // The stream keeps the addresses of text_ and size_ and updates both on a flush or close, so the
  // object has to stay where it was built.
  CapturedStream() : stream_(open_memstream(&text_, &size_)) {}
  ~CapturedStream() {
    // Closing comes first: it may still write to the buffer and update text_, and only afterwards
    // is the buffer the caller's to free.
    std::fclose(stream_);
    std::free(text_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::FILE* stream() const { return stream_; }
  std::string text() {
    // text_ and size_ are only current after a flush.
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  // Declared last, so that the initialisers of text_ and size_ run before open_memstream and can't
  // overwrite what it sets.
  std::FILE* stream_;
};

// Frames count from 1 but job indices from 0: index 3 is in.4.png.
std::vector<run::FrameJob> Jobs(int count) {
  std::vector<run::FrameJob> jobs;
  for (int frame = 1; frame <= count; ++frame) {
    jobs.push_back({frame, "in." + std::to_string(frame) + ".png",
                    "out." + std::to_string(frame) + ".png", std::nullopt});
  }
  return jobs;
}

// The text after the bar's last redraw.
std::string LastBarLine(const std::string& bar) {
  const std::size_t start = bar.rfind("\033[K");
  // The erase sequence is three characters long: escape, '[' and 'K'. Text without one comes back
  // whole.
  return start == std::string::npos ? bar : bar.substr(start + 3);
}

TEST(ProgressReport, VerboseLinesComeInFrameOrderWithTheirTime) {
  const struct {
    const char* label;
    std::vector<std::size_t> finishing;  // job indices, in the order they finish
    std::optional<std::size_t> failing;  // finishes without a line
    std::string lines;
  } cases[] = {
      {"in order", {0, 1, 2, 3}, std::nullopt, "1 2 3 4"},
      {"last first", {3, 2, 1, 0}, std::nullopt, "1 2 3 4"},
      {"a failed frame holds nothing back", {2, 0, 3}, 1, "1 3 4"},
      {"frames that never finished leave gaps", {3, 1}, std::nullopt, "2 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Jobs and streams are declared before the reporter, so they outlive it.
    const std::vector<run::FrameJob> jobs = Jobs(4);
    CapturedStream bar;
    CapturedStream lines;
    ProgressReporter progress(jobs, {.bar = false, .verbose = true, .json = false}, bar.stream(),
                              lines.stream());
    // The failure is reported before any frame finishes. With job 1 failed and 2, 0, 3 finishing,
    // frame 3 must still get its line after frame 1.
    if (c.failing) {
      progress.FrameFailed(*c.failing, {run::ExitCode::kInputFile, "bad"}, 1.0);
    }
    for (const std::size_t job : c.finishing) {
      progress.FrameDone(job, job == 3 ? FrameOutcome::kSkipped : FrameOutcome::kRendered, 12.34);
    }
    // Where jobs 0 and 2 never report, the lines of frames 2 and 4 must be out once this returns.
    progress.Finish(nullptr);
    std::string expected;
    // One character is one frame number, so this holds for frames 1 to 9 only.
    for (const char frame : c.lines) {
      if (frame == ' ') continue;
      expected += std::string("in.") + frame + ".png -> out." + frame + ".png  " +
                  (frame == '4' ? "skipped, already complete" : "12.3 ms") + "\n";
    }
    EXPECT_EQ(lines.text(), expected);
    EXPECT_TRUE(bar.text().empty());
  }
}

TEST(ProgressReport, TheBarEndsOnTheTotalTimeAndRate) {
  const struct {
    const char* label;
    int finished;
    bool interrupted;
  } cases[] = {
      {"every frame", 3, false},
      {"interrupted", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<run::FrameJob> jobs = Jobs(3);
    CapturedStream bar;
    CapturedStream lines;
    ProgressReporter progress(jobs, {.bar = true, .verbose = false, .json = false}, bar.stream(),
                              lines.stream());
    for (int job = 0; job < c.finished; ++job) {
      progress.FrameDone(static_cast<std::size_t>(job), FrameOutcome::kRendered, 1.0);
    }
    const run::ToolError interruption(run::ExitCode::kInterrupted, "stop");
    // A null error stands for a run that came to its end.
    progress.Finish(c.interrupted ? &interruption : nullptr);
    const std::string text = bar.text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The pattern must match the whole text, newline included; rate and time vary by run, so only
    // their form is checked.
    EXPECT_THAT(LastBarLine(text),
                MatchesRegex("\\[#*\\.*\\] " + std::to_string(c.finished) +
                             "/3 frames  [0-9]+\\.[0-9] frames/s  [0-9]+:[0-9][0-9] total\n"));
    EXPECT_TRUE(lines.text().empty());
  }
}

}  // namespace
}  // namespace facetta::test
