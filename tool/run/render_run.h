// One render run as `facetta render` makes it, for every host that runs one
// (the tool, a Python script): its plan checked before anything is read or
// written, then every frame, image or image of a stream rendered, written
// and put in place; and any failure as the one ToolError the run ends with.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "imageio/image_file.h"
#include "imageio/several_images.h"
#include "refhost/effect_host.h"
#include "tool/run/frame_parameters.h"
#include "tool/run/frame_plan.h"
#include "tool/run/memory_budget.h"
#include "tool/run/progress_reporter.h"
#include "tool/run/tool_error.h"
#include "util/thread_pool.h"

namespace facetta::run {

class EffectSession;

// What a run renders and how, apart from the effect's values and the
// outputs' settings.
struct RenderRequest {
  std::string input;   // a file, a frame pattern, or "-"
  std::string output;  // the same
  std::optional<std::string> frames;
  std::optional<FrameChunk> chunk;
  bool noPattern = false;
  std::optional<imageio::SubimageChoice> subimages;
  bool skipExisting = false;
  // -n: outputs that exist refuse the run (a stream's, the image whose
  // output exists ends it).
  bool noOverwrite = false;
  ProgressSettings progress;
};

// The jobs of `request`, checked as PlanFrames checks them, with the
// outputs' format checked against `output` and, with noOverwrite, none of
// them there already; throws a ToolError or an ImageError when the run
// cannot be made.
std::vector<FrameJob> PlanRender(const RenderRequest& request,
                                 const imageio::OutputSettings& output);

// Whether `request` renders a stream of images on standard input.
bool RendersStream(const RenderRequest& request);

// Renders `jobs`, PlanRender's for `request`, with `parameters`, the frames in
// flight within `budget`: the leftovers of a run stopped before removed,
// then each frame written in place; the progress as `request` asks, lines on
// stdout unless the output is standard output. Throws the run's failure.
void RunRender(EffectSession& session, util::ThreadPool& pool, const RenderRequest& request,
               const std::vector<FrameJob>& jobs, const FrameParameters& parameters,
               const imageio::OutputSettings& output, MemoryBudget& budget);

}  // namespace facetta::run
