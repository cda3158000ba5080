// Renders animated by keys: each frame is the render of that frame alone
// with its values given as constants, and every kind of run gives a frame
// the values of the number its output takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

using nlohmann::json;

// One key text for each parameter, each of its own kind, the values
// falling between the plug-in's steps on most frames.
const std::vector<std::string> kKeys = {
    "--edge-thickness",  "1=0.05;8~=0.3",       "--light-angle",
    "1=-60;8=300",       "--light-color",       "1=white;4|=orange;6=#102030",
    "--light-intensity", "1~=0.2;4~=0.9;8=0.5",
};

std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

TEST(Keyframes, EachFrameIsTheRenderOfItAloneWithItsValuesAsConstants) {
  constexpr int kFrames = 8;
  ScratchFolder folder;
  // One picture in every frame: only the values tell the frames apart.
  const Channels picture = PatternChannels(48, 32, 4);
  for (int frame = 1; frame <= kFrames; ++frame)
    WriteChannels(folder / FrameFileName("in", frame), picture);
  std::filesystem::create_directory(folder.path() / "animated");
  const ToolRun run = RunTool(
      With({"render", "in.####.png", "animated/out.####.png", "--progress=json", "--threads", "4"},
           kKeys),
      folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::map<int, json> values;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const json parsed = json::parse(line);
    if (parsed["type"] == "frame") values[parsed["frame"].get<int>()] = parsed["parameters"];
  }
  ASSERT_EQ(values.size(), static_cast<std::size_t>(kFrames));
  // The keys themselves, as the options take them.
  EXPECT_EQ(values[1]["light-angle"].get<double>(), -60);
  EXPECT_EQ(values[8]["light-angle"].get<double>(), 300);
  EXPECT_EQ(values[5]["light-color"], "#FFA500");
  EXPECT_EQ(values[6]["light-color"], "#102030");

  const ToolRun verbose =
      RunTool(With({"render", "in.####.png", "verbose.####.png", "-v", "--threads", "4"}, kKeys),
              folder.path());
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  const ToolRun plan = RunTool(
      With({"render", "in.####.png", "planned.####.png", "--dry-run"}, kKeys), folder.path());
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  std::istringstream verboseLines(verbose.out);
  std::istringstream planLines(plan.out);
  for (int frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    std::vector<std::string> constants;
    std::string shown;
    for (const auto& [option, value] : values[frame].items()) {
      const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
      constants.insert(constants.end(), {"--" + option, text});
      shown += "  --" + option + "=" + text;
    }
    const ToolRun alone = RunTool(
        With({"render", FrameFileName("in", frame), "alone.png"}, constants), folder.path());
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(FileBytes(folder / "alone.png"),
              FileBytes(folder / ("animated/" + FrameFileName("out", frame))));
    // -v gives the same values, each as the option takes it.
    std::string line;
    std::getline(verboseLines, line);
    EXPECT_TRUE(
        line.starts_with(FrameFileName("in", frame) + " -> " + FrameFileName("verbose", frame)))
        << line;
    EXPECT_TRUE(line.ends_with(shown)) << line << "\n" << shown;
    // And --dry-run, before anything is rendered.
    std::getline(planLines, line);
    EXPECT_EQ(line, "frame " + std::to_string(frame) + ": " + FrameFileName("in", frame) + " -> " +
                        FrameFileName("planned", frame) + shown);
  }
  EXPECT_NE(FileBytes(folder / "animated/out.0001.png"),
            FileBytes(folder / "animated/out.0008.png"));
}

// A stream's images, one image, a movie's frames and an animation into one
// file all take the values of the number the run gives their outputs.
TEST(Keyframes, EveryKindOfRunTakesTheNumbersOfItsOutputs) {
  constexpr int kFrames = 6;
  ScratchFolder folder;
  const Channels picture = PatternChannels(40, 24, 4);
  WriteChannels(folder / "in.png", picture);
  std::string stream;
  for (int frame = 1; frame <= kFrames; ++frame) {
    std::filesystem::copy_file(folder / "in.png", folder / FrameFileName("in", frame));
    stream += FileBytes(folder / "in.png");
  }
  WriteBytes(folder / "in.stream", stream);
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-i", "in.%04d.png", "-plays", "0", "-f", "apng",
                        "-y", "anim.png"},
                       folder.path())
                .exitCode,
            0);
  const std::vector<std::string> keys = {"--light-angle", "1=-60;6=300", "--light-color",
                                         "1=red;6~=blue"};
  for (const char* made : {"reference", "stream", "numbered", "one", "movie", "unpacked"}) {
    std::filesystem::create_directory(folder.path() / made);
  }
  ASSERT_EQ(RunTool(With({"render", "in.####.png", "reference/out.####.png"}, keys), folder.path())
                .exitCode,
            0);
  // The outputs as they were before the last frame's number: 7 and on hold it.
  const auto reference = [&](int frame) {
    return ReadChannels(folder / ("reference/" + FrameFileName("out", std::min(frame, kFrames))))
        .values;
  };
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string input;                                 // on stdin
    std::vector<std::pair<std::string, int>> outputs;  // each with the frame it must be
  } rows[] = {
      {"a stream into a pattern, from 1",
       {"-", "stream/out.####.png"},
       "in.stream",
       {{"stream/out.0001.png", 1}, {"stream/out.0004.png", 4}, {"stream/out.0006.png", 6}}},
      {"a stream into a pattern, from --frames",
       {"-", "numbered/out.####.png", "--frames", "3"},
       "in.stream",
       {{"numbered/out.0003.png", 3}, {"numbered/out.0005.png", 5}, {"numbered/out.0008.png", 8}}},
      {"one image into a pattern",
       {"in.png", "one/out.####.png", "--frames", "4"},
       "",
       {{"one/out.0004.png", 4}}},
      {"one image into a file", {"in.png", "one/file.png"}, "", {{"one/file.png", 1}}},
      {"a movie's frames into a pattern",
       {"anim.png", "movie/out.####.png"},
       "",
       {{"movie/out.0001.png", 1}, {"movie/out.0003.png", 3}, {"movie/out.0006.png", 6}}},
      {"a movie's frames numbered by --frames",
       {"anim.png", "movie/from.####.png", "--frames", "2"},
       "",
       {{"movie/from.0002.png", 2}, {"movie/from.0007.png", 7}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const ToolRun run = RunTool(With(With({"render"}, row.arguments), keys), folder.path(),
                                row.input.empty() ? std::string("/dev/null") : folder / row.input);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& [output, frame] : row.outputs) {
      EXPECT_EQ(ReadChannels(folder / output).values, reference(frame)) << output;
    }
  }
  // An animation into one file: its frames numbered from 1, taken apart
  // again with a thickness of 0, which leaves them as they are.
  ASSERT_EQ(RunTool(With({"render", "anim.png", "animated.png"}, keys), folder.path()).exitCode, 0);
  ASSERT_EQ(RunTool({"render", "animated.png", "unpacked/out.####.png", "--edge-thickness", "0"},
                    folder.path())
                .exitCode,
            0);
  for (int frame = 1; frame <= kFrames; ++frame) {
    EXPECT_EQ(ReadChannels(folder / ("unpacked/" + FrameFileName("out", frame))).values,
              reference(frame))
        << "frame " << frame << " of the animation";
  }
}

}  // namespace
}  // namespace facetta::test
