/*
 * Plans a render request and runs it. `PlanRender` makes the jobs and checks them before any
 * rendering; `RunRender` takes those jobs and sends them one of two ways, to the stream runner or
 * to the frame runner with a progress reporter. Both ask `RendersStream`, so they agree on which
 * requests are streams.
 */
#include "tool/run/render_run.h"

#include "imageio/image_errors.h"
#include "imageio/standard_streams.h"
#include "tool/run/existing_outputs.h"
#include "tool/run/frame_pattern.h"
#include "tool/run/sequence_runner.h"
#include "tool/run/stream_runner.h"
#include "tool/run/tool_messages.h"
#include "util/atomic_file.h"

namespace facetta::run {

std::vector<FrameJob> PlanRender(const RenderRequest& request,
                                 const imageio::OutputSettings& output) {
  std::vector<FrameJob> jobs =
      PlanFrames(request.input, request.output, request.frames, request.chunk, request.noPattern);
  for (FrameJob& job : jobs) job.subimages = request.subimages;
  imageio::CheckOutputFormat(request.output, output);
  // A stream's outputs are known only as its images come.
  if (request.noOverwrite && !RendersStream(request)) {
    // `skipExisting` goes along because a run that skips complete outputs has to treat existing
    // files differently from one that does not.
    RefuseExistingOutputs(jobs, request.skipExisting);
  }
  return jobs;
}

bool RendersStream(const RenderRequest& request) {
  return RendersStandardInputStream(request.input, request.output, request.noPattern);
}

void RunRender(EffectSession& session, util::ThreadPool& pool, const RenderRequest& request,
               const std::vector<FrameJob>& jobs, const FrameParameters& parameters,
               const imageio::OutputSettings& output, MemoryBudget& budget) {
  // A copy, because the bar setting is changed below while the request is const.
  ProgressSettings progressSettings = request.progress;
  // An image for standard output is made in the temporary folder.
  util::RemoveLeftoverTemporaryFiles(imageio::IsStandardStream(request.output)
                                         ? imageio::TemporaryFolder() + "/"
                                         : request.output);
  // The stream runner gets the plan and the progress settings instead of `jobs`, since its images
  // are known only as they arrive.
  if (RendersStream(request)) {
    StreamPlan plan{request.output, {}, request.skipExisting, request.noOverwrite};
    if (request.frames) plan.numbers = ParseFrameRange(*request.frames);
    RenderStandardInputStream(session, pool, plan, parameters, output, budget, progressSettings);
    return;
  }
  // The first job stands for the run: only numbered frames get a bar, and only if the messages go
  // to a terminal.
  const bool sequence = !jobs.empty() && jobs.front().frame.has_value();
  progressSettings.bar = progressSettings.bar && sequence && MessagesGoToTerminal();
  // An image on standard output leaves no room there for lines.
  ProgressReporter progress(jobs, progressSettings, ToolMessages(),
                            imageio::IsStandardStream(request.output) ? ToolMessages() : stdout);
  RenderFrames(session, pool, jobs, parameters, output, budget, request.skipExisting, progress);
}

}  // namespace facetta::run
