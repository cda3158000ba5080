// facetta: the Facetta effect applied to image files and image sequences by
// a host of its own, and the plug-in's own account of itself.
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "refhost/thread_pool.h"
#include "tool/command_line.h"
#include "tool/effect_session.h"
#include "tool/frame_plan.h"
#include "tool/image_file.h"
#include "tool/info_report.h"
#include "tool/interruption.h"
#include "tool/memory_budget.h"
#include "tool/output_format.h"
#include "tool/plugin_locator.h"
#include "tool/preview/preview_command.h"
#include "tool/progress_reporter.h"
#include "tool/sequence_runner.h"
#include "tool/standard_streams.h"
#include "tool/tool_error.h"
#include "tool/tool_messages.h"

namespace facetta_tool {
namespace {

// Settings from the format options alone; Render adds the PNG compression and the pool. An empty
// --data-format leaves `dataFormat` unset, while an unknown one ends the run here, before a frame
// is planned.
OutputSettings OutputSettingsOf(const CommandLine& commandLine) {
  OutputSettings settings;
  settings.format = commandLine.format();
  if (!commandLine.dataFormat().empty()) {
    settings.dataFormat = ParseDataFormat(commandLine.dataFormat());
    if (!settings.dataFormat) {
      throw ToolError(ExitCode::kUsage, "--data-format " + commandLine.dataFormat() +
                                            ": not a data type; use one of " + DataFormatNames());
    }
  }
  return settings;
}

// Options are checked, frames planned and the output format checked before RenderFrames starts, so
// a bad option costs no rendering.
int Render(const CommandLine& commandLine, EffectSession& session, refhost::ThreadPool& pool) {
  const refhost::ParamValues values = commandLine.ParameterValues(session.host().DefaultValues());
  OutputSettings output = OutputSettingsOf(commandLine);
  output.pngCompression = commandLine.pngCompression();
  output.pool = &pool;
  // The budget holds a mutex and cannot be moved, so ForRun's result is built in place here. It
  // must outlive RenderFrames, since each share points back to it.
  MemoryBudget budget = MemoryBudget::ForRun(commandLine.memory());
  ProgressSettings progressSettings{.verbose = commandLine.verbose(),
                                    .json = commandLine.jsonProgress()};
  const std::vector<FrameJob> jobs = PlanFrames(commandLine.input(), commandLine.output(),
                                                commandLine.frames(), commandLine.chunk());
  CheckOutputFormat(commandLine.output(), output);
  // Only a job with a frame number marks a sequence; the empty test must come first, as front() on
  // an empty plan is undefined.
  const bool sequence = !jobs.empty() && jobs.front().frame.has_value();
  progressSettings.bar = sequence && MessagesGoToTerminal();
  // An image on standard output leaves no room there for lines.
  ProgressReporter progress(jobs, progressSettings, ToolMessages(),
                            IsStandardStream(commandLine.output()) ? ToolMessages() : stdout);
  RenderFrames(session, pool, jobs, values, output, budget, commandLine.skipExisting(), progress);
  return static_cast<int>(ExitCode::kSuccess);
}

// Start settings are read ahead of the full parse because the parser needs the plug-in's
// parameters, and loading the plug-in needs its path and the pool.
int RunTool(int argc, const char* const* argv) {
  const StartSettings start = ReadStartSettings(argc, argv);
  ConfigureImageLibrary();
  // Declared before `session`, which is given its address, so that the pool is destroyed after it.
  refhost::ThreadPool pool(start.threads);

  // A plug-in that does not load still leaves --help and --version working.
  std::unique_ptr<EffectSession> session;
  std::optional<ToolError> pluginProblem;
  try {
    const PluginChoice plugin = ChoosePlugin(start.plugin);
    try {
      session = std::make_unique<EffectSession>(plugin.path, &pool);
    } catch (const ToolError& error) {
      // With no `namedBy` to add, the error goes on unchanged. Both throws land in the outer
      // catch, which keeps the problem for later.
      if (plugin.namedBy.empty()) throw;
      throw ToolError(error.code(),
                      std::string(error.what()) + " (named by " + plugin.namedBy + ")");
    }
  } catch (const ToolError& error) {
    pluginProblem = error;
  }

  CommandLine commandLine(session ? &session->parameters() : nullptr,
                          pluginProblem ? pluginProblem->what() : "");
  try {
    commandLine.Parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version by throwing too, with the exit code Success.
    const bool helpOrVersion = error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success);
    // Without a plug-in the parser has no parameters to know, so a parse error may only follow
    // from that; the plug-in's problem is reported in its place.
    if (pluginProblem && !helpOrVersion)
      return ReportFailure(pluginProblem->code(), pluginProblem->what());
    return commandLine.Report(error);
  }
  // Past this line `session` is not null, which the dereferences below rely on.
  if (pluginProblem) return ReportFailure(pluginProblem->code(), pluginProblem->what());

  // Info is tested first and wins over preview. With JSON, verbose changes nothing, as InfoJson
  // includes the internals anyway.
  if (commandLine.info()) {
    const std::string report =
        commandLine.json() ? InfoJson(*session) : InfoReport(*session, commandLine.verbose());
    std::fputs(report.c_str(), stdout);
    return static_cast<int>(ExitCode::kSuccess);
  }
  if (commandLine.preview()) {
    return facetta_preview::RunPreview(
        {argv[0], commandLine.input(), start.plugin, commandLine.previewOptions()}, *session, pool);
  }
  return Render(commandLine, *session, pool);
}

}  // namespace
}  // namespace facetta_tool

// Turns whatever RunTool throws as a standard exception into a message and an exit code. The
// bad_alloc handler must stand before the std::exception one, its base class, or running out of
// memory would be reported as a plug-in failure.
int main(int argc, char** argv) {
  using facetta_tool::ExitCode;
  using facetta_tool::ReportFailure;
  facetta_tool::QuietLibraryMessages();
  facetta_tool::StopOnInterrupt();
  try {
    return facetta_tool::RunTool(argc, argv);
  } catch (const facetta_tool::ToolError& error) {
    return ReportFailure(error.code(), error.what());
  } catch (const std::bad_alloc&) {
    return ReportFailure(ExitCode::kOutOfMemory, "out of memory");
  } catch (const std::exception& error) {
    return ReportFailure(ExitCode::kPluginFailure, error.what());
  }
}
