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
    "  4    output: an unknown extension, a missing folder, an output that is its own input,\n"
    "       or a failed write\n"
    "  5    out of memory: memory, address space or a thread the run needs could not be had\n"
    "  130  interrupted (SIGINT, SIGTERM): the frames written so far are kept, each complete";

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
  AddStartOptions(*render_, start_, true);
  render_->add_flag("-v,--verbose", verbose_, "Print a line per frame");
  render_->footer(parameters_ ? std::string(kExitCodes)
                              : "The effect's own options come from the plug-in, which did not "
                                "load: " +
                                    pluginProblem + "\n\n" + kExitCodes);

  info_ = app_.add_subcommand("info", "Show what a host learns of the plug-in.");
  AddStartOptions(*info_, start_, false);
  info_->footer(kExitCodes);

  preview_ = app_.add_subcommand(
      "preview",
      "Tune the effect on IN in a web browser: a server on this machine shows IN rendered by the "
      "plug-in as its controls move, and the render command for the settings found. It prints "
      "the page's address and runs until Ctrl-C.");
  preview_->add_option("IN", input_, "Input image or frame pattern")->required()->type_name("");
  preview_
      ->add_option("--output", previewOptions_.output,
                   "Where the page's render command and Render button write: a file, or a pattern "
                   "when IN is one "
                   "(default: IN's name with -facetta before the extension)")
      ->type_name("OUT");
  preview_
      ->add_option("--port", previewOptions_.port, "The port to listen on (default: a free one)")
      ->check(CLI::Range(0, 65535).description(""))
      ->type_name("PORT");
  preview_
      ->add_option("--bind", previewOptions_.bind,
                   "The address of this machine to listen on (default: 127.0.0.1, this machine "
                   "only)")
      ->type_name("ADDRESS");
  preview_->add_flag("--open", previewOptions_.open, "Open the page in the desktop's web browser");
  AddStartOptions(*preview_, start_, true);
  preview_->footer(std::string(kExitCodes) +
                   "\n\npreview serves until Ctrl-C and then exits with 130; it exits with 2 "
                   "also when it cannot listen on the --bind address or --port.");
}

void CommandLine::Parse(int argc, const char* const* argv) { app_.parse(argc, argv); }

int CommandLine::Report(const CLI::ParseError& error) {
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    return app_.exit(error);  // help or version, on stdout
  }
  if (!render() && !info() && !preview()) {
    // CLI11 says only that a subcommand is required, not what was typed instead.
    const std::vector<std::string> typed = app_.remaining();
    return ReportFailure(ExitCode::kUsage,
                         typed.empty()
                             ? "a command is required: render, info or preview"
                             : typed.front() + ": not a command; use render, info or preview");
  }
  return ReportFailure(ExitCode::kUsage, error.what());
}

std::optional<std::string> CommandLine::frames() const {
  if (framesOption_->count() == 0) return std::nullopt;
  return frames_;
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
