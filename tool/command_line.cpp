/*
 * Declares the facetta command line on CLI11 and turns what was typed into checked settings, exit
 * codes and messages. Arguments are read twice: ReadStartSettings picks out the plug-in path and
 * thread count first, because render's options depend on the plug-in's parameters. A CommandLine
 * built with those parameters then does the full parse, and Report words the CLI::ParseError that
 * Parse may throw. Most values stay as text bound to fields; the accessors called after Parse
 * check or convert them and throw a usage ToolError on bad input or on switches that contradict
 * each other.
 */
#include "tool/command_line.h"

#include <charconv>

#include "tool/run/exit_codes.h"
#include "tool/run/keyframes.h"
#include "tool/run/nearest_name.h"
#include "tool/run/preset_file.h"
#include "tool/run/tool_error.h"
#include "tool/run/tool_messages.h"

namespace facetta::tool {

namespace {

// These phrases finish a sentence ending in "use ", as in "--chunk: a value is missing; use a part
// K/N with K from 0 to N-1, such as 0/8". Keep each readable after that word.
const char kPluginAllowed[] = "the path of a Facetta.so";
const char kFramesAllowed[] =
    "frames such as 1-240 (inclusive), 1,5,9, 1-240x2 (every second) or 1-240y2 (the others)";
const char kSubimageAllowed[] = "an image's index from 0, its name, or all";
const char kPreviewOutputAllowed[] = "an image file, or a frame pattern when IN is one";
// States the same upper limit as kLargestPort, which previewOptions() checks against; change the
// two together.
const char kPortAllowed[] = "0 (a free one) to 65535";
const char kBindAllowed[] = "an IP address of this machine, such as 127.0.0.1 or ::1";
constexpr int kLargestPort = 65535;
const char kDataFormatsAllowed[] = "uint8, uint16, uint32, half, float or double";
const char kFormatAllowed[] = "an image format such as png, tif or exr";
// The range and the zip: prefix described here are what pngCompression() accepts, so the phrase
// and that check have to move together.
const char kCompressionAllowed[] = "0 (stored) to 9 (smallest), or zip:0 to zip:9";
const char kQualityAllowed[] = "a whole number from 1 to 100";
const char kMemoryAllowed[] = "a size such as 4G, 512M or 1.5GiB";
const char kPresetAllowed[] = "a preset file saved from the preview page";
const char kChunkAllowed[] = "a part K/N with K from 0 to N-1, such as 0/8";
// jsonProgress() holds the same two words in its test and in its list of suggestions.
const char kProgressAllowed[] = "bar or json";

// Shared by the footers of the tool and of its commands, always followed by the exit codes.
const char kEnvironment[] =
    "Environment:\n"
    "  FACETTA_PLUGIN  the plug-in to load when --plugin does not name one";

// Takes the text whole or refuses it: "8" gives 8, while "8x" stops before the x, so end falls
// short of the text's end and it is refused. Empty text, negative counts and counts above
// kMostThreads end in the same usage error.
int ParseThreads(const std::string& text) {
  int threads = -1;
  // Starting from -1 means that a failed conversion, which leaves the variable untouched, cannot
  // pass for the valid count 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || threads < 0 ||
      threads > kMostThreads) {
    throw run::ToolError(run::ExitCode::kUsage,
                         "--threads " + text + ": not a thread count; use " + ThreadCountsTaken());
  }
  return threads;
}

// A word that CLI11 left over looks like an option when it starts with a dash
// and is not a number (negative values are values).
bool LooksLikeOption(const std::string& word) {
  // A lone "-" has one character and is no option: render takes it as standard input or output.
  if (word.size() < 2 || word.front() != '-') return false;
  double number = 0;
  // The number is read from behind the dash. For "-0.5" the rest is consumed whole, so the word is
  // a value; "-v" gives an error and "-5x" stops at the x, so both count as options.
  const auto [end, error] = std::from_chars(word.data() + 1, word.data() + word.size(), number);
  return error != std::errc() || end != word.data() + word.size();
}

// Every name of the command's options, "--threads" and "-v" alike.
std::vector<std::string> OptionNames(const CLI::App& command) {
  // CLI11 keeps names without their dashes, so they are put back here to compare with what the
  // user typed. Positionals such as IN have neither long nor short names and add nothing.
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

}  // namespace

// Built from the constant that ParseThreads checks against, so the help, the error message and the
// limit agree.
std::string ThreadCountsTaken() { return "0 (one per core) to " + std::to_string(kMostThreads); }

// Reads --plugin and --threads before the plug-in's options can be declared. A malformed line
// yields empty settings instead of an error, but a bad thread count throws a ToolError straight to
// the caller.
StartSettings ReadStartSettings(int argc, const char* const* argv) {
  CLI::App app;
  // Without arguments this removes CLI11's built-in help flag. Otherwise --help would end this
  // pass with an exception, and the --plugin path given beside it would be lost, although render's
  // help needs that plug-in's options.
  app.set_help_flag();
  // Commands, files and the options this small parser does not know are left over instead of
  // raising an error.
  app.allow_extras();
  std::string plugin;
  std::string threads;
  CLI::Option* pluginOption = app.add_option("--plugin", plugin);
  CLI::Option* threadsOption = app.add_option("--threads", threads);
  for (CLI::Option* option : {pluginOption, threadsOption}) {
    // The last of several takes effect, the same policy AddValueOption sets, so both passes agree
    // on a repeated option.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError&) {
    // The full parse, once the plug-in's options are known, reports it.
    return {};
  }
  StartSettings settings;
  settings.plugin = plugin;
  // The count tells an absent --threads from a given one; when absent, settings.threads keeps its
  // initial value.
  if (threadsOption->count() > 0) settings.threads = ParseThreads(threads);
  return settings;
}

// Binds the option to text by reference, so text has to stay at the same address as long as the
// command may parse. A repeated option takes its last value instead of failing, which lets a
// script's default be overridden by appending.
CLI::Option* CommandLine::AddValueOption(CLI::App& command, const std::string& name,
                                         std::string& text, const std::string& description,
                                         const std::string& valueName, const std::string& allowed) {
  // UsageMessage looks this up when a value is missing. The map is shared by the commands, so an
  // option declared on several of them, such as --plugin, keeps the phrase registered last.
  allowedValues_[name] = allowed;
  return command.add_option(name, text, description)
      ->type_name(valueName)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void CommandLine::AddFlag(CLI::App& command, const std::string& name, bool& flag,
                          const std::string& description) {
  // CLI11 would read --verbose=3 or --open=no as a setting; a switch takes none.
  command.add_flag(name, flag, description)->disable_flag_override();
}

// Makes the full parse accept, and the help list, the options that ReadStartSettings has already
// picked out. The threads argument says whether the command has --threads as well; info and help
// do without it.
void CommandLine::AddStartOptions(CLI::App& command, bool threads) {
  AddValueOption(command, "--plugin", pluginText_,
                 "The plug-in to load (default: $FACETTA_PLUGIN, else the one installed with the "
                 "tool)",
                 "PATH", kPluginAllowed);
  if (threads) {
    AddValueOption(command, "--threads", threadsText_,
                   "Threads for frames and pixels together, 0 for one per core (default 0)", "N",
                   ThreadCountsTaken());
  }
}

// Declares the options of all commands. A null parameters pointer means the plug-in did not load:
// render then has the tool's own options alone, and its footer gives pluginProblem as the reason.
// The vector is not copied, so it must outlive this object.
CommandLine::CommandLine(const std::vector<run::EffectParameter>* parameters,
                         const std::string& pluginProblem)
    : app_(
          "Gives the opaque content of images the Facetta bevel, through the Facetta plug-in "
          "driven as a compositing host drives it.",
          "facetta"),
      parameters_(parameters) {
  app_.set_version_flag("--version", "facetta " FACETTA_VERSION);
  // Exactly one command per run, which is why commands can share fields such as input_, verbose_
  // and json_ without mixing their values.
  app_.require_subcommand(1);
  app_.footer(std::string(kEnvironment) + "\n\n" + run::ExitCodesText());

  render_ = app_.add_subcommand(
      "render",
      "Render IN into OUT: two image files, or two frame patterns such as shot.####.png, "
      "shot.@@@@.png or shot.%04d.png (one digit per '#' or '@'). A movie or an animation "
      "into a pattern gives each frame its own file; into an animated PNG or a GIF, one "
      "animation of them all. '-' as IN reads an image, or a stream of PNG images one after "
      "another (ffmpeg's -f image2pipe) image by image into a pattern or onto '-'; '-' as OUT "
      "writes to standard output.");
  render_->add_option("IN", input_, "Input image or frame pattern")->required()->type_name("");
  render_
      ->add_option("OUT", output_, "Output image or frame pattern; its extension names the format")
      ->required()
      ->type_name("");
  if (parameters_) {
    // Sized before the loop because each option keeps a reference to its string; growing the
    // vector later would move the strings and leave the options writing to freed memory.
    parameterTexts_.resize(parameters_->size());
    for (std::size_t i = 0; i < parameters_->size(); ++i) {
      const run::EffectParameter& parameter = (*parameters_)[i];
      // parameterOptions_, parameterTexts_ and *parameters_ run in parallel: index i means the
      // same parameter in all three, and ParameterValues relies on it.
      parameterOptions_.push_back(
          AddValueOption(*render_, "--" + parameter.option, parameterTexts_[i],
                         parameter.name + ": " + run::RangeText(parameter) + " (default " +
                             run::DefaultText(parameter) + "), or keys over the frames",
                         run::ValueName(parameter), run::RangeText(parameter)));
    }
  }
  // The option pointers kept here and below let the accessors ask count() whether an option was
  // given, which the bound text alone cannot tell.
  presetOption_ = AddValueOption(
      *render_, "--preset", preset_,
      "The effect's settings from a preset saved by the preview page (JSON, each value a "
      "constant or keys); an effect option given as well wins over the preset's value",
      "FILE", kPresetAllowed);
  framesOption_ = AddValueOption(
      *render_, "--frames", frames_,
      "Frames of a pattern, such as 1-240 (inclusive), 1,5,9, 1-240x2 (every second from 1) or "
      "1-240y2 (the frames x2 leaves out) (default: those on disk); for a movie, an animation "
      "or a stream, the numbers its frames take in order, or the first of them (default: from "
      "1)",
      "RANGE", kFramesAllowed);
  subimageOption_ = AddValueOption(
      *render_, "--subimage", subimage_,
      "For a file of several pages or parts (a multi-page TIFF, a multi-part EXR): the ones to "
      "render, by index from 0, by name, or all. Into a format that holds several (tif, exr) "
      "every image is written in order, the others unchanged; into one that holds one image, "
      "the one chosen alone",
      "N|NAME|all", kSubimageAllowed);
  chunkOption_ = AddValueOption(*render_, "--chunk", chunk_,
                                "Only the K-th of N contiguous parts of --frames, K from 0, such "
                                "as a farm's array task index and count",
                                "K/N", kChunkAllowed);
  AddFlag(*render_, "--skip-existing", skipExisting_,
          "Leave frames whose output is already complete (resuming a stopped job)");
  // That -n and -y contradict each other is not declared to CLI11; noOverwrite() checks it after
  // the parse, as quiet() does for -q and -v.
  AddFlag(*render_, "-n,--no-overwrite", noOverwrite_,
          "Overwrite no output: refuse the run, before anything is written, when an output "
          "exists (one --skip-existing leaves apart)");
  AddFlag(*render_, "-y,--overwrite", overwrite_,
          "Overwrite outputs that exist, without asking (the default)");
  AddValueOption(*render_, "-d,--data-format", dataFormat_,
                 "Data type of the output: uint8, uint16, uint32, half, float or double "
                 "(default: the input's, or the nearest the format holds)",
                 "TYPE", kDataFormatsAllowed);
  AddValueOption(*render_, "--format", format_,
                 "Format of an output written to standard output, such as png or exr "
                 "(default: the input's)",
                 "NAME", kFormatAllowed);
  // Kept as text, not bound to an int, because a level may carry the zip: prefix. The default in
  // the help comes from the constant pngCompression() returns.
  compressionOption_ = AddValueOption(
      *render_, "--compression", compressionText_,
      "PNG outputs: 0 stores the pixels, 1 is the fastest and 9 the smallest; 5 and 6 pack "
      "smooth and flat areas again with zlib, 7 to 9 pack everything with it, many times "
      "longer on grain (default " +
          std::to_string(png::kDefaultPngCompression) + "; zip:N as well)",
      "LEVEL", kCompressionAllowed);
  qualityOption_ = AddValueOption(
      *render_, "--quality", qualityText_,
      "Lossy outputs (JPEG, lossy WebP): 1 to 100, higher keeps more (default: the image "
      "library's, 98 for JPEG); a lossless input's format writes losslessly where it can",
      "Q", kQualityAllowed);
  AddValueOption(*render_, "--working-space", workingSpace_,
                 "What the effect works on for linear float data (EXR, float TIFF): srgb, the "
                 "values encoded as an sRGB picture, or linear, as they stand (default srgb; "
                 "integer files are encoded already)",
                 "SPACE", "srgb or linear");
  memoryOption_ = AddValueOption(*render_, "--memory", memory_,
                                 "Memory the frames in flight may take together (default: 80% "
                                 "of the memory available)",
                                 "SIZE", kMemoryAllowed);
  AddFlag(*render_, "--dry-run", dryRun_,
          "Print the plan, each IN -> OUT with its frame and the values keys give it, checked as a "
          "run checks it, and stop before anything is read or written");
  AddFlag(*render_, "--json", json_, "With --dry-run: the plan as one JSON object, for scripts");
  AddFlag(*render_, "--no-pattern", noPattern_,
          "Take IN and OUT as file names, whatever '#' or '%' they hold");
  AddStartOptions(*render_, true);
  AddFlag(*render_, "-v,--verbose", verbose_,
          "Print a line per frame, in frame order, with its time and the values keys give it");
  AddFlag(*render_, "-q,--quiet", quiet_,
          "Print nothing but the line of a failure: no progress bar, no warnings");
  AddValueOption(*render_, "--progress", progress_,
                 "bar: a progress bar when stderr is a terminal; json: also a JSON line per frame, "
                 "with its parameters' values, and a summary on stdout (default: bar)",
                 "FORMAT", kProgressAllowed);
  const std::string footer = std::string(kEnvironment) + "\n\n" + run::ExitCodesText();
  // The help on keys needs the plug-in's parameters. Without them the footer says why the effect's
  // options are absent from the list.
  render_->footer(parameters_ ? run::KeysText(*parameters_) + "\n\n" + footer
                              : "The effect's own options come from the plug-in, which did not "
                                "load: " +
                                    pluginProblem + "\n\n" + footer);

  info_ = app_.add_subcommand(
      "info",
      "Show the plug-in's name, version, parameters and about text, as a user sees them; or, "
      "given files, what the tool reads of each.");
  // FILE is optional: with none, the command describes the plug-in.
  info_
      ->add_option("FILE", infoFiles_,
                   "Image files to describe: format, size, channels, type, alpha, what the "
                   "effect works on, the metadata an output keeps")
      ->type_name("");
  AddStartOptions(*info_, false);
  AddFlag(*info_, "-v,--verbose", verbose_,
          "Also show what the host reads: registration keys, version and flag words, "
          "the parameters' raw values");
  AddFlag(*info_, "--json", json_, "All of it as one JSON object, for scripts");
  info_->footer(footer);

  preview_ = app_.add_subcommand(
      "preview",
      "Tune the effect on IN in a web browser: a server on this machine shows IN rendered by the "
      "plug-in as its controls move, with keys that animate them over a pattern's frames, and "
      "the render command for the settings found. It prints the page's address and serves "
      "until Ctrl-C, then exits with 130.");
  preview_->add_option("IN", input_, "Input image or frame pattern")->required()->type_name("");
  // --output, --bind and --open write straight into previewOptions_, whose remaining values stay
  // as that type sets them.
  AddValueOption(*preview_, "--output", previewOptions_.output,
                 "Where the page's render command and Render button write: a file, or a pattern "
                 "when IN is one (default: IN's name with -facetta before the extension, or before "
                 "a pattern's frame number: shot-facetta.####.png)",
                 "OUT", kPreviewOutputAllowed);
  // The port stays text so that previewOptions() can refuse it in the tool's own words instead of
  // CLI11's conversion error.
  AddValueOption(*preview_, "--port", portText_, "The port to listen on (default: a free one)",
                 "PORT", kPortAllowed);
  AddValueOption(*preview_, "--bind", previewOptions_.bind,
                 "The address of this machine to listen on (default: 127.0.0.1, this machine "
                 "only)",
                 "ADDRESS", kBindAllowed);
  AddFlag(*preview_, "--open", previewOptions_.open, "Open the page in the desktop's web browser");
  AddStartOptions(*preview_, true);
  preview_->footer(footer);

  help_ = app_.add_subcommand("help", "Show the help of the tool, or of COMMAND");
  // Any word is accepted here; PrintHelp matches it against the commands and reports one it does
  // not find.
  help_->add_option("COMMAND", helpTopic_, "render, info or preview")->type_name("");
  // render's help lists the options of the plug-in --plugin names.
  AddStartOptions(*help_, false);
}

// Lists the long names, without dashes, of the options render and info have by themselves. Names
// both commands declare, such as plugin and json, come twice; options found on preview alone, such
// as port, are not in the list.
std::vector<std::string> CommandLine::ToolOptionNames() {
  // Null parameters keep a plug-in's effect options out of render.
  const CommandLine bare(nullptr, "");
  std::vector<std::string> names;
  for (const CLI::App* command : {bare.render_, bare.info_}) {
    for (const CLI::Option* option : command->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back(name);
    }
  }
  return names;
}

// Throws CLI::ParseError for bad input, and also for --help and --version, which CLI11 delivers as
// exceptions with a success code. Hand either to Report.
void CommandLine::Parse(int argc, const char* const* argv) { app_.parse(argc, argv); }

// Names the nearest command when there is one and the full list in both cases; just the
// punctuation differs. Report uses it for a mistyped command and PrintHelp for a mistyped topic.
std::string CommandLine::NotACommandMessage(const std::string& word) const {
  const std::vector<std::string> commands = {"render", "info", "preview", "help"};
  const std::string nearest = run::DidYouMean(word, commands);
  return word + ": not a command" + nearest +
         (nearest.empty() ? "; use render, info, preview or help"
                          : " (use render, info, preview or help)");
}

int CommandLine::PrintHelp() const {
  if (helpTopic_.empty()) {
    // The formatter is called directly because app_.help() hands over to the command that was
    // parsed, here help itself, and would print that command's help instead of the tool's.
    std::fputs(
        app_.get_formatter()->make_help(&app_, app_.get_name(), CLI::AppFormatMode::Normal).c_str(),
        stdout);
    return static_cast<int>(run::ExitCode::kSuccess);
  }
  for (const CLI::App* command : {render_, info_, preview_, help_}) {
    if (command->get_name() == helpTopic_) {
      // Passing the tool's name makes the usage line read "facetta render" rather than "render".
      std::fputs(command->help(app_.get_name()).c_str(), stdout);
      return static_cast<int>(run::ExitCode::kSuccess);
    }
  }
  return run::ReportFailure(run::ExitCode::kUsage, "help: " + NotACommandMessage(helpTopic_));
}

// The conflict between -q and -v surfaces when this is called, not during Parse, so call it before
// output starts.
bool CommandLine::quiet() const {
  if (quiet_ && verbose_) {
    throw run::ToolError(run::ExitCode::kUsage,
                         "-q: -v asks for a line per frame, -q for none; use one of the two");
  }
  return quiet_;
}

// True for -n alone; with -y alone or with neither switch, outputs may be overwritten.
bool CommandLine::noOverwrite() const {
  if (noOverwrite_ && overwrite_) {
    throw run::ToolError(run::ExitCode::kUsage,
                         "-n: -y asks to overwrite outputs, -n to leave them; use one of the two");
  }
  return noOverwrite_;
}

// Words an error for the command that was parsed. Report handles the case of no command first, so
// falling through to help_ means help was typed. The order of tests goes from leftover words to
// missing arguments to missing values, and ends with CLI11's own text.
std::string CommandLine::UsageMessage(const CLI::ParseError& error) const {
  CLI::App* command = render() ? render_ : info() ? info_ : preview() ? preview_ : help_;
  const std::string commandName = "facetta " + command->get_name();
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // Words the command could not place are in its own list. When that is empty, the leftovers
    // belong to app_, which means they stood ahead of the command.
    std::vector<std::string> extras = command->remaining();
    const bool beforeCommand = extras.empty();
    if (beforeCommand) extras = app_.remaining();
    const std::string extra = extras.empty() ? std::string() : extras.front();
    // Cuts off an attached value: "--threads=4" is looked up as "--threads" while the message
    // shows the word as typed. Without an equals sign, find gives npos and the whole word is kept.
    const std::string name = extra.substr(0, extra.find('='));
    if (LooksLikeOption(extra) && beforeCommand) {
      // Typed ahead of the command word, where facetta itself takes only
      // --help and --version.
      if (command->get_option_no_throw(name) != nullptr) {
        // For "facetta --threads=4 render a b" this gives "--threads=4: an option of facetta
        // render; put it after render".
        return extra + ": an option of " + commandName + "; put it after " + command->get_name();
      }
      return extra + ": not an option of facetta" + run::DidYouMean(name, OptionNames(*command)) +
             " (see " + commandName + " --help)";
    }
    // The suggestions come from the command's actual options, so a mistyped effect option is
    // matched against the loaded plug-in's names too.
    if (LooksLikeOption(extra)) {
      return extra + ": not an option of " + commandName +
             run::DidYouMean(name, OptionNames(*command)) + " (see " + commandName + " --help)";
    }
    if (command == render_) {
      return extra + ": one argument too many; " + commandName +
             " takes one IN and one OUT before or after its options";
    }
    if (command == preview_) {
      return extra + ": one argument too many; " + commandName + " takes one IN";
    }
    if (command == help_) {
      return extra + ": one argument too many; " + commandName + " takes one COMMAND";
    }
    return extra + ": " + commandName + " takes no file";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) && command == preview_) {
    return "preview: IN is missing (" + commandName + " IN [options])";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) && command == render_) {
    const std::string usage = " (" + commandName + " IN OUT [options])";
    // CLI11 fills positionals in the order they were declared, so a word that was given went to
    // IN, and OUT is the one missing.
    return input_.empty() ? "render: IN and OUT are missing" + usage
                          : input_ + ": OUT is missing" + usage;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    // CLI11 has no separate type for a value given to a switch, so its wording is matched.
    // "dry-run was given a disallowed flag override" becomes "--dry-run: takes no value". Should
    // the library's text change, the generic message at the end takes over.
    const std::string what = error.what();
    const std::string overridden = " was given a disallowed flag override";
    if (what.ends_with(overridden)) {
      const std::string name = what.substr(0, what.size() - overridden.size());
      return (name.starts_with("-") ? name : "--" + name) + ": takes no value";
    }
    for (const auto& [name, allowed] : allowedValues_) {
      // The colon makes the match cover the whole option name, not just the start of a longer one.
      if (what.starts_with(name + ":")) return name + ": a value is missing; use " + allowed;
    }
  }
  return command->get_name() + ": " + error.what();
}

// Returns the exit code for main to end with, after printing. Success is tested first because help
// and version arrive as ParseErrors too and must not be reported as failures.
int CommandLine::Report(const CLI::ParseError& error) {
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    return app_.exit(error);  // help or version, on stdout
  }
  // Has to come before UsageMessage, which assumes that a command was parsed.
  if (!render() && !info() && !preview() && !help()) {
    // CLI11 says only that a subcommand is required, not what was typed instead.
    const std::vector<std::string> typed = app_.remaining();
    if (typed.empty())
      return run::ReportFailure(run::ExitCode::kUsage,
                                "a command is required: render, info, preview or help");
    const std::string& word = typed.front();
    return run::ReportFailure(run::ExitCode::kUsage,
                              LooksLikeOption(word)
                                  ? word +
                                        ": not an option of facetta; put it after render, info or "
                                        "preview"
                                  : NotACommandMessage(word));
  }
  return run::ReportFailure(run::ExitCode::kUsage, UsageMessage(error));
}

// Works on a copy, so calling it again gives the same result. Empty port text leaves the port as
// previewOptions_ has it. "70000" converts but exceeds kLargestPort, and "8080x" stops early; both
// are refused.
preview::PreviewOptions CommandLine::previewOptions() const {
  preview::PreviewOptions options = previewOptions_;
  if (!portText_.empty()) {
    int port = -1;
    const char* end = portText_.data() + portText_.size();
    const auto [stop, error] = std::from_chars(portText_.data(), end, port);
    if (error != std::errc() || stop != end || port < 0 || port > kLargestPort) {
      throw run::ToolError(run::ExitCode::kUsage,
                           "--port " + portText_ + ": not a port; use " + kPortAllowed);
    }
    options.port = port;
  }
  return options;
}

// Empty means --memory was not given; otherwise the text is returned as typed, with its size not
// yet interpreted.
std::optional<std::string> CommandLine::memory() const {
  if (memoryOption_->count() == 0) return std::nullopt;
  return memory_;
}

int CommandLine::pngCompression() const {
  if (compressionOption_->count() == 0) return png::kDefaultPngCompression;
  // A level as ffmpeg's -compression_level gives it, or as oiiotool's
  // --compression does (zip:6).
  const std::string& text = compressionText_;
  const std::string level = text.starts_with("zip:") ? text.substr(4) : text;
  // One digit is the whole grammar: "zip:6" is cut to "6" and gives 6, while "10" and a bare
  // "zip:" fail on length. No overflow can arise, and the subtraction below stays within 0 to 9.
  if (level.size() != 1 || level[0] < '0' || level[0] > '9') {
    throw run::ToolError(
        run::ExitCode::kUsage,
        "--compression " + text + ": not a compression level; use " + kCompressionAllowed);
  }
  return level[0] - '0';
}

// Empty when --quality is absent, so the caller can leave the image library's default alone
// instead of passing a number. "1" and "100" are accepted; "0" is out of range and "85.5" stops at
// the point, so both are refused.
std::optional<int> CommandLine::quality() const {
  if (qualityOption_->count() == 0) return std::nullopt;
  int quality = 0;
  const auto [end, error] =
      std::from_chars(qualityText_.data(), qualityText_.data() + qualityText_.size(), quality);
  if (error != std::errc() || end != qualityText_.data() + qualityText_.size() || quality < 1 ||
      quality > 100) {
    throw run::ToolError(run::ExitCode::kUsage,
                         "--quality " + qualityText_ + ": not a quality; use " + kQualityAllowed);
  }
  return quality;
}

// The range is returned as typed and not checked here; empty leaves the choice of frames to the
// caller.
std::optional<std::string> CommandLine::frames() const {
  if (framesOption_->count() == 0) return std::nullopt;
  return frames_;
}

std::optional<imageio::SubimageChoice> CommandLine::subimages() const {
  if (subimageOption_->count() == 0) return std::nullopt;
  const std::optional<imageio::SubimageChoice> choice = imageio::ParseSubimageChoice(subimage_);
  // ParseSubimageChoice gives no choice for text it cannot use, which is reported as a missing
  // value.
  if (!choice) {
    throw run::ToolError(run::ExitCode::kUsage,
                         "--subimage: a value is missing; use " + std::string(kSubimageAllowed));
  }
  return choice;
}

// Unlike frames(), this returns the parsed form; ParseFrameChunk does the reading of K/N.
std::optional<run::FrameChunk> CommandLine::chunk() const {
  if (chunkOption_->count() == 0) return std::nullopt;
  return run::ParseFrameChunk(chunk_);
}

bool CommandLine::jsonProgress() const {
  // The word is checked before the conflict with -v, so a misspelt format is reported as such
  // first.
  if (progress_ != "bar" && progress_ != "json") {
    throw run::ToolError(run::ExitCode::kUsage,
                         "--progress " + progress_ + ": not a progress format; use " +
                             kProgressAllowed + run::DidYouMean(progress_, {"bar", "json"}));
  }
  const bool json = progress_ == "json";
  if (json && verbose_) {
    throw run::ToolError(
        run::ExitCode::kUsage,
        "-v: --progress=json writes the line per frame on stdout; use one of the two");
  }
  return json;
}

// Builds the values in layers: the plug-in's defaults, then the preset, then the effect options.
// It needs a CommandLine built with parameters, since the first step dereferences parameters_.
run::FrameParameters CommandLine::ParameterValues(const refhost::ParamValues& defaults) const {
  run::FrameParameters values(*parameters_, defaults);
  // A preset's values stand in for the defaults; options given as well win.
  if (presetOption_ && presetOption_->count() > 0 && parameters_) {
    run::ApplyPresetFile(preset_, *parameters_, values);
  }
  // Runs after the preset so that a given option replaces its value: with 3 in the preset and 5 on
  // the command line, 5 remains. Options that were not given are skipped by their count, as their
  // empty text is no value.
  for (std::size_t i = 0; i < parameterOptions_.size(); ++i) {
    if (parameterOptions_[i]->count() > 0) values.Set((*parameters_)[i], parameterTexts_[i]);
  }
  return values;
}

}  // namespace facetta::tool
