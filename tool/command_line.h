// The tool's command line, parsed by CLI11. The effect's options are made
// from the parameters the plug-in defines, so the plug-in is loaded first,
// from a first look at the options the tool itself needs to start a host.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "imageio/png/png_encoder.h"
#include "imageio/several_images.h"
#include "refhost/effect_host.h"
#include "tool/preview/preview_command.h"
#include "tool/run/effect_parameters.h"
#include "tool/run/frame_parameters.h"
#include "tool/run/frame_plan.h"

namespace facetta::tool {

// The most threads a run takes (--threads, and a host's own thread count).
inline constexpr int kMostThreads = 4096;
// "0 (one per core) to 4096": what a thread count may be, for messages.
std::string ThreadCountsTaken();

// What a host needs before it can load the plug-in.
struct StartSettings {
  std::string plugin;  // empty: FACETTA_PLUGIN, or the one beside the tool
  int threads = 0;     // 0: one per core
};

// Throws a usage ToolError for a bad --plugin or --threads; ignores the rest.
StartSettings ReadStartSettings(int argc, const char* const* argv);

class CommandLine {
 public:
  // `parameters` is null when the plug-in did not load; `pluginProblem` then
  // says why, for the help text.
  CommandLine(const std::vector<run::EffectParameter>* parameters,
              const std::string& pluginProblem);

  // The long names of the tool's own render and info options, without
  // dashes, which no parameter of the plug-in may take.
  static std::vector<std::string> ToolOptionNames();

  // Throws CLI::ParseError, which includes the requests for help and version.
  void Parse(int argc, const char* const* argv);
  // Prints help or version for those requests (returning 0) and a one-line
  // message for real errors (returning the usage exit code).
  int Report(const CLI::ParseError& error);

  bool render() const { return render_->parsed(); }
  bool info() const { return info_->parsed(); }
  bool preview() const { return preview_->parsed(); }
  bool help() const { return help_->parsed(); }
  // `facetta help [COMMAND]`: prints the help of the tool or of the command
  // (returning 0), or a usage line for a word that is no command.
  int PrintHelp() const;
  // Throws a usage ToolError for a --port that is not one.
  preview::PreviewOptions previewOptions() const;
  const std::string& input() const { return input_; }
  const std::string& output() const { return output_; }
  std::optional<std::string> frames() const;
  // --subimage; a usage ToolError for an empty one.
  std::optional<imageio::SubimageChoice> subimages() const;
  // --chunk K/N; a usage ToolError for a malformed one.
  std::optional<run::FrameChunk> chunk() const;
  bool verbose() const { return verbose_; }
  // -q; a usage ToolError when -v asks for lines too.
  bool quiet() const;
  // -n; a usage ToolError when -y is given too.
  bool noOverwrite() const;
  bool noPattern() const { return noPattern_; }
  bool skipExisting() const { return skipExisting_; }
  // Whether --progress=json asks for JSON lines; a usage ToolError when -v
  // asks for its own lines on the same stdout.
  bool jsonProgress() const;
  bool json() const { return json_; }
  bool dryRun() const { return dryRun_; }
  // The files `info` describes; empty: the plug-in.
  const std::vector<std::string>& infoFiles() const { return infoFiles_; }
  std::optional<std::string> memory() const;
  // --working-space as given; empty when not.
  const std::string& workingSpace() const { return workingSpace_; }
  // -d and --format as given; empty when not.
  const std::string& dataFormat() const { return dataFormat_; }
  const std::string& format() const { return format_; }
  // The PNG compression level; throws a usage ToolError for one that is not.
  int pngCompression() const;
  // --quality of lossy outputs; a usage ToolError for one that is not 1 to 100.
  std::optional<int> quality() const;

  // The plug-in's defaults with a --preset file's values in their place, and
  // the values or keys given on the command line in place of those; throws a
  // usage ToolError for a value the plug-in refuses.
  run::FrameParameters ParameterValues(const refhost::ParamValues& defaults) const;

 private:
  // An option that takes one value as text; `allowed` says what it may be,
  // for the message when the value is missing. Given twice, the last wins.
  static void AddFlag(CLI::App& command, const std::string& name, bool& flag,
                      const std::string& description);
  CLI::Option* AddValueOption(CLI::App& command, const std::string& name, std::string& text,
                              const std::string& description, const std::string& valueName,
                              const std::string& allowed);
  void AddStartOptions(CLI::App& command, bool threads);
  // The one line for a parse error other than help, version or a missing command.
  std::string UsageMessage(const CLI::ParseError& error) const;
  // The one line for a word that is no command, with the nearest command.
  std::string NotACommandMessage(const std::string& word) const;

  CLI::App app_;
  CLI::App* render_ = nullptr;
  CLI::App* info_ = nullptr;
  CLI::App* preview_ = nullptr;
  CLI::App* help_ = nullptr;
  std::string helpTopic_;
  std::string pluginText_;
  std::string threadsText_;
  std::string portText_;
  preview::PreviewOptions previewOptions_;
  std::string input_;
  std::string output_;
  std::string frames_;
  CLI::Option* framesOption_ = nullptr;
  std::string subimage_;
  CLI::Option* subimageOption_ = nullptr;
  std::string chunk_;
  CLI::Option* chunkOption_ = nullptr;
  std::string progress_ = "bar";
  bool verbose_ = false;
  bool quiet_ = false;
  bool noOverwrite_ = false;
  bool overwrite_ = false;
  bool noPattern_ = false;
  bool skipExisting_ = false;
  bool json_ = false;
  std::string memory_;
  CLI::Option* memoryOption_ = nullptr;
  std::string dataFormat_;
  std::string compressionText_;
  CLI::Option* compressionOption_ = nullptr;
  std::string qualityText_;
  std::string workingSpace_;
  bool dryRun_ = false;
  std::vector<std::string> infoFiles_;
  CLI::Option* qualityOption_ = nullptr;
  std::string format_;
  const std::vector<run::EffectParameter>* parameters_ = nullptr;
  std::string preset_;
  CLI::Option* presetOption_ = nullptr;
  std::vector<std::string> parameterTexts_;
  std::vector<CLI::Option*> parameterOptions_;
  std::map<std::string, std::string> allowedValues_;  // by option name, "--threads"
};

}  // namespace facetta::tool
