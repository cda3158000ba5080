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
    "  3    input: a missing, unreadable, corrupt, empty or too large image, channels other\n"
    "       than grey, RGB and alpha, or a missing frame\n"
    "  4    output: an unknown extension or a format that writes no file, a missing folder,\n"
    "       an output that is its own input, a type its format cannot hold, or a failed write\n"
    "  5    out of memory: memory, address space or a thread the run needs could not be had,\n"
    "       or a frame larger than --memory or the memory available\n"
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
      "shot.%04d.png (one digit per '#'); '-' reads one image from standard input or writes "
      "one to standard output.");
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
  render_
      ->add_option("-d,--data-format", dataFormat_,
                   "Data type of the output: uint8, uint16, uint32, half, float or double "
                   "(default: the input's, or the nearest the format holds)")
      ->type_name("TYPE");
  render_
      ->add_option("--format", format_,
                   "Format of an output written to standard output, such as png or exr "
                   "(default: the input's)")
      ->type_name("NAME");
  memoryOption_ = render_
                      ->add_option("--memory", memory_,
                                   "Memory the frames in flight may take together, such as 4G "
                                   "or 512M (default: 80% of the memory available)")
                      ->type_name("SIZE");
  AddStartOptions(*render_, start_, true);
  render_->add_flag("-v,--verbose", verbose_, "Print a line per frame");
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

std::optional<std::string> CommandLine::memory() const {
  if (memoryOption_->count() == 0) return std::nullopt;
  return memory_;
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
