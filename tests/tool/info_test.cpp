// What `facetta info`, --help and --version tell, from the plug-in found
// beside the tool or named by FACETTA_PLUGIN.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/support/tool_run.h"
#include "tool/run/exit_codes.h"

namespace facetta::test {
namespace {

// Runs the tool with `info`, --help and --version and checks the exit code and the captured text
// of the runs. The verbose report is pinned line by line first, and the JSON report is then held
// against that text rather than against a second list of literals. Render runs come in where a
// claim has to be proved by doing: that a renamed option sets the right parameter, or that the
// example in the help works. The plug-in under test is picked by default, by --plugin or by the
// environment, so PluginVariable must be alive during a run that is to see its value.
bool HasLine(const std::string& text, const std::string& line) {
  // The newline put before the text lets its first line match too. A match covers a whole line,
  // column spacing included, and a last line without a newline at its end does not count.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// FACETTA_PLUGIN set for the runs of one test, unset again after it.
class PluginVariable {
 public:
  // The last argument makes setenv replace a value that is already there.
  explicit PluginVariable(const std::string& value) { setenv("FACETTA_PLUGIN", value.c_str(), 1); }
  // Runs also when an ASSERT leaves the test early, so that the value does not leak into later
  // tests of the same process.
  ~PluginVariable() { unsetenv("FACETTA_PLUGIN"); }
  // A copy's destructor would unset the variable while the first object still stands for it.
  PluginVariable(const PluginVariable&) = delete;
  PluginVariable& operator=(const PluginVariable&) = delete;
};

// A person's view by default; what the host reads only with -v.
TEST(Info, ShowsAPersonsViewAndTheHostsWithVerbose) {
  const ToolRun plain = RunTool({"info"});
  const ToolRun verbose = RunTool({"info", "-v"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_TRUE(plain.err.empty());
  // Whole lines, so a change of column width in the report has to be made here as well.
  const char* personLines[] = {
      "Facetta 1.8.3, a Perspective effect",
      "Parameters, as options of facetta render:",
      "  Edge Thickness   --edge-thickness   number  default 0.09999      0 to 0.5",
      "  Light Angle      --light-angle      angle   default -60 degrees  -32767 to 32767 degrees",
      "  Light Intensity  --light-intensity  number  default 0.4          0 to 1",
      // Which options animate, with an example made from the plug-in's own.
      "Keys:",
      "    --light-angle '1=-60;120=300'",
      // The line-break markers of the about text, shown as breaks.
      "  Facetta, v1.8",
      "  ",
      "  Give a beveled appearance to layer edges.",
  };
  // The bracketed words are the raw values behind the shown ones. As signed 16.16 fixed point,
  // 0xffc40000 is -60 and 0x00001999 is 6553/65536, about 0.09999; 0x65464b54 is the four letters
  // eFKT in ASCII. The two slider entries are each split over two literals that the compiler
  // joins, so no comma may come between the halves.
  const char* hostLines[] = {
      "  display name: Facetta  (key $$$/VX/Effect/Name/Facetta)",
      "  category:     Perspective  (key $$$/Tessary/FiltersAndEffects/Category/Perspective)",
      "  match name:   VORN Facetta",
      "  entry name:   FilterMain",
      "  kind:         eFKT [0x65464b54], further words 13, 26, 0",
      "Version word: 0x000c0600 = 1.8.3 (major 1, minor 8, bug-fix 3)",
      "Parameters: 5, the input layer and these:",
      "  1  Edge Thickness  (--edge-thickness)  fixed slider, default 0.09999 [0x00001999], "
      "valid 0 to 0.5, slider 0 to 0.5, precision 2, flags 0",
      "  2  Light Angle  (--light-angle)  angle, default -60 degrees [0xffc40000]",
      "  3  Light Color  (--light-color)  colour, default #FFFFFF",
      "  4  Light Intensity  (--light-intensity)  fixed slider, default 0.4 [0x00006666], "
      "valid 0 to 1, slider 0 to 1, precision 2, flags 0",
  };
  const std::string plugin = std::string("Plug-in: ") + PluginPath();
  EXPECT_TRUE(HasLine(plain.out, plugin)) << plain.out;
  for (const char* line : personLines) {
    EXPECT_TRUE(HasLine(plain.out, line)) << line << "\n" << plain.out;
    EXPECT_TRUE(HasLine(verbose.out, line)) << line << "\n" << verbose.out;
  }
  // Each host line is looked for in both reports: absent from the plain one, present in the
  // verbose one. The second check keeps a misspelt line from passing merely because it appears
  // nowhere.
  for (const char* line : hostLines) {
    EXPECT_FALSE(HasLine(plain.out, line)) << line << "\n" << plain.out;
    EXPECT_TRUE(HasLine(verbose.out, line)) << line << "\n" << verbose.out;
  }
  // Wider than the lines above: no resource key at all may show in the plain view, whichever entry
  // it belongs to.
  EXPECT_EQ(plain.out.find("$$$/"), std::string::npos);
  for (const std::string& out : {plain.out, verbose.out}) {
    EXPECT_EQ(out.find("#{cr}"), std::string::npos);
  }
  // Naming the default plug-in explicitly must give the same report, byte for byte.
  EXPECT_EQ(RunTool({"info", "--plugin", PluginPath()}).out, plain.out);
}

// Every value of the JSON is one that `info` or `info -v` shows.
TEST(Info, JsonParsesAndMatchesTheReport) {
  const ToolRun json = RunTool({"info", "--json"});
  const ToolRun verbose = RunTool({"info", "-v"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json report = nlohmann::json::parse(json.out);
  const std::string text = verbose.out;
  // Looks for the value anywhere in the verbose text. The callers below add neighbouring spaces,
  // labels or a newline, so that a short value such as a single number cannot match in some
  // unrelated place.
  const auto shown = [&](const std::string& value) {
    EXPECT_NE(text.find(value), std::string::npos) << value << "\n" << text;
  };
  EXPECT_EQ(report["tool_version"], FACETTA_VERSION);
  EXPECT_EQ(report["plugin"], PluginPath());
  // Puts the heading together from three fields, as in "Facetta 1.8.3, a Perspective effect".
  shown(report["name"].get<std::string>() + " " + report["version"].get<std::string>() + ", a " +
        report["category"].get<std::string>() + " effect");
  ASSERT_EQ(report["parameters"].size(), 4u);
  for (const auto& parameter : report["parameters"]) {
    const std::string option = parameter["option"];
    shown("  " + parameter["name"].get<std::string>() + " ");
    shown(" " + option + " ");
    shown("default " + parameter["default_text"].get<std::string>() + " ");
    // The newline ties the range to the end of a line, where the person's table has it.
    shown(parameter["values"].get<std::string>() + "\n");
    const auto& host = parameter["host"];
    // Rebuilds the start of the host's line, for example "1  Edge Thickness  (--edge-thickness)
    // fixed slider, default 0.09999".
    shown(std::to_string(host["index"].get<int>()) + "  " + parameter["name"].get<std::string>() +
          "  (" + option + ")  " + host["type"].get<std::string>() + ", default " +
          parameter["default_text"].get<std::string>());
    // The colour's line in the verbose report has no bracketed word. The JSON is const here, and
    // its operator[] must not be given a key that is missing, so contains asks first.
    if (host.contains("default_word")) shown("[" + host["default_word"].get<std::string>() + "]");
    // A colour's default is an object with a text field, not a number that could be compared with
    // a range.
    if (parameter["type"] != "colour") {
      EXPECT_LE(parameter["minimum"].get<double>(), parameter["default"].get<double>()) << option;
      EXPECT_LE(parameter["default"].get<double>(), parameter["maximum"].get<double>()) << option;
    }
  }
  // Exact equality is meant: the JSON carries the decimal that the report shows, not 6553/65536,
  // which is 0.0999908 and a little more.
  EXPECT_EQ(report["parameters"][0]["default"].get<double>(), 0.09999);
  EXPECT_EQ(report["parameters"][1]["minimum"].get<int>(), -32767);
  // This array counts from 0 and leaves out the input layer, so Light Color is element 2 here
  // while the host's index for it is 3.
  EXPECT_EQ(report["parameters"][2]["default"]["text"], "#FFFFFF");
  std::istringstream aboutLines(report["about"].get<std::string>());
  // The text report indents the about text by two spaces, so an empty line of it is looked for as
  // two spaces and a newline.
  for (std::string line; std::getline(aboutLines, line);) shown("  " + line + "\n");
  const auto& host = report["host"];
  shown("Version word: " + host["version_word"].get<std::string>() + " = " +
        report["version"].get<std::string>());
  shown("Flags: " + host["output_flags"].get<std::string>() + ", " +
        host["output_flags2"].get<std::string>());
  // An ASSERT, because the next line takes element 0.
  ASSERT_EQ(host["registrations"].size(), 1u);
  const auto& registration = host["registrations"][0];
  shown("  display name: " + registration["display_name"].get<std::string>() + "  (key " +
        registration["display_name_key"].get<std::string>() + ")");
  shown("  match name:   " + registration["match_name"].get<std::string>());
  shown("  kind:         " + registration["kind"].get<std::string>() + " [" +
        registration["kind_word"].get<std::string>() + "]");
}

// Two ways to fail, a file that is no library and a path with no file, must end alike: exit code 1
// and a single line that names the path.
TEST(Info, APluginThatDoesNotLoadIsOneLine) {
  ScratchFolder folder;
  WriteBytes(folder / "broken.so", "not a library");
  for (const std::string& plugin : {folder / "broken.so", folder / "missing.so"}) {
    const ToolRun run = RunTool({"info", "--plugin", plugin});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find(plugin), std::string::npos) << run.err;
  }
  // Help still works, and says what is missing.
  const ToolRun help = RunTool({"render", "--help", "--plugin", folder / "missing.so"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("did not load"), std::string::npos) << help.out;
}

// Parameters named alike, or after one of the tool's own options: the later
// one takes its index into its option's name, and everything else works.
TEST(Info, ParametersWhoseNamesClashGetOptionsOfTheirOwn) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(24, 16, 4));
  // The names are separated by bars, and an empty place keeps the plug-in's own name. "|Edge
  // Thickness" thus renames only the second definition, Light Angle. Since --edge-thickness is
  // taken by the first, the second gets --edge-thickness-2, and 90 given through it must render as
  // --light-angle 90 does under the plug-in's own names.
  const struct {
    const char* names;  // the plug-in's definitions renamed, in order
    std::string shown;  // the renamed one's line in info: name, option, type, spaced out
    std::vector<std::string> renamed;  // a value given through its option
    std::vector<std::string> same;     // the same value through the plug-in's own name
  } rows[] = {
      {"|Edge Thickness",
       "Edge Thickness +--edge-thickness-2 +angle",
       {"--edge-thickness-2", "90"},
       {"--light-angle", "90"}},
      {"|Frames", "Frames +--frames-2 +angle", {"--frames-2", "90"}, {"--light-angle", "90"}},
      {"|||Edge Thickness",
       "Edge Thickness +--edge-thickness-4 +number",
       {"--edge-thickness-4", "1"},
       {"--light-intensity", "1"}},
      {"Threads",
       "Threads +--threads-1 +number",
       {"--threads-1", "0.25"},
       {"--edge-thickness", "0.25"}},
      {"||No Pattern|Help",
       "Help +--help-4 +number",
       {"--help-4", "1"},
       {"--light-intensity", "1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.names);
    ToolRunOptions renaming;
    // The render below needs the same environment as the info run, because the option it passes
    // exists only under these names.
    renaming.environment = {std::string("FACETTA_TEST_PARAMETER_NAMES=") + row.names};
    const std::vector<std::string> plugin = {"--plugin", FACETTA_TEST_RENAMED_PARAMETERS_PLUGIN};
    std::vector<std::string> info = {"info"};
    info.insert(info.end(), plugin.begin(), plugin.end());
    const ToolRun shown = RunTool(info, folder.path(), renaming);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The row's text is used as a regular expression, where " +" takes up the padding between
    // columns. The newline and two spaces in front tie it to the start of a table line.
    EXPECT_TRUE(std::regex_search(shown.out, std::regex("\n  " + row.shown + " "))) << shown.out;

    std::vector<std::string> renamed = {"render", "in.png", "renamed.png"};
    renamed.insert(renamed.end(), plugin.begin(), plugin.end());
    renamed.insert(renamed.end(), row.renamed.begin(), row.renamed.end());
    const ToolRun rendered = RunTool(renamed, folder.path(), renaming);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    std::vector<std::string> same = {"render", "in.png", "same.png"};
    same.insert(same.end(), row.same.begin(), row.same.end());
    // Neither --plugin nor the renaming is passed here, so this is the reference render with the
    // ordinary option names.
    ASSERT_EQ(RunTool(same, folder.path()).exitCode, 0);
    // Compares whole files, so what is stored besides the pixels has to agree too.
    EXPECT_EQ(FileBytes(folder / "renamed.png"), FileBytes(folder / "same.png"));
  }
}

// As the frei0r filter does, the tool loads the plug-in FACETTA_PLUGIN names;
// --plugin still comes first.
TEST(Info, FacettaPluginNamesThePlugin) {
  ScratchFolder folder;
  // The copy behaves just as the original does, so only the path in the report can tell which of
  // the two was loaded.
  const std::string copy = folder / "Copy.so";
  std::filesystem::copy_file(PluginPath(), copy);
  {
    PluginVariable variable(copy);
    const ToolRun named = RunTool({"info"});
    ASSERT_EQ(named.exitCode, 0) << named.err;
    EXPECT_TRUE(HasLine(named.out, "Plug-in: " + copy)) << named.out;
    // The variable still names the copy during this run, which is what shows that the option wins.
    const ToolRun option = RunTool({"info", "--plugin", PluginPath()});
    EXPECT_TRUE(HasLine(option.out, std::string("Plug-in: ") + PluginPath())) << option.out;
  }
  PluginVariable missing(folder / "missing.so");
  // There is no in.png in the folder. The one line expected is about the plug-in, with exit code 1
  // and not the 3 of a missing input, so the plug-in's failure has to be reported first.
  const ToolRun run = RunTool({"render", "in.png", "out.png"}, folder.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errLines().size(), 1u);
  // rfind from position 0 that returns 0 means that the text starts with this.
  EXPECT_EQ(run.err.rfind("facetta: " + folder / "missing.so" + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("(named by FACETTA_PLUGIN)"), std::string::npos) << run.err;
}

TEST(Info, HelpAndVersionTellTheTruth) {
  const ToolRun help = RunTool({"render", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"--edge-thickness", "Edge Thickness: 0 to 0.5 (default 0.09999)",
                           "--light-angle", "(default -60 degrees)", "--light-color",
                           "(default #FFFFFF)", "--light-intensity", "(default 0.4)", "--frames",
                           "--threads", "0 for one per core", "--plugin", "FACETTA_PLUGIN"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
  // The example of keys renders as it is written.
  std::smatch example;
  // Group 1 is the option and group 2 its value without the quotes. They are there for a shell,
  // and the value is handed over below as an argument of its own.
  const std::regex exampleLine("\n    (--[a-z-]+) '([^']*)'\n");
  // The match refers into help.out, which therefore has to outlive it.
  ASSERT_TRUE(std::regex_search(help.out, example, exampleLine)) << help.out;
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(16, 12, 4));
  // Frame 120 is where the example's second key stands if it reads '1=-60;120=300', so the angle
  // expected below is that key's own 300 and not a value between two keys.
  const ToolRun keyed = RunTool({"render", "in.png", "out.####.png", "--frames", "120",
                                 example[1].str(), example[2].str(), "--progress=json"},
                                folder.path());
  EXPECT_EQ(keyed.exitCode, 0) << keyed.err;
  EXPECT_NE(keyed.out.find("\"light-angle\":300"), std::string::npos) << keyed.out;
  // Every command's help ends with the one table of exit codes, whose codes
  // the man page's EXIT STATUS lists too (man_page_test.sh).
  for (const char* command : {"render", "info", "preview"}) {
    const ToolRun commandHelp = RunTool({command, "--help"});
    EXPECT_NE(commandHelp.out.find(run::ExitCodesText()), std::string::npos) << commandHelp.out;
  }
  const ToolRun info = RunTool({"info", "--help"});
  for (const char* text : {"-v,--verbose", "--json"}) {
    EXPECT_NE(info.out.find(text), std::string::npos) << text << "\n" << info.out;
  }
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "facetta " FACETTA_VERSION "\n");
}

// `info FILE` tells what the tool reads of a file, as text and as JSON,
// without decoding its pixels; a file it would refuse is refused the same.
TEST(Info, FilesAreDescribedAsTheToolReadsThem) {
  ScratchFolder folder;
  // The gradient is opaque, so the alpha channel and PNG colour type 6 are asked for explicitly;
  // the row below expects four channels of uint8.
  ASSERT_EQ(
      RunProgram({"convert", "-size", "40x30", "gradient:red-blue", "-alpha", "set", "-set",
                  "comment", "graded", "-depth", "8", "-define", "png:color-type=6", "in.png"},
                 folder.path())
          .exitCode,
      0);
  ASSERT_EQ(
      RunProgram({"oiiotool", "--pattern", "checker", "24x16", "4", "-d", "half", "-o", "in.exr"},
                 folder.path())
          .exitCode,
      0);
  const struct {
    const char* file;
    std::vector<std::string> says;
    // Only the keys listed are compared, so the report may hold more. The JSON library turns a
    // list of pairs that each begin with a string into an object.
    nlohmann::json fields;
  } rows[] = {
      {"in.png",
       {"in.png: png, 40 x 30, 4 channels (R, G, B, A) of uint8", "alpha: straight",
        "the effect works on: the values as stored", "comment: graded"},
       {{"format", "png"},
        {"width", 40},
        {"height", 30},
        {"type", "uint8"},
        {"alpha", "straight"}}},
      {"in.exr",
       {"in.exr: openexr, 24 x 16, 4 channels (R, G, B, A) of half", "alpha: associated",
        "the effect works on: sRGB-encoded linear values"},
       {{"format", "openexr"}, {"width", 24}, {"type", "half"}, {"alpha", "associated"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const ToolRun text = RunTool({"info", row.file}, folder.path());
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const std::string& said : row.says) {
      EXPECT_NE(text.out.find(said), std::string::npos) << said << "\n" << text.out;
    }
    const ToolRun json = RunTool({"info", "--json", row.file}, folder.path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    // Unlike operator[], at throws on a missing key, which fails the test.
    for (const auto& [key, value] : row.fields.items()) EXPECT_EQ(report.at(key), value) << key;
  }
  const ToolRun missing = RunTool({"info", "missing.png"}, folder.path());
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(missing.err, "facetta: missing.png: no such file\n");
}

// The README's table of exit codes says what the tool's own table says.
TEST(Info, TheReadmeTellsTheExitCodesOfTheTool) {
  std::istringstream readme(FileBytes(std::string(FACETTA_SAMPLES_DIR) + "/../README.md"));
  std::vector<std::string> rows;
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    // Every second-level heading sets the flag anew, so the section ends at the next one. A "### "
    // heading does not start with "## " and leaves the flag as it is.
    if (line.starts_with("## ")) inSection = line == "## Exit codes";
    // Skips the table's header by its first cell; a separator row that starts with "|-" fails the
    // test for "| ".
    if (inSection && line.starts_with("| ") && !line.starts_with("| code")) rows.push_back(line);
  }
  std::vector<std::string> expected;
  for (const run::ExitCodeMeaning& row : run::ExitCodeMeanings()) {
    expected.push_back(std::string("| ") + row.codes + " | " + row.meaning + " |");
  }
  // Order and number of rows count as well as their text, so a code added to the tool's table
  // needs its README row in the same place.
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace facetta::test
