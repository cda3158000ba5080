/*
 * Reads standard input in batches of images, renders each batch side by side and only then reads
 * the next, until the stream ends, a frame fails or a signal comes. The jobs, the ledger and the
 * progress reporter span the batches, so an image keeps one index for the whole run. Images go to
 * the pattern's files or, for standard output, a PNG stream's pass through temporary files copied
 * out in stream order once their batch is done. A frame's failure comes before an interruption,
 * and that before the stream's own error, in what is thrown at the end.
 */
#include "tool/run/stream_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "imageio/image_reader.h"
#include "imageio/output_format.h"
#include "imageio/standard_streams.h"
#include "tool/run/existing_outputs.h"
#include "tool/run/frame_pattern.h"
#include "tool/run/frame_plan.h"
#include "tool/run/interruption.h"
#include "tool/run/sequence_runner.h"
#include "tool/run/tool_error.h"
#include "tool/run/tool_messages.h"

namespace facetta::run {

namespace {

// `index` counts from 0 and the name from 1, so index 2 is "(image 3)".
std::string ImageName(std::size_t index) {
  return std::string(imageio::kStandardInputName) + " (image " + std::to_string(index + 1) + ")";
}

}  // namespace

bool RendersStandardInputStream(const std::string& input, const std::string& output,
                                bool noPattern) {
  if (!imageio::IsStandardStream(input)) return false;
  if (imageio::IsStandardStream(output)) return true;
  // With `noPattern`, an output that would parse as a pattern does not make the run a stream.
  return !noPattern && FramePattern::Parse(output).has_value();
}

void RenderStandardInputStream(EffectSession& session, util::ThreadPool& pool,
                               const StreamPlan& plan, const FrameParameters& parameters,
                               const imageio::OutputSettings& output, MemoryBudget& budget,
                               ProgressSettings progressSettings) {
  const bool toStream = imageio::IsStandardStream(plan.output);
  const std::optional<FramePattern> pattern =
      toStream ? std::nullopt : FramePattern::Parse(plan.output);
  imageio::StandardInputImages images;
  std::vector<FrameJob> jobs;
  // An image on standard output leaves no room there for lines, and a
  // stream's length is not known for a bar.
  progressSettings.bar = false;
  ProgressReporter progress(jobs, progressSettings, ToolMessages(),
                            toStream ? ToolMessages() : stdout);
  // Rendered images bound for standard output wait here for their turn.
  std::vector<std::string> waiting;
  const auto removeWaiting = [&] {
    for (const std::string& file : waiting) unlink(file.c_str());
    waiting.clear();
  };
  const auto renderFrame = [&](const FrameJob& job) {
    // A complete output is left alone before the -n check is reached. Onto standard output nothing
    // is skipped, since `job.output` is then no file of the user's.
    if (plan.skipExisting && !toStream && OutputIsComplete(job)) return FrameOutcome::kSkipped;
    // Checked image by image, because the outputs of a stream are not known before it has been
    // read.
    if (plan.noOverwrite) RefuseExistingOutputs({job}, plan.skipExisting);
    RenderFrame(session, job, parameters.At(KeyFrameOf(job)), output, budget);
    return FrameOutcome::kRendered;
  };

  // One ledger for every image, whichever batch it is read in.
  FrameLedger ledger(progress);
  std::optional<ToolError> failure;
  int framesAtOnce = 0;
  // What ends the stream early (an image cut short, more images than
  // numbers) ends the run once the images before it are written.
  std::optional<ToolError> endOfStream;
  while (!endOfStream && !failure && !Interrupted()) {
    // The next images, as many as are rendered at once.
    const std::size_t first = jobs.size();
    try {
      // `framesAtOnce` is still 0 for the first image, so max() lets one in. That image sets the
      // real figure, and the same batch goes on filling: with 4, the first batch holds indices 0
      // to 3 and the next starts at 4.
      while (jobs.size() - first < static_cast<std::size_t>(std::max(1, framesAtOnce)) &&
             !Interrupted()) {
        const std::optional<std::string> file = images.Next();
        if (!file) break;
        const std::size_t index = jobs.size();
        const std::optional<int> frame = NumberedFrame(plan.numbers, index);
        if (!frame) {
          // This image never becomes a job, so the release after the batch would not reach it.
          images.Release(*file);
          if (plan.numbers.size() > 1) {
            throw ToolError(ExitCode::kUsage, "--frames: standard input holds more than the " +
                                                  std::to_string(plan.numbers.size()) +
                                                  " images the list numbers; the first " +
                                                  std::to_string(plan.numbers.size()) +
                                                  " are written");
          }
          throw ToolError(ExitCode::kUsage,
                          "--frames: standard input holds more images than can be numbered up "
                          "to the largest frame number, " +
                              std::to_string(std::numeric_limits<int>::max()) + "; the first " +
                              std::to_string(index) + " are written");
        }
        FrameJob job{frame, ImageName(index), "", std::nullopt, *file};
        if (!images.pngStream()) {
          // One image of another format: written as a single image is.
          job.input = imageio::kStandardInputName;
          if (toStream) job.frame.reset();
        }
        if (pattern) {
          job.output = pattern->FileFor(*frame);
        } else if (images.pngStream()) {
          // The process id keeps runs that share the folder apart, and the index keeps the images
          // of one run apart.
          job.output = imageio::TemporaryFolder() + "/.facetta-stream-" + std::to_string(getpid()) +
                       "-" + std::to_string(index) +
                       imageio::ExtensionFor(output.format.empty() ? "png" : output.format);
          waiting.push_back(job.output);
        } else {
          job.output = imageio::kStandardStream;
        }
        jobs.push_back(std::move(job));
        // The first image stands for the rest, as a sequence's first frame does.
        if (framesAtOnce == 0) {
          framesAtOnce = FramesAtOnceLike(jobs.back(), pool, budget);
        }
      }
    } catch (const ToolError& error) {
      // Kept apart from `failure`, so that the images already read in this batch are still
      // rendered and copied out before the loop ends.
      endOfStream = error;
    } catch (const imageio::ImageError& error) {
      endOfStream = ToolErrorOf(error);
    }
    // Nothing was read: the stream is at its end, its first image of this batch failed, or a
    // signal came.
    if (jobs.size() == first) break;
    progress.JobsAdded();
    // Passes false for `endsRun`, as another batch may follow this one.
    RunSomeFrames(jobs, first, jobs.size(), pool, framesAtOnce, renderFrame, ledger, false);
    failure = ledger.failure();
    // A failed or interrupted batch copies none of its images, so standard output gets no stream
    // with a gap in it. `waiting` was filled in reading order, which makes the copies come out in
    // that order whichever frame ended first.
    if (!failure && !Interrupted()) {
      try {
        for (const std::string& file : waiting) imageio::CopyToStandardOutput(file);
      } catch (const imageio::ImageError& error) {
        failure = ToolErrorOf(error);
      }
    }
    removeWaiting();
    // The images' files are let go only here, when the batch no longer reads them, and whether or
    // not it succeeded.
    for (std::size_t i = first; i < jobs.size(); ++i) images.Release(jobs[i].readFrom);
  }
  removeWaiting();
  if (!failure) {
    failure = Interrupted() ? std::optional(InterruptedRun(jobs, ledger.done())) : endOfStream;
  }
  progress.Finish(failure ? &*failure : nullptr);
  if (failure) throw *failure;
}

}  // namespace facetta::run
