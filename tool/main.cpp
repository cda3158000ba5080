// facetta: the Facetta effect applied to image files and image sequences by
// a host of its own, and the plug-in's own account of itself.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "imageio/image_file.h"
#include "imageio/image_library.h"
#include "imageio/output_format.h"
#include "imageio/png_format.h"
#include "imageio/sample_type.h"
#include "imageio/standard_streams.h"
#include "tool/command_line.h"
#include "tool/file_report.h"
#include "tool/info_report.h"
#include "tool/plugin_locator.h"
#include "tool/preview/preview_command.h"
#include "tool/run/effect_session.h"
#include "tool/run/existing_outputs.h"
#include "tool/run/frame_pattern.h"
#include "tool/run/frame_plan.h"
#include "tool/run/interruption.h"
#include "tool/run/memory_budget.h"
#include "tool/run/memory_limits.h"
#include "tool/run/nearest_name.h"
#include "tool/run/render_run.h"
#include "tool/run/sequence_runner.h"
#include "tool/run/tool_error.h"
#include "tool/run/tool_messages.h"
#include "util/thread_pool.h"

namespace facetta::tool {
namespace {

// Turns the text options into typed settings. An option left empty leaves its field as it was
// constructed, while a name the parser does not know ends the run as a usage error; Render calls
// this before planning, so that happens before any job is listed.
imageio::OutputSettings OutputSettingsOf(const CommandLine& commandLine) {
  imageio::OutputSettings settings;
  settings.format = commandLine.format();
  if (!commandLine.dataFormat().empty()) {
    settings.dataFormat = imageio::ParseDataFormat(commandLine.dataFormat());
    if (!settings.dataFormat) {
      // Gathered only once the parse has failed: DidYouMean compares against the names one by one,
      // while the message also lists them as a single text.
      std::vector<std::string> names;
      for (const imageio::SampleType type : imageio::DataFormats()) {
        names.push_back(imageio::SampleTypeName(type));
      }
      throw run::ToolError(run::ExitCode::kUsage,
                           "--data-format " + commandLine.dataFormat() +
                               ": not a data type; use one of " + imageio::DataFormatNames() +
                               run::DidYouMean(commandLine.dataFormat(), names));
    }
  }
  if (!commandLine.workingSpace().empty()) {
    settings.workingSpace = imageio::ParseWorkingSpace(commandLine.workingSpace());
    if (!settings.workingSpace) {
      throw run::ToolError(run::ExitCode::kUsage,
                           "--working-space " + commandLine.workingSpace() +
                               ": not a working space; use srgb or linear" +
                               run::DidYouMean(commandLine.workingSpace(), {"srgb", "linear"}));
    }
  }
  return settings;
}

// What --dry-run prints: each job, whether its output is there already and
// whether --skip-existing would leave it (-n has refused the run by then if
// any other output is there), and the values of its frame (in the text,
// those keys animate).
void PrintPlan(const std::vector<run::FrameJob>& jobs, const run::FrameParameters& parameters,
               bool skipExisting, bool json) {
  nlohmann::ordered_json plan = nlohmann::ordered_json::array();
  for (const run::FrameJob& job : jobs) {
    // Completeness is asked only of an output that exists and only under --skip-existing. One that
    // exists but is not complete therefore counts as overwritten, not as skipped.
    const bool exists = run::OutputExists(job);
    const bool skipped = exists && skipExisting && run::OutputIsComplete(job);
    if (json) {
      nlohmann::ordered_json entry;
      // A job without a frame or image number has no such key at all, rather than a null one, so
      // scripts must test for its presence.
      if (job.frame) entry["frame"] = *job.frame;
      entry["input"] = job.input;
      if (job.image) entry["image"] = *job.image;
      entry["output"] = job.output;
      entry["exists"] = exists;
      entry["skipped"] = skipped;
      if (!job.animation) entry["parameters"] = parameters.JsonAt(run::KeyFrameOf(job));
      plan.push_back(entry);
      continue;
    }
    std::string line = job.frame ? "frame " + std::to_string(*job.frame) + ": " : "";
    // The text counts images from 1 and the JSON from 0: image 0 reads "(its frame 1)" here but is
    // 0 under "image".
    line += job.input + (job.image ? " (its frame " + std::to_string(*job.image + 1) + ")" : "") +
            " -> " + job.output +
            (skipped  ? " (complete, skipped)"
             : exists ? " (exists, overwritten)"
                      : "") +
            (job.animation ? "" : parameters.AnimatedOptionsAt(run::KeyFrameOf(job)));
    std::puts(line.c_str());
  }
  if (json) {
    // Paths may hold bytes that are not UTF-8, on which dump throws by default; with replace they
    // come out as U+FFFD. The jobs are printed as one object after the loop, so an empty plan
    // still gives valid JSON.
    const std::string text = nlohmann::ordered_json{{"jobs", plan}}.dump(
        2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::puts(text.c_str());
  }
}

// What --dry-run prints for a stream on standard input, whose images are
// known only as they come.
void PrintStreamPlan(const run::FrameJob& first, const std::string& output, bool noOverwrite,
                     bool json) {
  if (json) {
    nlohmann::ordered_json plan;
    plan["input"] = imageio::kStandardStream;
    plan["stream"] = true;
    if (first.frame) plan["first_frame"] = *first.frame;
    plan["output"] = output;
    plan["overwrite"] = !noOverwrite;
    std::puts(plan.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return;
  }
  std::string line = "standard input, each image in the order it comes";
  if (first.frame) line += ", from frame " + std::to_string(*first.frame);
  line += " -> " + (imageio::IsStandardStream(output) ? std::string("standard output") : output);
  // Standard output has no earlier file to protect, so the note is left out there.
  if (noOverwrite && !imageio::IsStandardStream(output)) {
    line += " (the first image whose output exists ends the run)";
  }
  std::puts(line.c_str());
}

// Plans the jobs from the command line, then either prints that plan or renders it, so a dry run
// and a real one start from the same list. Each return is success; failures leave as exceptions,
// which main turns into exit codes.
int Render(const CommandLine& commandLine, run::EffectSession& session, util::ThreadPool& pool) {
  const run::FrameParameters parameters =
      commandLine.ParameterValues(session.host().DefaultValues());
  imageio::OutputSettings output = OutputSettingsOf(commandLine);
  output.formatSettings[imageio::kPngCompressionSetting] = commandLine.pngCompression();
  output.quality = commandLine.quality();
  // Borrowed, like the address of `parameters` in the request below: both objects must outlive
  // RunRender.
  output.pool = &pool;
  run::MemoryBudget budget = run::MemoryBudget::ForRun(commandLine.memory());
  const bool quiet = commandLine.quiet();
  run::RenderRequest request{.input = commandLine.input(),
                             .output = commandLine.output(),
                             .frames = commandLine.frames(),
                             .chunk = commandLine.chunk(),
                             .noPattern = commandLine.noPattern(),
                             .subimages = commandLine.subimages(),
                             .skipExisting = commandLine.skipExisting(),
                             .noOverwrite = commandLine.noOverwrite(),
                             .progress = {.bar = !quiet,
                                          .verbose = commandLine.verbose(),
                                          .json = commandLine.jsonProgress(),
                                          .parameters = &parameters}};
  // Comes before PlanRender so that it covers the planning as well as the rendering.
  if (quiet) run::QuietWarnings();
  const std::vector<run::FrameJob> jobs = run::PlanRender(request, output);
  // Must be tested before the general dry run, because the job list of a stream does not describe
  // all its images. jobs.front() needs that list to hold at least one job.
  if (commandLine.dryRun() && run::RendersStream(request)) {
    PrintStreamPlan(jobs.front(), commandLine.output(), request.noOverwrite, commandLine.json());
    return static_cast<int>(run::ExitCode::kSuccess);
  }
  if (commandLine.dryRun()) {
    PrintPlan(jobs, parameters, commandLine.skipExisting(), commandLine.json());
    return static_cast<int>(run::ExitCode::kSuccess);
  }
  run::RunRender(session, pool, request, jobs, parameters, output, budget);
  return static_cast<int>(run::ExitCode::kSuccess);
}

// The start-up order follows from what needs what: the full parser needs the effect's parameters,
// these need a loaded plug-in, and the session needs the pool. So the thread count and plug-in
// name are read ahead in a pass of their own, and the command line is parsed in full only
// afterwards.
int RunTool(int argc, const char* const* argv) {
  const StartSettings start = ReadStartSettings(argc, argv);
  // A count of 0 means one thread per core here: 0 on an 8-core machine passes 8, while 3 passes
  // 3.
  run::KeepAllocatorArenasFew(start.threads > 0 ? start.threads : util::ThreadPool::CoreCount());
  run::KeepFrameBuffersInTheHeap();
  // Declared before the session, which holds on to its address, so that it is destroyed after it.
  util::ThreadPool pool(start.threads, run::kToolWorkerRoomBytes);
  imageio::SetImageLibraryThreads(pool.threads());

  // A plug-in that does not load still leaves --help and --version working.
  std::unique_ptr<run::EffectSession> session;
  std::optional<run::ToolError> pluginProblem;
  try {
    session = OpenChosenPlugin(ChoosePlugin(start.plugin), &pool, CommandLine::ToolOptionNames());
  } catch (const run::ToolError& error) {
    // Kept instead of reported, since only the parse below can tell whether the plug-in is needed.
    // Other kinds of exception are not held back and go straight to main.
    pluginProblem = error;
  }

  CommandLine commandLine(session ? &session->parameters() : nullptr,
                          pluginProblem ? pluginProblem->what() : "");
  try {
    commandLine.Parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws for --help and --version, with the exit code of success. For a real parse
    // error the plug-in's problem is reported first: without its parameters, a correct option of
    // the effect would look unknown.
    const bool helpOrVersion = error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success);
    if (pluginProblem && !helpOrVersion)
      return run::ReportFailure(pluginProblem->code(), pluginProblem->what());
    return commandLine.Report(error);
  }
  // Help, like --help, needs no plug-in that loads.
  if (commandLine.help()) return commandLine.PrintHelp();
  // Past this line the session is never null, which the dereferences below rely on.
  if (pluginProblem) return run::ReportFailure(pluginProblem->code(), pluginProblem->what());

  // Each report is printed before the next file is read, so a failure in the third file leaves the
  // first two on standard output. With --json this gives one text per file, not one array.
  if (commandLine.info() && !commandLine.infoFiles().empty()) {
    for (const std::string& file : commandLine.infoFiles()) {
      const std::string report = commandLine.json() ? FileJson(file) : FileReport(file);
      std::fputs(report.c_str(), stdout);
    }
    return static_cast<int>(run::ExitCode::kSuccess);
  }
  // --verbose matters only to the text, as the JSON includes the host's internals anyway.
  if (commandLine.info()) {
    const std::string report =
        commandLine.json() ? InfoJson(*session) : InfoReport(*session, commandLine.verbose());
    std::fputs(report.c_str(), stdout);
    return static_cast<int>(run::ExitCode::kSuccess);
  }
  if (commandLine.preview()) {
    // start.plugin is the name as the user gave it, possibly empty, not the path that ChoosePlugin
    // settled on.
    return preview::RunPreview(
        {argv[0], commandLine.input(), start.plugin, commandLine.previewOptions()}, *session, pool);
  }
  return Render(commandLine, *session, pool);
}

}  // namespace
}  // namespace facetta::tool

int main(int argc, char** argv) {
  using namespace facetta;
  run::QuietLibraryMessages();
  // Set before the pool is made and the plug-in loaded, so that a stop signal during either is
  // already handled.
  run::StopOnSignals();
  try {
    return tool::RunTool(argc, argv);
  } catch (...) {
    // The last stop for whatever RunTool lets through, of any type. `failure` stays alive until
    // ReportFailure has used its text.
    const run::ToolError failure = run::ToolErrorOfFailure(std::current_exception());
    return run::ReportFailure(failure.code(), failure.what());
  }
}
