// Image sequences: frames from a range or from disk, the same files with one
// thread or many, a missing frame refused up front, and a failing frame that
// keeps the frames before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// Writes an input for each frame from first to last, both included. The frame number also goes to
// PatternChannels, so that frames can differ and a mix-up between them can show.
void WriteFrames(const ScratchFolder& folder, int first, int last) {
  for (int frame = first; frame <= last; ++frame) {
    WriteChannels(folder / FrameFileName("in", frame), PatternChannels(48, 32, 4, frame));
  }
}

// Frames side by side and one frame alone read and write a file's blocks
// differently (an EXR's on the image library's pool or not): the same bytes.
TEST(Sequence, OneThreadAndManyWriteTheSameFiles) {
  // Each format is rendered three times: all frames on one thread, all frames on eight, and frame
  // 5 by itself with eight. The first set is the reference for the other two.
  const struct {
    const char* label;
    std::string extension;
  } rows[] = {{"PNG", "png"}, {"half-float EXR written by oiiotool", "exr"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    if (row.extension == "png") {
      WriteFrames(folder, 1, 12);
    } else {
      // oiiotool runs its command once for each of the 12 frames and writes # as four digits,
      // which gives the names that in.####.exr looks for. The red channel is scaled by 0.4 + frame
      // / 20, from 0.45 at frame 1 to 1 at frame 12, so the frames differ.
      const ToolRun made =
          RunProgram({"oiiotool", "--frames", "1-12", "--pattern",
                      "fill:topleft=0.1,0.2,0.3,1:topright=0.9,0.5,0.1,1:bottomleft=0,0,0,0:"
                      "bottomright=0.7,0.1,0.9,1",
                      "48x32", "4", "--mulc", "{0.4+FRAME_NUMBER/20},1,1,1", "-d", "half",
                      "--compression", "zip", "-o", "in.#.exr"},
                     folder.path());
      ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // The output folders are made before the tool runs. One for each run lets the files keep the
    // same names and be compared by name.
    for (const char* out : {"one", "many", "alone"}) {
      std::filesystem::create_directory(folder.path() / out);
    }
    const std::string in = "in.####." + row.extension;
    const ToolRun one =
        RunTool({"render", in, "one/out.####." + row.extension, "--threads", "1"}, folder.path());
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // Not a terminal: no progress bar.
    EXPECT_TRUE(one.err.empty()) << one.err;
    EXPECT_TRUE(one.out.empty()) << one.out;
    // This run spells the frame number %04d where the first used ####. Both must find the same
    // inputs and give the same output names, or the comparison below fails.
    const ToolRun many = RunTool(
        {"render", "in.%04d." + row.extension, "many/out.%04d." + row.extension, "--threads", "8"},
        folder.path());
    ASSERT_EQ(many.exitCode, 0) << many.err;
    // With a single frame to render there are no others to share the eight threads with, which is
    // the case of one frame alone described above.
    const ToolRun alone = RunTool(
        {"render", in, "alone/out.####." + row.extension, "--threads", "8", "--frames", "5"},
        folder.path());
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    for (int frame = 1; frame <= 12; ++frame) {
      const std::string name = FrameFileName("out", frame, row.extension);
      SCOPED_TRACE(name);
      const std::string written = FileBytes(folder / ("one/" + name));
      // Guards the comparisons that follow: two empty results would count as equal.
      EXPECT_FALSE(written.empty());
      EXPECT_EQ(written, FileBytes(folder / ("many/" + name)));
      if (frame == 5) {
        EXPECT_EQ(written, FileBytes(folder / ("alone/" + name)));
      }
    }
    // The 12 inputs and the three output folders make 15, so no run left anything else beside the
    // inputs.
    EXPECT_EQ(folder.Entries().size(), 15u);
  }
}

TEST(Sequence, FramesComeFromTheRangeOrFromDisk) {
  ScratchFolder folder;
  WriteFrames(folder, 3, 7);
  // The range takes 4 to 6 out of the frames 3 to 7 on disk. A single thread keeps the lines of -v
  // in frame order, which the pattern below relies on.
  const ToolRun ranged =
      RunTool({"render", "in.####.png", "r.####.tif", "--frames", "4-6", "-v", "--threads", "1"},
              folder.path());
  ASSERT_EQ(ranged.exitCode, 0) << ranged.err;
  // The pattern has to match the whole output, so a fourth line would fail. The times vary from
  // run to run and are matched by their form, with one decimal.
  EXPECT_THAT(ranged.out, testing::MatchesRegex("in.0004.png -> r.0004.tif  [0-9]+\\.[0-9] ms\n"
                                                "in.0005.png -> r.0005.tif  [0-9]+\\.[0-9] ms\n"
                                                "in.0006.png -> r.0006.tif  [0-9]+\\.[0-9] ms\n"));
  // Without --frames the run covers the frames found on disk, 3 to 7. A single # in the output
  // name means no padding, so frame 3 becomes d.3.png although its input is in.0003.png.
  const ToolRun found = RunTool({"render", "in.####.png", "d.#.png"}, folder.path());
  ASSERT_EQ(found.exitCode, 0) << found.err;
  const std::vector<std::string> expected = {
      "d.3.png",     "d.4.png",     "d.5.png",     "d.6.png",     "d.7.png",
      "in.0003.png", "in.0004.png", "in.0005.png", "in.0006.png", "in.0007.png",
      "r.0004.tif",  "r.0005.tif",  "r.0006.tif"};
  EXPECT_EQ(folder.Entries(), expected);
}

// --dry-run prints the plan a run would follow, checked as a run checks it,
// and touches nothing: as text, and as JSON with what --skip-existing leaves.
TEST(Sequence, ADryRunPrintsThePlanAndWritesNothing) {
  ScratchFolder folder;
  WriteFrames(folder, 3, 5);
  // Frame 4 gets its output beforehand, so both plans have one frame that differs from its
  // neighbours: overwritten in the text, skipped in the JSON.
  ASSERT_EQ(RunTool({"render", "in.0004.png", "done.0004.png"}, folder.path()).exitCode, 0);
  const std::vector<std::string> before = folder.Entries();
  const ToolRun text =
      RunTool({"render", "in.####.png", "done.####.png", "--dry-run"}, folder.path());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out,
            "frame 3: in.0003.png -> done.0003.png\n"
            "frame 4: in.0004.png -> done.0004.png (exists, overwritten)\n"
            "frame 5: in.0005.png -> done.0005.png\n");
  const ToolRun json =
      RunTool({"render", "in.####.png", "done.####.png", "--dry-run", "--json", "--skip-existing"},
              folder.path());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json plan = nlohmann::json::parse(json.out);
  // The count is asserted first because indexing a constant JSON array past its end is undefined.
  ASSERT_EQ(plan.at("jobs").size(), 3u);
  // Index 1 is frame 4, as the jobs start at frame 3. The whole object is compared, so a key added
  // to the plan or dropped from it fails here, and the parameters must show the defaults in the
  // options' own units.
  EXPECT_EQ(plan["jobs"][1], nlohmann::json({{"frame", 4},
                                             {"input", "in.0004.png"},
                                             {"output", "done.0004.png"},
                                             {"exists", true},
                                             {"skipped", true},
                                             {"parameters",
                                              {{"edge-thickness", 0.09999},
                                               {"light-angle", -60},
                                               {"light-color", "#FFFFFF"},
                                               {"light-intensity", 0.4}}}}));
  EXPECT_EQ(plan["jobs"][0]["skipped"], false);
  EXPECT_EQ(plan["jobs"][0]["exists"], false);
  // What a run would refuse, a dry run refuses alike.
  const ToolRun refused =
      RunTool({"render", "in.####.png", "out.####.bogus", "--dry-run"}, folder.path());
  EXPECT_EQ(refused.exitCode, 4);
  // Covers all three dry runs at once, the refused one included.
  EXPECT_EQ(folder.Entries(), before);
}

// Frame 4 is the gap: inputs 1 to 3 and 5 to 6 exist. The range 1-6 would have three frames to
// render before reaching it, and still none may be written.
TEST(Sequence, AMissingFrameFailsTheRunBeforeAnyIsWritten) {
  ScratchFolder folder;
  WriteFrames(folder, 1, 3);
  WriteFrames(folder, 5, 6);
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string err;
  } rows[] = {
      // With the frames that are there, so a range typed too long says where it ends.
      {"a frame missing in the range",
       {"render", "in.####.png", "out.####.png", "--frames", "1-6"},
       "facetta: in.0004.png: no such file; of --frames 1-6, frame 4 is missing; found "
       "1-3,5-6\n"},
      {"a range typed too long",
       {"render", "in.####.png", "out.####.png", "--frames", "5-240"},
       "facetta: in.0007.png: no such file; of --frames 5-240, frames 7-240 are missing; "
       "found 1-3,5-6\n"},
      {"no frames at all",
       {"render", "none.####.png", "out.####.png"},
       "facetta: none.####.png: no frames found: looked in the current folder for "
       "none.<frame>.png, the frame number zero-padded to 4 digits (such as none.0001.png)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const ToolRun run = RunTool(row.arguments, folder.path());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, row.err);
    // The five inputs and nothing more, so the missing frame was noticed before the first output
    // was made.
    EXPECT_EQ(folder.Entries().size(), 5u);
  }
}

// The outputs are checked against the inputs of the whole range and by file identity, not by name
// alone. Writing 1 before the number turns frame 1 into s.11.png, which is the input of frame 11.
TEST(Sequence, AnOutputThatIsAnyInputOfTheRunIsRefusedBeforeAnyWrite) {
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string line;
  } rows[] = {
      // Frame 1 would be written over frame 11's input before frame 11 is read.
      {"a frame's output is a later frame's input",
       {"s.%d.png", "s.1%d.png", "--frames", "1-20"},
       "facetta: s.11.png: the output of frame 1 would overwrite s.11.png, the input of frame 11"},
      // The other part is another task's, which reads frame 11 at any time.
      {"a part's output is the input of a frame in another part",
       {"s.%d.png", "s.1%d.png", "--frames", "1-20", "--chunk", "0/2"},
       "facetta: s.11.png: the output of frame 1 would overwrite s.11.png, the input of frame 11"},
      {"a frame's output is a hard link to an earlier frame's input",
       {"s.%d.png", "linked.%d.png", "--frames", "1-3"},
       "facetta: linked.3.png: the output of frame 3 would overwrite s.1.png, the input of "
       "frame 1"},
      {"each frame's output is its input, through a linked folder",
       {"s.%d.png", "back/s.%d.png", "--frames", "1-3"},
       "facetta: back/s.1.png: is the same file as the input s.1.png"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    for (int frame = 1; frame <= 20; ++frame) {
      WriteChannels(folder / ("s." + std::to_string(frame) + ".png"),
                    PatternChannels(8, 8, 4, frame));
    }
    // The link gives the input of frame 1 a second name, so the clash at frame 3 cannot be seen by
    // comparing paths.
    std::filesystem::create_hard_link(folder / "s.1.png", folder / "linked.3.png");
    // The link leads back to the folder itself, so back/s.1.png and s.1.png are one file under two
    // paths.
    std::filesystem::create_directory_symlink(".", folder.path() / "back");
    const std::vector<std::string> before = folder.Entries();
    const std::string frame11 = FileBytes(folder / "s.11.png");

    std::vector<std::string> arguments = {"render"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const ToolRun run = RunTool(arguments, folder.path());
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.err, row.line + "\n");
    EXPECT_EQ(folder.Entries(), before);
    // The list of entries would not change if s.11.png had been overwritten, so its bytes are
    // compared as well.
    EXPECT_EQ(FileBytes(folder / "s.11.png"), frame11);
  }
}

TEST(Sequence, AFailingFrameKeepsTheFramesBeforeIt) {
  ScratchFolder folder;
  WriteFrames(folder, 1, 5);
  // Replaces frame 3 with text. The file exists, so the check for missing frames passes and the
  // failure comes when the frame is read.
  WriteBytes(folder / "in.0003.png", "not an image");
  // One thread makes the result predictable: frames 1 and 2 are finished before 3 is read, and 4
  // and 5 have not been started. With more threads, later outputs could exist too.
  const ToolRun run =
      RunTool({"render", "in.####.png", "out.####.png", "--threads", "1"}, folder.path());
  EXPECT_EQ(run.exitCode, 3);
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  EXPECT_EQ(run.err.rfind("facetta: in.0003.png: ", 0), 0u) << run.err;
  // Outputs 1 and 2 stay, and there is no out.0003.png, not even a partial one.
  const std::vector<std::string> expected = {"in.0001.png", "in.0002.png", "in.0003.png",
                                             "in.0004.png", "in.0005.png", "out.0001.png",
                                             "out.0002.png"};
  EXPECT_EQ(folder.Entries(), expected);
}

}  // namespace
}  // namespace facetta::test
