// What `facetta info`, --help and --version tell, from the plug-in found
// beside the tool.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta_test {
namespace {

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Info, ShowsWhatAHostLearns) {
  const ToolRun run = RunTool({"info"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty());
  const char* lines[] = {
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
      // The line-break markers of the about text, shown as breaks.
      "  Facetta, v1.8",
      "  ",
      "  Give a beveled appearance to layer edges.",
  };
  for (const char* line : lines) EXPECT_TRUE(HasLine(run.out, line)) << line << "\n" << run.out;
  EXPECT_EQ(run.out.find("#{cr}"), std::string::npos);
  EXPECT_EQ(RunTool({"info", "--plugin", PluginPath()}).out, run.out);
}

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
  const struct {
    const char* names;                 // the plug-in's definitions renamed, in order
    std::string line;                  // what info shows of the renamed one
    std::vector<std::string> renamed;  // a value given through its option
    std::vector<std::string> same;     // the same value through the plug-in's own name
  } rows[] = {
      {"|Edge Thickness",
       "  2  Edge Thickness  (--edge-thickness-2)  angle",
       {"--edge-thickness-2", "90"},
       {"--light-angle", "90"}},
      {"|Frames",
       "  2  Frames  (--frames-2)  angle",
       {"--frames-2", "90"},
       {"--light-angle", "90"}},
      {"Threads",
       "  1  Threads  (--threads-1)  fixed slider",
       {"--threads-1", "0.25"},
       {"--edge-thickness", "0.25"}},
      {"||No Pattern|Help",
       "  4  Help  (--help-4)  fixed slider",
       {"--help-4", "1"},
       {"--light-intensity", "1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.names);
    ToolRunOptions renaming;
    renaming.environment = {std::string("FACETTA_TEST_PARAMETER_NAMES=") + row.names};
    const std::vector<std::string> plugin = {"--plugin", FACETTA_TEST_RENAMED_PARAMETERS_PLUGIN};
    std::vector<std::string> info = {"info"};
    info.insert(info.end(), plugin.begin(), plugin.end());
    const ToolRun shown = RunTool(info, folder.path(), renaming);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("\n" + row.line), std::string::npos) << shown.out;

    std::vector<std::string> renamed = {"render", "in.png", "renamed.png"};
    renamed.insert(renamed.end(), plugin.begin(), plugin.end());
    renamed.insert(renamed.end(), row.renamed.begin(), row.renamed.end());
    const ToolRun rendered = RunTool(renamed, folder.path(), renaming);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    std::vector<std::string> same = {"render", "in.png", "same.png"};
    same.insert(same.end(), row.same.begin(), row.same.end());
    ASSERT_EQ(RunTool(same, folder.path()).exitCode, 0);
    EXPECT_EQ(FileBytes(folder / "renamed.png"), FileBytes(folder / "same.png"));
  }
}

TEST(Info, HelpAndVersionTellTheTruth) {
  const ToolRun help = RunTool({"render", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text :
       {"--edge-thickness", "Edge Thickness: 0 to 0.5 (default 0.09999)", "--light-angle",
        "(default -60 degrees)", "--light-color", "(default #FFFFFF)", "--light-intensity",
        "(default 0.4)", "--frames", "--threads", "--plugin", "Exit codes:", "  3    input:"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "facetta " FACETTA_VERSION "\n");
}

}  // namespace
}  // namespace facetta_test
