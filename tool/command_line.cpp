#include "tool/command_line.h"

#include "tool/tool_error.h"
#include "tool/tool_messages.h"

namespace facetta_tool {

namespace {

constexpr int kMostThreads = 4096;

const char kExitCodes[] =
    "Exit codes:\n"
    "  0    success\n"
    "  1    the plug-in could not be loaded or initialised, or returned a non-zero code\n"
    "  2    usage: a bad option, value, frame pattern or frame range\n"
    "  3    input: a missing, unreadable, corrupt, empty or too large image, or a missing frame\n"
    "  4    output: an unknown extension, a missing folder, an output that is its own input\n"
    "  5    out of memory: memory, address space or a thread the run needs could not be had\n"
    "  6    a write failed while the run was going (disk full, I/O error)\n"
    "  130  interrupted (SIGINT, SIGTERM): the frames written so far are kept, each complete\n"
    "On a render farm 5, 6 and 130 mean run the task again; 1 to 4 mean the job is wrong.";

void AddStartOptions(CLI::App& app, StartSettings& settings, bool threads) {
  app.add_option("--plugin", settings.plugin,
                 "The plug-in to load (default: the one installed with the tool)")
      ->type_name("PATH");
  if (threads) {
    app.add_option("--threads", settings.threads,
                   "Threads for frames and pixels together (default: one per core)")
        ->check(CLI::Range(1, kMostThreads).description(""))
        ->type_name("N");
  }
}

}  // namespace

StartSettings ReadStartSettings(int argc, const char* const* argv) {
  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  StartSettings settings;
  AddStartOptions(app, settings, true);
  app.parse(argc, argv);
  return settings;
}

CommandLine::CommandLine(const std::vector<EffectParameter>* parameters,
                         const std::string& pluginProblem)
    : app_(
          "Gives the opaque content of images the Facetta bevel, through the Facetta plug-in "
          "driven as a compositing host drives it.",
          "facetta"),
      parameters_(parameters) {
  app_.set_version_flag("--version", "facetta " FACETTA_VERSION);
  app_.require_subcommand(1);
  app_.footer(kExitCodes);

  render_ = app_.add_subcommand(
      "render",
      "Render IN into OUT: two image files, or two frame patterns such as shot.####.png or "
      "shot.%04d.png (one digit per '#').");
  render_->add_option("IN", input_, "Input image or frame pattern")->required()->type_name("");
  render_
      ->add_option("OUT", output_, "Output image or frame pattern; its extension names the format")
      ->required()
      ->type_name("");
  if (parameters_) {
    parameterTexts_.resize(parameters_->size());
    for (std::size_t i = 0; i < parameters_->size(); ++i) {
      const EffectParameter& parameter = (*parameters_)[i];
      parameterOptions_.push_back(render_
                                      ->add_option("--" + parameter.option, parameterTexts_[i],
                                                   parameter.name + ": " + RangeText(parameter) +
                                                       " (default " + DefaultText(parameter) + ")")
                                      ->type_name(ValueName(parameter)));
    }
  }
  framesOption_ =
      render_
          ->add_option(
              "--frames", frames_,
              "Frames of a pattern, such as 1-240 (inclusive) or 1,5,9 (default: those on disk)")
          ->type_name("RANGE");
  chunkOption_ = render_
                     ->add_option("--chunk", chunk_,
                                  "Only the K-th of N contiguous parts of --frames, K from 0, "
                                  "such as a farm's array task index and count")
                     ->type_name("K/N");
  render_->add_flag("--skip-existing", skipExisting_,
                    "Leave frames whose output is already complete (resuming a stopped job)");
  AddStartOptions(*render_, start_, true);
  render_->add_flag("-v,--verbose", verbose_,
                    "Print a line per frame, in frame order, with its time");
  render_
      ->add_option("--progress", progress_,
                   "bar: a progress bar when stderr is a terminal; json: also a JSON line per "
                   "frame and a summary on stdout (default: bar)")
      ->check(CLI::IsMember({"bar", "json"}))
      ->type_name("FORMAT");
  render_->footer(parameters_ ? std::string(kExitCodes)
                              : "The effect's own options come from the plug-in, which did not "
                                "load: " +
                                    pluginProblem + "\n\n" + kExitCodes);

  info_ = app_.add_subcommand("info", "Show what a host learns of the plug-in.");
  AddStartOptions(*info_, start_, false);
  info_->footer(kExitCodes);
}

void CommandLine::Parse(int argc, const char* const* argv) { app_.parse(argc, argv); }

int CommandLine::Report(const CLI::ParseError& error) {
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    return app_.exit(error);  // help or version, on stdout
  }
  if (!render() && !info()) {
    // CLI11 says only that a subcommand is required, not what was typed instead.
    const std::vector<std::string> typed = app_.remaining();
    return ReportFailure(ExitCode::kUsage,
                         typed.empty() ? "a command is required: render or info"
                                       : typed.front() + ": not a command; use render or info");
  }
  return ReportFailure(ExitCode::kUsage, error.what());
}

std::optional<std::string> CommandLine::frames() const {
  if (framesOption_->count() == 0) return std::nullopt;
  return frames_;
}

std::optional<FrameChunk> CommandLine::chunk() const {
  if (chunkOption_->count() == 0) return std::nullopt;
  return ParseFrameChunk(chunk_);
}

bool CommandLine::jsonProgress() const {
  const bool json = progress_ == "json";
  if (json && verbose_) {
    throw ToolError(ExitCode::kUsage,
                    "-v: --progress=json writes the line per frame on stdout; use one of the two");
  }
  return json;
}

refhost::ParamValues CommandLine::ParameterValues(const refhost::ParamValues& defaults) const {
  refhost::ParamValues values = defaults;
  for (std::size_t i = 0; i < parameterOptions_.size(); ++i) {
    if (parameterOptions_[i]->count() > 0) {
      SetParameterValue((*parameters_)[i], parameterTexts_[i], values);
    }
  }
  return values;
}

}  // namespace facetta_tool
