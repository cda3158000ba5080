// The tool as one task of a render farm: the parts of a range that --chunk
// gives, many tasks at once over one folder, --skip-existing after a stopped
// run, and the JSON lines a farm's monitor reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "tests/support/tool_run.h"
#include "tool/run/frame_plan.h"
#include "tool/run/tool_error.h"

namespace facetta::test {
namespace {

using nlohmann::json;

constexpr int kUsageError = 2;

// The frame number goes into the pattern as well as the file name, and frames count from 1, so a
// range 1-N matches the files exactly.
void WriteFrames(const ScratchFolder& folder, int count) {
  for (int frame = 1; frame <= count; ++frame) {
    WriteChannels(folder / FrameFileName("in", frame), PatternChannels(40, 24, 4, frame));
  }
}

// The tool's JSON lines, each parsed; a line that is not JSON fails the test.
std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) {
    // With exceptions off, parse returns a discarded value for bad text, so the failure below
    // names the line and the rest are still read.
    lines.push_back(json::parse(line, nullptr, false));
    EXPECT_FALSE(lines.back().is_discarded()) << line;
  }
  return lines;
}

// Sorted, because frames rendered at once can finish in any order. Each line must be a JSON object
// whose frame number is set when the status matches: value() and get<int>() throw on anything
// else, such as the null frame of a single-image run.
std::vector<int> FramesWithStatus(const std::vector<json>& lines, const std::string& status) {
  std::vector<int> frames;
  for (const json& line : lines) {
    if (line.value("type", "") == "frame" && line.value("status", "") == status) {
      frames.push_back(line["frame"].get<int>());
    }
  }
  std::sort(frames.begin(), frames.end());
  return frames;
}

// Joining the parts in index order must give back the items, which rules out gaps, repeats and
// reordering in one comparison. Counts above the size are included, such as 7 items in 13 parts,
// where a part must be empty or hold one item.
TEST(FrameChunk, PartsCoverTheRangeOnceInNearlyEqualSizes) {
  for (const int size : {0, 1, 7, 8, 9, 240, 301}) {
    std::vector<int> items(static_cast<std::size_t>(size));
    std::iota(items.begin(), items.end(), 1);
    for (const int count : {1, 2, 3, 8, 13}) {
      SCOPED_TRACE(std::to_string(size) + " items in " + std::to_string(count) + " parts");
      std::vector<int> joined;
      std::size_t smallest = items.size();
      std::size_t largest = 0;
      for (int index = 0; index < count; ++index) {
        const std::vector<int> part = run::PartOf(items, {index, count});
        joined.insert(joined.end(), part.begin(), part.end());
        smallest = std::min(smallest, part.size());
        largest = std::max(largest, part.size());
      }
      EXPECT_EQ(joined, items);
      EXPECT_LE(largest - smallest, 1u);
    }
  }
}

// Text that does not read as K/N is told apart from numbers out of range: -1/8 and 8/8 are refused
// for the part, 0/0 for the number of parts, since no range of parts could be named for it.
TEST(FrameChunk, TextIsAPartCountedFromZero) {
  const struct {
    const char* text;
    int index;  // -1: refused
    int count;
    const char* why;
  } cases[] = {
      {"0/8", 0, 8, ""},
      {"7/8", 7, 8, ""},
      {"0/1", 0, 1, ""},
      {"8/8", -1, 0, "the part must be 0 to 7 (parts are counted from 0)"},
      {"-1/8", -1, 0, "the part must be 0 to 7 (parts are counted from 0)"},
      {"0/0", -1, 0, "the number of parts must be 1 or more"},
      {"3", -1, 0, "not a part K/N (such as 0/8, the first of 8)"},
      {"1/8x", -1, 0, "not a part K/N (such as 0/8, the first of 8)"},
      {"/8", -1, 0, "not a part K/N (such as 0/8, the first of 8)"},
      {"a/b", -1, 0, "not a part K/N (such as 0/8, the first of 8)"},
      {" 1/8", -1, 0, "not a part K/N (such as 0/8, the first of 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.index >= 0) {
      const run::FrameChunk chunk = run::ParseFrameChunk(c.text);
      EXPECT_EQ(chunk.index, c.index);
      EXPECT_EQ(chunk.count, c.count);
      continue;
    }
    try {
      run::ParseFrameChunk(c.text);
      // ADD_FAILURE records and does not throw, so it is not caught below; an exception of another
      // type leaves the test and fails it too.
      ADD_FAILURE() << "accepted";
    } catch (const run::ToolError& error) {
      EXPECT_EQ(error.code(), run::ExitCode::kUsage);
      EXPECT_EQ(std::string(error.what()), "--chunk " + std::string(c.text) + ": " + c.why);
    }
  }
}

// The reference run is finished alone, in a folder of its own, before the tasks start. The eight
// tasks and the whole-range run then share one folder, and its outputs must match the reference
// byte for byte.
TEST(RenderTask, TasksOfOneRangeAtOnceOverOneFolderMakeTheWholeSequence) {
  constexpr int kFrames = 40;
  constexpr int kTasks = 8;
  ScratchFolder folder;
  WriteFrames(folder, kFrames);
  std::filesystem::create_directory(folder.path() / "reference");
  const ToolRun reference = RunTool(
      {"render", "in.####.png", "reference/out.####.png", "--frames", "1-40"}, folder.path());
  ASSERT_EQ(reference.exitCode, 0) << reference.err;

  // Declared after folder, so it is destroyed first: a future from std::async waits for its task
  // when destroyed, and an early return from an ASSERT below cannot end the folder's life while a
  // tool still runs in it.
  std::vector<std::future<ToolRun>> tasks;
  for (int task = 0; task < kTasks; ++task) {
    // launch::async gives each task its own thread, where the default policy could put the runs
    // off until get(). task is captured by value because the loop changes it.
    tasks.push_back(std::async(std::launch::async, [&, task] {
      return RunTool({"render", "in.####.png", "out.####.png", "--frames", "1-40", "--chunk",
                      std::to_string(task) + "/" + std::to_string(kTasks), "--threads", "2",
                      "--progress=json"},
                     folder.path());
    }));
  }
  // A task over the whole range at the same time, as a job submitted twice
  // would run: it writes every frame the others write, each frame whole.
  const ToolRun whole =
      RunTool({"render", "in.####.png", "out.####.png", "--frames", "1-40", "--threads", "2"},
              folder.path());
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  for (int task = 0; task < kTasks; ++task) {
    SCOPED_TRACE("task " + std::to_string(task));
    const ToolRun run = tasks[static_cast<std::size_t>(task)].get();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // Task k renders frames 5k+1 to 5k+5 and nothing else.
    std::vector<int> part(kFrames / kTasks);
    // For task 2 this starts at 2 * 40 / 8 + 1 = 11, so the part is 11 to 15. The formula holds
    // only while kFrames divides evenly by kTasks.
    std::iota(part.begin(), part.end(), task * kFrames / kTasks + 1);
    EXPECT_EQ(FramesWithStatus(JsonLines(run.out), "rendered"), part);
  }
  for (int frame = 1; frame <= kFrames; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(FileBytes(folder / FrameFileName("out", frame)),
              FileBytes(folder / ("reference/" + FrameFileName("out", frame))));
  }
  // The inputs, the outputs and the reference folder: no task left a file.
  EXPECT_EQ(folder.Entries().size(), 2u * kFrames + 1);
}

// Frame n gets the state of cases[n - 1], then one run with --skip-existing must leave the
// complete output alone and bring the other four to the reference bytes.
TEST(RenderTask, SkipExistingRendersOnlyOutputsThatAreNotComplete) {
  ScratchFolder folder;
  WriteFrames(folder, 5);
  std::filesystem::create_directory(folder.path() / "reference");
  ASSERT_EQ(RunTool({"render", "in.####.png", "reference/out.####.png"}, folder.path()).exitCode,
            0);
  const auto reference = [&](int frame) {
    return FileBytes(folder / ("reference/" + FrameFileName("out", frame)));
  };
  const struct {
    const char* state;
    std::function<void(const std::string& path, int frame)> make;
    bool skipped;
  } cases[] = {
      {"complete", [&](const std::string& path, int frame) { WriteBytes(path, reference(frame)); },
       true},
      {"cut short by a killed copy",
       [&](const std::string& path, int frame) {
         // Half of a real output keeps a correct beginning, so only a check that goes past it can
         // tell that the file is not complete.
         const std::string whole = reference(frame);
         WriteBytes(path, whole.substr(0, whole.size() / 2));
       },
       false},
      {"whole but of another size",
       [](const std::string& path, int) { WriteChannels(path, PatternChannels(20, 24, 4)); },
       false},
      {"not an image", [](const std::string& path, int) { WriteBytes(path, "not a png"); }, false},
      {"missing", [](const std::string&, int) {}, false},
  };
  std::vector<int> expectSkipped;
  std::vector<int> expectRendered;
  // A second rendering of frame 1 would give the same bytes, so its inode is kept as well: a new
  // file renamed over it would have another.
  ino_t completeInode = 0;
  for (int frame = 1; frame <= 5; ++frame) {
    const auto& c = cases[frame - 1];
    const std::string path = folder / FrameFileName("out", frame);
    c.make(path, frame);
    (c.skipped ? expectSkipped : expectRendered).push_back(frame);
    struct stat status {};
    // A later skipped case would overwrite this value, and the check at the end looks at frame 1,
    // so the complete case must stay first and the only one skipped.
    if (c.skipped && stat(path.c_str(), &status) == 0) completeInode = status.st_ino;
  }

  const ToolRun run = RunTool({"render", "in.####.png", "out.####.png", "--frames", "1-5",
                               "--skip-existing", "--progress=json"},
                              folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> lines = JsonLines(run.out);
  EXPECT_EQ(FramesWithStatus(lines, "skipped"), expectSkipped);
  EXPECT_EQ(FramesWithStatus(lines, "rendered"), expectRendered);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["skipped"], expectSkipped.size());
  EXPECT_EQ(lines.back()["rendered"], expectRendered.size());
  for (int frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE(cases[frame - 1].state);
    EXPECT_EQ(FileBytes(folder / FrameFileName("out", frame)), reference(frame));
  }
  struct stat status {};
  ASSERT_EQ(stat((folder / FrameFileName("out", 1)).c_str(), &status), 0);
  EXPECT_EQ(status.st_ino, completeInode) << "a complete output was written again";
}

// A frame's values depend on its number alone: the parts of a keyed range,
// and a run resumed over some of its outputs, write the whole run's bytes.
TEST(RenderTask, KeyedRangeInPartsOrResumedIsTheWholeRunsBytes) {
  constexpr int kFrames = 10;
  ScratchFolder folder;
  WriteFrames(folder, kFrames);
  // The thickness keys lie outside the frames 1 to 10, at -5 and 20, so a part that looked only at
  // keys within its own frames would find none for the thickness.
  const std::vector<std::string> keys = {"--light-angle",    "1=-60;10~=300",
                                         "--light-color",    "3=red;6|=blue;9=white",
                                         "--edge-thickness", "-5=0.02;20=0.4"};
  // Options in `more` come after the shared ones. create_directories accepts a folder that is
  // there already, which the repeated calls for parts and resumed rely on.
  const auto render = [&](const std::string& folderName, std::vector<std::string> more) {
    std::filesystem::create_directories(folder.path() / folderName);
    std::vector<std::string> arguments = {"render", "in.####.png", folderName + "/out.####.png",
                                          "--frames", "1-10"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    arguments.insert(arguments.end(), more.begin(), more.end());
    const ToolRun run = RunTool(arguments, folder.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
  };
  render("whole", {});
  for (const char* part : {"0/3", "1/3", "2/3"}) render("parts", {"--chunk", part});
  // A run stopped after some frames, resumed over what it left.
  render("resumed", {"--chunk", "1/2"});
  // Part 1/2 left frames 6 to 10, and 7 is now cut short. The next run has to render 1 to 5 and 7
  // and keep 6, 8, 9 and 10.
  WriteBytes(folder / ("resumed/" + FrameFileName("out", 7)), "cut sh");
  render("resumed", {"--skip-existing"});
  for (const char* way : {"parts", "resumed"}) {
    for (int frame = 1; frame <= kFrames; ++frame) {
      SCOPED_TRACE(std::string(way) + ", frame " + std::to_string(frame));
      EXPECT_EQ(FileBytes(folder / (std::string(way) + "/" + FrameFileName("out", frame))),
                FileBytes(folder / ("whole/" + FrameFileName("out", frame))));
    }
  }
}

// Each format goes through the same steps: render, note the pixels, halve the file, resume. The
// status must say rendered and the pixels must be back, so neither a file taken as complete nor a
// partly filled one passes.
TEST(RenderTask, SkipExistingRendersAgainAnOutputCutShortInAnyFormat) {
  ScratchFolder folder;
  WriteFrames(folder, 1);
  for (const std::string extension : {"png", "tif", "jpg", "exr"}) {
    SCOPED_TRACE(extension);
    const std::string pattern = "out.####." + extension;
    const std::vector<std::string> render = {"render", "in.####.png", pattern, "--frames", "1"};
    ASSERT_EQ(RunTool(render, folder.path()).exitCode, 0);
    const std::string output = folder / ("out.0001." + extension);
    const std::vector<uint8_t> pixels = ReadChannels(output).values;
    const std::string whole = FileBytes(output);
    WriteBytes(output, whole.substr(0, whole.size() / 2));
    std::vector<std::string> resume = render;
    resume.insert(resume.end(), {"--skip-existing", "--progress=json"});
    const ToolRun run = RunTool(resume, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FramesWithStatus(JsonLines(run.out), "rendered"), std::vector<int>{1});
    // Pixels, since an EXR carries the time it was written.
    EXPECT_EQ(ReadChannels(output).values, pixels);
  }
}

// One thread makes the result certain: 1 and 2 are rendered, 3 fails, 4 and 5 do not start. The
// summary's counts then add up to the range, 2 + 0 + 1 + 2 = 5.
TEST(RenderTask, JsonLinesSayWhatEachFrameDidAndHowTheRunEnded) {
  ScratchFolder folder;
  WriteFrames(folder, 5);
  WriteBytes(folder / "in.0003.png", "not an image");
  const ToolRun run =
      RunTool({"render", "in.####.png", "out.####.png", "--threads", "1", "--progress=json"},
              folder.path());
  ASSERT_EQ(run.exitCode, 3) << run.err;
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  const std::vector<json> lines = JsonLines(run.out);
  // Frames that were not started get no line, so there are two rendered, one failed and the
  // summary. The indexing below depends on this count.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  for (int frame = 1; frame <= 2; ++frame) {
    const json& line = lines[static_cast<std::size_t>(frame - 1)];
    EXPECT_EQ(line["type"], "frame");
    EXPECT_EQ(line["frame"], frame);
    EXPECT_EQ(line["input"], FrameFileName("in", frame));
    EXPECT_EQ(line["output"], FrameFileName("out", frame));
    EXPECT_EQ(line["status"], "rendered");
    EXPECT_GE(line["milliseconds"].get<double>(), 0.0);
  }
  EXPECT_EQ(lines[2]["frame"], 3);
  EXPECT_EQ(lines[2]["status"], "failed");
  EXPECT_EQ(lines[2]["exit_code"], 3);
  const json& summary = lines[3];
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["frames"], 5);
  EXPECT_EQ(summary["rendered"], 2);
  EXPECT_EQ(summary["skipped"], 0);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["not_started"], 2);
  EXPECT_EQ(summary["exit_code"], 3);
  // The summary carries the run's one stderr line.
  EXPECT_EQ("facetta: " + summary["error"].get<std::string>(), run.errLines().front());
  EXPECT_EQ(lines[2]["error"], summary["error"]);

  const ToolRun single =
      RunTool({"render", "in.0001.png", "single.png", "--progress=json"}, folder.path());
  ASSERT_EQ(single.exitCode, 0) << single.err;
  const std::vector<json> singleLines = JsonLines(single.out);
  ASSERT_EQ(singleLines.size(), 2u);
  // A run on one named image keeps the frame key and sets it to null, and a run without a failure
  // leaves the error key out of its summary.
  EXPECT_TRUE(singleLines[0]["frame"].is_null());
  EXPECT_EQ(singleLines[1]["exit_code"], 0);
  EXPECT_FALSE(singleLines[1].contains("error"));
}

TEST(RenderTask, APartWithNoFramesHasNothingToDo) {
  ScratchFolder folder;
  WriteFrames(folder, 2);
  // Two frames in three parts: the first part is empty, and its task is done.
  const ToolRun run = RunTool({"render", "in.####.png", "out.####.png", "--frames", "1-2",
                               "--chunk", "0/3", "--progress=json"},
                              folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<json> lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["frames"], 0);
  EXPECT_EQ(folder.Entries().size(), 2u);
}

// Each refusal must come before work begins: exit code 2, one line on stderr, nothing on stdout
// and no file beside the two inputs. The second case names plain files with no # pattern and still
// gets the message about --frames.
TEST(RenderTask, FarmOptionsThatCannotWorkAreRefusedWithOneLine) {
  ScratchFolder folder;
  WriteFrames(folder, 2);
  const struct {
    std::vector<std::string> arguments;
    const char* line;  // empty: any one line
  } cases[] = {
      {{"in.####.png", "out.####.png", "--chunk", "0/2"},
       "facetta: --chunk 0/2: needs --frames, so that every task splits one range"},
      {{"in.0001.png", "out.png", "--chunk", "0/2"},
       "facetta: --chunk 0/2: needs --frames, so that every task splits one range"},
      {{"in.####.png", "out.####.png", "--frames", "1-2", "--chunk", "2/2"},
       "facetta: --chunk 2/2: the part must be 0 to 1 (parts are counted from 0)"},
      {{"in.####.png", "out.####.png", "--progress=json", "-v"},
       "facetta: -v: --progress=json writes the line per frame on stdout; use one of the two"},
      {{"in.####.png", "out.####.png", "--progress=xml"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"render"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(testing::PrintToString(arguments));
    const ToolRun run = RunTool(arguments, folder.path());
    EXPECT_EQ(run.exitCode, kUsageError);
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    // An empty line skips the comparison, so for --progress=xml the wording is free while the
    // count of one line still holds.
    if (*c.line) {
      EXPECT_EQ(run.errLines().front(), c.line);
    }
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(folder.Entries().size(), 2u);
  }
}

}  // namespace
}  // namespace facetta::test
