// "-" as IN with a frame pattern or "-" as OUT: every image of a stream on
// standard input (ffmpeg's -f image2pipe), rendered in order, each into its
// frame of the pattern, or all onto standard output as one stream of images
// in the order they came. Images are read a few at a time, as many as are
// rendered at once, so that memory stays bounded however long the stream.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imageio/image_file.h"
#include "refhost/effect_host.h"
#include "tool/run/frame_parameters.h"
#include "tool/run/memory_budget.h"
#include "tool/run/progress_reporter.h"
#include "util/thread_pool.h"

namespace facetta::run {

class EffectSession;

// Whether a run from `input` to `output` renders a stream: IN "-" and OUT a
// frame pattern or "-".
bool RendersStandardInputStream(const std::string& input, const std::string& output,
                                bool noPattern);

struct StreamPlan {
  std::string output;  // a frame pattern, or "-"
  // The --frames list the images take their numbers from, as NumberedFrame
  // gives them.
  std::vector<int> numbers;
  bool skipExisting = false;
  // -n: an image whose output exists ends the run there, as a failure.
  bool noOverwrite = false;
};

// Renders every image of standard input as `plan` says, each with the
// values of the frame number it takes (onto "-" as well). A stream that ends
// inside an image, or with more images than a list of numbers has, fails
// once the images before are written.
void RenderStandardInputStream(EffectSession& session, util::ThreadPool& pool,
                               const StreamPlan& plan, const FrameParameters& parameters,
                               const imageio::OutputSettings& output, MemoryBudget& budget,
                               ProgressSettings progressSettings);

}  // namespace facetta::run
