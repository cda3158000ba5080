#include "tool/run/sequence_runner.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "imageio/animation_file.h"
#include "imageio/image_library.h"
#include "imageio/image_reader.h"
#include "imageio/several_images.h"
#include "imageio/standard_streams.h"
#include "tool/run/effect_session.h"
#include "tool/run/image_choice.h"
#include "tool/run/interruption.h"
#include "tool/run/memory_limits.h"
#include "tool/run/output_committer.h"
#include "tool/run/tool_error.h"
#include "tool/run/tool_messages.h"
#include "util/atomic_file.h"
#include "util/frame_memory.h"
#include "util/resource_limits.h"

namespace facetta::run {

namespace {

// The most a frame holds open at once: its input, the PNG decoder's second
// descriptor on it (for the text after the pixels), the output's temporary
// file and the encoder's own descriptor on it, and the folder flushed after
// the rename; and two for the frame before it, whose output (its temporary
// file, then its folder) is still being put in place as the next is written.
constexpr int kDescriptorsPerFrame = 7;
// Flushing outputs is waiting on the disk; a few at once keep it busy.
constexpr int kMostCommittingAtOnce = 8;
// What the run opens beside its frames, one at a time: the image library's
// module and its libraries, files in /proc.
constexpr int kDescriptorsBesideFrames = 3;

// How many frames the descriptors left under the limit hold at once, at
// least one: a run that cannot have even that many says so at the open
// that fails.
int FramesForDescriptors() {
  const std::optional<int> left = util::DescriptorsLeft();
  if (!left) return std::numeric_limits<int>::max();
  return std::max(1, (*left - kDescriptorsBesideFrames) / kDescriptorsPerFrame);
}

// An input as the reader opens it: the file itself, or a copy of standard
// input; of a file of several images, the one chosen (the first chosen
// when `output` keeps them all).
struct OpenedInput {
  OpenedInput(const FrameJob& job, const imageio::OutputSettings* output = nullptr,
              std::unique_ptr<imageio::PixelSource> source = nullptr)
      : path(job.input), fileName(job.input) {
    if (!job.readFrom.empty()) {
      // An image of a stream on standard input, kept in a file of its own.
      path = job.readFrom;
    } else if (imageio::IsStandardStream(job.input)) {
      copy = std::make_unique<imageio::StandardInputCopy>();
      path = copy->path();
      fileName = imageio::kStandardInputName;
    } else {
      imageio::CheckReadable(job.input);
    }
    // One open of the file, for the choice and for the reader.
    if (!source) source = imageio::OpenImageSource(path, fileName);
    choice = ChooseImages(job, source->held(), path, fileName, output);
    reader =
        std::make_unique<imageio::ImageReader>(std::move(source), path, fileName, choice.image);
    name = reader->shownName();
  }
  std::string path;
  std::string fileName;
  std::unique_ptr<imageio::StandardInputCopy> copy;
  ImageChoice choice;
  std::unique_ptr<imageio::ImageReader> reader;
  std::string name;
};

// The output is whole and right, but not all of its light survived.
void WarnOfClipping(const std::string& inputName, std::size_t clipped) {
  if (clipped == 0) return;
  Warn(inputName + ": " + ClippingText(clipped));
}

// A file that could not be put in place is a write that failed.
std::exception_ptr AsWriteFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const util::AtomicFileError& error) {
    return std::make_exception_ptr(
        imageio::ImageError(imageio::ImageErrorKind::kWriteFailed, error.what()));
  } catch (...) {
    return std::current_exception();
  }
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

void FrameLedger::Done(std::size_t index, FrameOutcome outcome, double milliseconds) {
  ++done_;
  progress_.FrameDone(index, outcome, milliseconds);
}

void FrameLedger::Failed(const FrameJob& job, std::size_t index, std::exception_ptr failure,
                         double milliseconds) {
  // A frame abandoned at a signal did not fail: the run was stopped.
  if (Interrupted()) return;
  ToolError error = ToolErrorOfFailure(failure, job.input);
  stopped_ = true;
  progress_.FrameFailed(index, error, milliseconds);
  std::lock_guard lock(mutex_);
  if (!failedJob_ || index < *failedJob_) {
    failedJob_ = index;
    failure_ = std::move(error);
  }
}

std::optional<ToolError> FrameLedger::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void RunSomeFrames(const std::vector<FrameJob>& jobs, std::size_t first, std::size_t end,
                   util::ThreadPool& pool, int framesAtOnce,
                   const std::function<FrameOutcome(const FrameJob&)>& renderFrame,
                   FrameLedger& ledger, bool endsRun) {
  std::atomic<std::size_t> next{first};
  struct GivingBack {
    ~GivingBack() { util::GiveBackFreedFramePages(false); }
  } givingBack;
  // Each taker renders frames one after another, in the order of the plan.
  const int takers = std::max(1, std::min(framesAtOnce, static_cast<int>(end - first)));
  pool.ParallelFor(takers, 1, [&](int64_t begin, int64_t stop) {
    for (int64_t taker = begin; taker < stop; ++taker) {
      for (std::size_t index; !ledger.stopped() && !Interrupted() && (index = next++) < end;) {
        // No frame started after the last reuses the memory of those ending.
        if (endsRun && index + 1 == end) util::GiveBackFreedFramePages(true);
        const FrameJob& job = jobs[index];
        const auto start = std::chrono::steady_clock::now();
        try {
          const FrameOutcome outcome = renderFrame(job);
          if (outcome != FrameOutcome::kCommitting) {
            ledger.Done(index, outcome, MillisecondsSince(start));
          }
        } catch (...) {
          ledger.Failed(job, index, std::current_exception(), MillisecondsSince(start));
        }
      }
    }
  });
}

ToolError InterruptedRun(const std::vector<FrameJob>& jobs, std::size_t done) {
  const std::string signal = SignalName(InterruptingSignal());
  // The interruption, not a frame it abandoned, is what ended the run.
  return !jobs.empty() && !jobs.front().frame
             ? ToolError(InterruptedExitCode(),
                         jobs.front().output + ": interrupted by " + signal + ", not written")
             : ToolError(InterruptedExitCode(), "interrupted by " + signal + " with " +
                                                    std::to_string(done) + " of " +
                                                    std::to_string(jobs.size()) +
                                                    " frames written, each of them complete");
}

namespace {

// How a run of `jobs` ends once `ledger` has every frame's end.
void EndRun(const std::vector<FrameJob>& jobs, const FrameLedger& ledger,
            ProgressReporter& progress) {
  std::optional<ToolError> failure = ledger.failure();
  if (ledger.done() < jobs.size() && Interrupted()) failure = InterruptedRun(jobs, ledger.done());
  progress.Finish(failure ? &*failure : nullptr);
  if (failure) throw *failure;
}

}  // namespace

void RunFrames(const std::vector<FrameJob>& jobs, util::ThreadPool& pool, int framesAtOnce,
               const std::function<FrameOutcome(const FrameJob&)>& renderFrame,
               ProgressReporter& progress) {
  FrameLedger ledger(progress);
  RunSomeFrames(jobs, 0, jobs.size(), pool, framesAtOnce, renderFrame, ledger, true);
  EndRun(jobs, ledger, progress);
}

bool OutputIsComplete(const FrameJob& job) {
  if (imageio::IsStandardStream(job.output)) return false;
  std::error_code error;
  // Anything else (a FIFO, a device) is no finished frame, and reading it
  // could block.
  if (!std::filesystem::is_regular_file(job.output, error)) return false;
  const std::optional<imageio::ImageSize> input =
      imageio::DeclaredImageSize(job.readFrom.empty() ? job.input : job.readFrom);
  return input && imageio::WholeImageSize(job.output) == input;
}

int FramesAtOnce(const std::vector<FrameJob>& jobs, util::ThreadPool& pool,
                 const MemoryBudget& budget) {
  return jobs.size() <= 1 ? 1 : FramesAtOnceLike(jobs.front(), pool, budget);
}

int FramesAtOnceLike(const FrameJob& first, util::ThreadPool& pool, const MemoryBudget& budget) {
  // Counted before the first input takes its own.
  const int forDescriptors = FramesForDescriptors();
  const OpenedInput input(first);
  return std::min(forDescriptors,
                  budget.FramesAtOnce(input.reader->MemoryNeeded(), pool.threads()));
}

void RenderFrame(EffectSession& session, const FrameJob& job, const refhost::ParamValues& values,
                 const imageio::OutputSettings& output, MemoryBudget& budget,
                 FramesInOrder::Turn* turn) {
  OpenedInput input(job, &output, turn && job.image ? turn->TakeSource(*job.image) : nullptr);
  const MemoryBudget::Share share = budget.Take(input.reader->MemoryNeeded(), input.name);
  const auto renderOne = [&] {
    const imageio::SourceImage source = NamingOutOfMemory(input.name, "to read the image", [&] {
      return input.reader->Read(output.pool, output.workingSpace);
    });
    if (turn && job.image) {
      turn->GiveBack(input.reader->TakeSource(), *job.image);
      turn->Pass();
    }
    const refhost::Image rendered = NamingOutOfMemory(input.name, "to render the frame", [&] {
      return session.Render(source.pixels, values, input.name);
    });
    return NamingOutOfMemory(job.output, "to write the image", [&] {
      return imageio::WriteRenderedImage(source, rendered, job.output, output);
    });
  };
  // Each image of a file of several is read and rendered in its turn.
  const auto renderEvery = [&] {
    input.reader.reset();
    return NamingOutOfMemory(job.output, "to write the images", [&] {
      return imageio::WriteSeveralImages(
          input.path, input.fileName, input.choice.held, input.choice.rendered,
          [&](const imageio::SourceImage& source, const std::string& name) {
            return session.Render(source.pixels, values, name);
          },
          job.output, output);
    });
  };
  const std::size_t clipped = input.choice.rendered.empty() ? renderOne() : renderEvery();
  WarnOfClipping(input.name, clipped);
}

namespace {

// Every frame of a movie or an animation into one animated output, the
// values of each frame number from 1.
void RenderAnimation(EffectSession& session, const FrameJob& job, const FrameParameters& parameters,
                     const imageio::OutputSettings& output, MemoryBudget& budget) {
  std::optional<imageio::RenderedAnimationFile> file;
  std::unique_ptr<imageio::PixelSource> source;
  std::size_t clipped = 0;
  // Frame by frame, each read from where the frame before left the source;
  // the first reader tells how many there are.
  for (int frame = 0, frames = 1; frame < frames; ++frame) {
    imageio::StopIfInterrupted(job.input);
    std::unique_ptr<imageio::ImageReader> reader =
        source
            ? std::make_unique<imageio::ImageReader>(std::move(source), job.input, job.input, frame)
            : std::make_unique<imageio::ImageReader>(job.input, job.input, frame);
    frames = reader->held().count;
    const std::string& name = reader->shownName();
    const MemoryBudget::Share share = budget.Take(reader->MemoryNeeded(), name);
    const imageio::SourceImage image = NamingOutOfMemory(
        name, "to read the image", [&] { return reader->Read(output.pool, output.workingSpace); });
    source = reader->TakeSource();
    const refhost::Image rendered = NamingOutOfMemory(name, "to render the frame", [&] {
      return session.Render(image.pixels, parameters.At(frame + 1), name);
    });
    NamingOutOfMemory(job.output, "to write the image", [&] {
      if (!file) file.emplace(job.output, output, image.formatName, frames);
      clipped += file->Add(image, rendered);
    });
  }
  file->Finish();
  WarnOfClipping(job.input, clipped);
}

// The image library's threads for a run, the pool's again after it.
class ImageLibraryThreads {
 public:
  ImageLibraryThreads(int during, int after) : after_(after) {
    imageio::SetImageLibraryThreads(during);
  }
  ~ImageLibraryThreads() { imageio::SetImageLibraryThreads(after_); }
  ImageLibraryThreads(const ImageLibraryThreads&) = delete;
  ImageLibraryThreads& operator=(const ImageLibraryThreads&) = delete;

 private:
  int after_;
};

}  // namespace

void RenderFrames(EffectSession& session, util::ThreadPool& pool, const std::vector<FrameJob>& jobs,
                  const FrameParameters& parameters, const imageio::OutputSettings& output,
                  MemoryBudget& budget, bool skipExisting, ProgressReporter& progress) {
  // The frames of one file (a movie's) are read in turn from one source.
  const bool framesOfOneFile = !jobs.empty() && jobs.front().image.has_value();
  FramesInOrder order;
  const int framesAtOnce = FramesAtOnce(jobs, pool, budget);
  // Frames side by side keep the cores busy themselves: the image library's
  // block pool would only add its buffers to every file open (about 90 MB a
  // 4K EXR frame on 15 threads) and the handing over of blocks. 10 4K EXR
  // frames on 15 threads: 0.87 s without it, 1.0 s with; 5: 0.75 s, 0.58 s.
  const int running = std::min(framesAtOnce, static_cast<int>(jobs.size()));
  const ImageLibraryThreads libraryThreads(running * 2 > pool.threads() ? 1 : pool.threads(),
                                           pool.threads());
  FrameLedger ledger(progress);
  {
    // As many flushing at once as frames are written at once, up to a few.
    OutputCommitter committer(std::min(framesAtOnce, kMostCommittingAtOnce),
                              static_cast<std::size_t>(framesAtOnce));
    RunSomeFrames(
        jobs, 0, jobs.size(), pool, framesAtOnce,
        [&](const FrameJob& job) {
          const std::size_t index = static_cast<std::size_t>(&job - jobs.data());
          const auto start = std::chrono::steady_clock::now();
          // The frame ends once its output is in place, on the committing thread.
          bool handedOver = false;
          imageio::OutputSettings frameOutput = output;
          frameOutput.commit = [&, index, start](std::unique_ptr<util::AtomicFile> file) {
            handedOver = true;
            committer.Commit(std::move(file), [&, index, start](std::exception_ptr failure) {
              if (!failure) {
                ledger.Done(index, FrameOutcome::kRendered, MillisecondsSince(start));
                return;
              }
              ledger.Failed(job, index, AsWriteFailure(failure), MillisecondsSince(start));
            });
          };
          if (job.animation) {
            RenderAnimation(session, job, parameters, frameOutput, budget);
          } else {
            std::optional<FramesInOrder::Turn> turn;
            if (framesOfOneFile) turn.emplace(order, index);
            if (skipExisting && OutputIsComplete(job)) return FrameOutcome::kSkipped;
            RenderFrame(session, job, parameters.At(KeyFrameOf(job)), frameOutput, budget,
                        turn ? &*turn : nullptr);
          }
          return handedOver ? FrameOutcome::kCommitting : FrameOutcome::kRendered;
        },
        ledger, true);
    // While the last outputs are flushed, rather than page by page at exit.
    util::ReleaseKeptFrameMemory(pool);
    committer.Drain();
  }
  EndRun(jobs, ledger, progress);
}

}  // namespace facetta::run
