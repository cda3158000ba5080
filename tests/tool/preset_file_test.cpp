// render --preset FILE: the settings the preview page saves, rendered to the
// same bytes as the same values typed as options; an option given as well
// wins over the preset; a file that is no preset is refused with one line
// naming it.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

ToolRun Render(const ScratchFolder& folder, const std::string& output,
               const std::vector<std::string>& options, const std::string& input = "in.png") {
  std::vector<std::string> arguments = {"render", input, output};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunTool(arguments, folder.path());
}

// A run with a preset and the run that types the same values as options.
struct PresetAndTyped {
  std::string name;
  std::vector<std::string> withPreset;
  std::vector<std::string> typed;
};

TEST(PresetFile, RendersAsTheSameOptionsOnTheCommandLine) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(61, 41, 4));
  // As the page writes it: the values as text, in the options' own units.
  WriteBytes(folder / "warm.json",
             R"({"preset": "warm", "parameters": {"edge-thickness": "0.2", "light-angle": "135",
                "light-color": "orange", "light-intensity": "0.7"}})");
  // As a person may write it: numbers, and some parameters left out.
  WriteBytes(folder / "partial.json",
             R"({"parameters": {"light-angle": 135, "light-intensity": 0.7}})");
  const PresetAndTyped cases[] = {
      {"every parameter",
       {"--preset", "warm.json"},
       {"--edge-thickness", "0.2", "--light-angle", "135", "--light-color", "orange",
        "--light-intensity", "0.7"}},
      {"the rest at the plug-in's defaults",
       {"--preset", "partial.json"},
       {"--light-angle", "135", "--light-intensity", "0.7"}},
      // Options given with a preset win, wherever they stand.
      {"an option after it wins",
       {"--preset", "warm.json", "--light-angle", "10"},
       {"--edge-thickness", "0.2", "--light-angle", "10", "--light-color", "orange",
        "--light-intensity", "0.7"}},
      {"an option before it wins",
       {"--light-color", "00FF00", "--preset", "warm.json"},
       {"--edge-thickness", "0.2", "--light-angle", "135", "--light-color", "00FF00",
        "--light-intensity", "0.7"}},
  };
  for (const PresetAndTyped& test : cases) {
    SCOPED_TRACE(test.name);
    const ToolRun withPreset = Render(folder, "preset.png", test.withPreset);
    ASSERT_EQ(withPreset.exitCode, 0) << withPreset.err;
    const ToolRun typed = Render(folder, "typed.png", test.typed);
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    EXPECT_EQ(FileBytes(folder / "preset.png"), FileBytes(folder / "typed.png"));
  }
  ASSERT_EQ(Render(folder, "default.png", {}).exitCode, 0);
  EXPECT_NE(FileBytes(folder / "preset.png"), FileBytes(folder / "default.png"));
}

// Keys in a preset animate the run as the same keys typed do, frame by
// frame; a constant typed as well still wins over them.
TEST(PresetFile, KeysInAPresetAnimateAsTheSameKeysTyped) {
  ScratchFolder folder;
  const Channels picture = PatternChannels(40, 30, 4);
  for (int frame = 1; frame <= 3; ++frame)
    WriteChannels(folder / FrameFileName("in", frame), picture);
  WriteBytes(folder / "keys.json",
             R"({"preset": "sweep", "parameters": {"light-angle": "1=-60;3~=300",
                "light-color": "1|=white;2=orange;3=red", "light-intensity": 0.7}})");
  const PresetAndTyped cases[] = {
      {"keys from the file",
       {"--preset", "keys.json"},
       {"--light-angle", "1=-60;3~=300", "--light-color", "1|=white;2=orange;3=red",
        "--light-intensity", "0.7"}},
      {"a constant typed as well wins",
       {"--preset", "keys.json", "--light-angle", "45"},
       {"--light-angle", "45", "--light-color", "1|=white;2=orange;3=red", "--light-intensity",
        "0.7"}},
  };
  const auto frames = [&](const std::string& stem) {
    std::vector<std::string> bytes;
    for (int frame = 1; frame <= 3; ++frame)
      bytes.push_back(FileBytes(folder / FrameFileName(stem, frame)));
    return bytes;
  };
  for (const PresetAndTyped& test : cases) {
    SCOPED_TRACE(test.name);
    const ToolRun withPreset = Render(folder, "preset.####.png", test.withPreset, "in.####.png");
    ASSERT_EQ(withPreset.exitCode, 0) << withPreset.err;
    const ToolRun typed = Render(folder, "typed.####.png", test.typed, "in.####.png");
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    const auto rendered = frames("preset");
    EXPECT_EQ(rendered, frames("typed"));
    // Animated: the same picture in each frame comes out different.
    EXPECT_NE(rendered[0], rendered[1]);
    EXPECT_NE(rendered[1], rendered[2]);
  }
}

TEST(PresetFile, RefusesWhatIsNoPresetWithOneLineNamingTheFile) {
  ScratchFolder folder;
  WriteChannels(folder / "in.png", PatternChannels(20, 20, 4));
  struct Case {
    std::string name;
    std::string text;  // none: the file is not written
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"missing file", "", 3, "--preset p.json: cannot be read (No such file or directory)"},
      {"not JSON", "edge-thickness=0.2", 2, "--preset p.json: not a JSON object"},
      {"no parameters", R"({"edge-thickness": "0.2"})", 2,
       "--preset p.json: no \"parameters\" object"},
      {"unknown parameter", R"({"parameters": {"gloss": "1"}})", 2,
       "--preset p.json: \"gloss\" is no parameter of the plug-in (edge-thickness, light-angle, "
       "light-color, light-intensity)"},
      {"value out of range", R"({"parameters": {"light-intensity": 2}})", 2,
       "--preset p.json: --light-intensity 2: outside the valid range 0 to 1"},
      {"a key out of range", R"({"parameters": {"light-intensity": "1=0.5;3=2"}})", 2,
       "--preset p.json: --light-intensity 1=0.5;3=2: key 3=2: outside the valid range 0 to 1"},
      {"value of no kind", R"({"parameters": {"light-angle": [1]}})", 2,
       "--preset p.json: \"light-angle\": [1] is neither text nor a number"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::filesystem::remove(folder / "p.json");
    if (!test.text.empty()) WriteBytes(folder / "p.json", test.text);
    const ToolRun run = Render(folder, "out.png", {"--preset", "p.json"});
    EXPECT_EQ(run.exitCode, test.exitCode);
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_EQ(run.errLines()[0], "facetta: " + test.message);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
  }
}

}  // namespace
}  // namespace facetta::test
