// A file of several images (pages, parts, an animation's or a movie's
// frames) is refused before anything is written, in one line that lists
// what it holds and the way to choose, rather than rendered as its first
// image; and one image
// into a frame pattern is written as one frame of it, never under a name
// with the pattern's placeholder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

namespace fs = std::filesystem;

// Walks the folder to its full depth and keeps paths relative to it, directories included: a file
// f.png in o gives both "o" and "o/f.png". Relative names let two listings be compared as sets,
// whatever the scratch folder is called and whatever order the walk takes.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// Into one file of a format that holds one image (a JPEG here).
TEST(MultiImage, RefusedBeforeAnythingIsWritten) {
  const struct {
    const char* label;
    // Commands run in this order in one folder, since a later one may read what an earlier one
    // wrote: the last of the TIFF's three joins a.tif and b.tif into the input.
    std::vector<std::vector<std::string>> make;
    std::string input;
    // Matched after "facetta: ". It stops at the comma that follows the count or the list of
    // images, so the wording after that is free to change as long as it holds the text below.
    std::string lead;   // how the line starts
    std::string named;  // the way out it names
  } rows[] = {
      {"a TIFF of two pages",
       {{"oiiotool", "--pattern", "checker", "64x48", "4", "-o", "a.tif"},
        {"oiiotool", "--pattern", "constant:color=1,0,0", "32x24", "3", "-o", "b.tif"},
        {"oiiotool", "a.tif", "b.tif", "--siappend", "-o", "mp.tif"}},
       "mp.tif",
       "mp.tif: holds 2 images (0: 64 x 48, 4 channels; 1: 32 x 24, 3 channels), ",
       "--subimage N|NAME|all"},
      {"an EXR of two named parts",
       {{"oiiotool", "--pattern", "checker", "64x48", "4", "--attrib", "oiio:subimagename", "left",
         "-o", "a.exr"},
        {"oiiotool", "--pattern", "constant:color=1,0,0", "64x48", "3", "--attrib",
         "oiio:subimagename", "right", "-o", "b.exr"},
        {"oiiotool", "a.exr", "b.exr", "--siappend", "-o", "mp.exr"}},
       "mp.exr",
       "mp.exr: holds 2 images (0: \"left\" 64 x 48, 4 channels; 1: \"right\" 64 x 48, 3 "
       "channels), ",
       "--subimage N|NAME|all"},
      {"an animated GIF",
       {{"oiiotool", "--pattern", "checker", "64x48", "4", "-o", "a.png"},
        {"oiiotool", "--pattern", "constant:color=0,1,0", "64x48", "4", "-o", "b.png"},
        {"convert", "-delay", "20", "a.png", "b.png", "a.png", "anim.gif"}},
       "anim.gif",
       "anim.gif: holds 3 frames, ",
       "frame pattern"},
      {"an animated PNG",
       {{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5", "-frames:v",
         "3", "-plays", "0", "-f", "apng", "-y", "anim.png"}},
       "anim.png",
       "anim.png: holds 3 frames, ",
       "frame pattern"},
      {"a movie",
       {{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v",
         "5", "-pix_fmt", "yuv420p", "-y", "clip.mp4"}},
       "clip.mp4",
       "clip.mp4: holds 5 frames, ",
       "frame pattern"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A folder for each row, because rows reuse names such as a.png and the listing below must
    // hold this row's files alone.
    ScratchFolder folder;
    for (const auto& make : row.make) ASSERT_EQ(RunProgram(make, folder.path()).exitCode, 0);
    // These bytes are no image, so a run that opened, emptied or replaced the output before
    // refusing would show in the comparison below.
    WriteBytes(folder / "out.jpg", "an earlier render");
    // Taken after the inputs and the earlier output are in place, so that any difference after the
    // run is the tool's doing.
    const std::set<std::string> before = NamesIn(folder.path());

    const ToolRun run = RunTool({"render", row.input, "out.jpg"}, folder.path());
    // 3 is the code for an input that is refused; a bad option value gives 2 in the tests of
    // --quality.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_TRUE(run.err.starts_with("facetta: " + row.lead)) << run.err;
    EXPECT_NE(run.err.find(row.named), std::string::npos) << run.err;
    // Counts line ends, so the message must be one line that is also ended: a second line fails,
    // and so does a missing newline.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(FileBytes(folder / "out.jpg"), "an earlier render");
    // Catches what the check of out.jpg can't: a temporary or partial file left under another
    // name.
    EXPECT_EQ(NamesIn(folder.path()), before);
  }
}

// Each frame's output is what the tool makes of that frame taken out by a
// tool nobody here wrote, numbered as the plan says.
TEST(MultiImage, FramesOfAFileIntoAPatternAreEachRendered) {
  const struct {
    const char* label;
    std::vector<std::string> make;
    std::string input;
    // Takes frame K (from 0) out as "frame.png"; "{k}" stands for K.
    std::vector<std::string> takeOut;
    std::vector<std::string> options;
    // Entry k belongs to the file's frame k, counted from 0. The list may be shorter than the
    // file: "20,10" takes frame 0 to 20 and frame 1 to 10, and the third frame is not written.
    std::vector<std::string> written;  // in the order of the file's frames
    // How far, on average, a sample may be from the reference's: a lossy
    // movie's colour is converted by two decoders (a frame out of place
    // differs by about half the range).
    double meanDifference = 0;
  } rows[] = {
      {"a movie, numbered from 1",
       {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=48x32:rate=10", "-frames:v",
        "3", "-c:v", "png", "-pix_fmt", "rgb24", "-y", "clip.mov"},
       "clip.mov",
       {"ffmpeg", "-v", "error", "-i", "clip.mov", "-vf", "select=eq(n\\,{k})", "-frames:v", "1",
        "-y", "frame.png"},
       {},
       {"o/f.0001.png", "o/f.0002.png", "o/f.0003.png"}},
      {"an animated GIF, numbered from the one --frames gives",
       {"convert", "-size", "40x30", "-delay", "20", "pattern:checkerboard", "xc:red",
        "pattern:gray50", "anim.gif"},
       "anim.gif",
       {"oiiotool", "anim.gif", "--subimage", "{k}", "-o", "frame.png"},
       {"--frames", "101"},
       {"o/f.0101.png", "o/f.0102.png", "o/f.0103.png"}},
      {"an animated PNG",
       {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=40x30:rate=5", "-frames:v", "3",
        "-plays", "0", "-f", "apng", "-y", "anim.png"},
       "anim.png",
       {"ffmpeg", "-v", "error", "-i", "anim.png", "-vf", "select=eq(n\\,{k})", "-frames:v", "1",
        "-y", "frame.png"},
       {},
       {"o/f.0001.png", "o/f.0002.png", "o/f.0003.png"}},
      {"a movie, numbered by a list of --frames, its first frames only",
       {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=48x32:rate=10", "-frames:v",
        "3", "-c:v", "png", "-pix_fmt", "rgb24", "-y", "clip.mov"},
       "clip.mov",
       {"ffmpeg", "-v", "error", "-i", "clip.mov", "-vf", "select=eq(n\\,{k})", "-frames:v", "1",
        "-y", "frame.png"},
       {"--frames", "20,10"},
       {"o/f.0020.png", "o/f.0010.png"}},
      {"an H.264 movie with keyframes apart, to its last frame",
       {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v",
        "12", "-g", "5", "-pix_fmt", "yuv420p", "-y", "clip.mp4"},
       "clip.mp4",
       {"ffmpeg", "-v", "error", "-i", "clip.mp4", "-vf", "select=eq(n\\,{k})", "-frames:v", "1",
        "-y", "frame.png"},
       {},
       {"o/f.0001.png", "o/f.0002.png", "o/f.0003.png", "o/f.0004.png", "o/f.0005.png",
        "o/f.0006.png", "o/f.0007.png", "o/f.0008.png", "o/f.0009.png", "o/f.0010.png",
        "o/f.0011.png", "o/f.0012.png"},
       4.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    fs::create_directory(folder / "o");
    ASSERT_EQ(RunProgram(row.make, folder.path()).exitCode, 0);
    std::vector<std::string> arguments = {"render", row.input, "o/f.####.png"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ToolRun run = RunTool(arguments, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With each listed file read below, an equal count means there is no other file: a third
    // output for "20,10" would fail here.
    EXPECT_EQ(NamesIn(folder / "o").size(), row.written.size());
    for (std::size_t k = 0; k < row.written.size(); ++k) {
      SCOPED_TRACE(row.written[k]);
      // The row is constant and its placeholder is needed again for the next frame, so a copy is
      // filled in.
      std::vector<std::string> takeOut = row.takeOut;
      for (std::string& argument : takeOut) {
        // The 3 below is the length of "{k}". For k = 2 the ffmpeg filter becomes select=eq(n\,2),
        // whose backslash keeps ffmpeg from reading the comma as the end of the filter. Arguments
        // without the placeholder pass unchanged.
        if (const std::size_t at = argument.find("{k}"); at != std::string::npos) {
          argument.replace(at, 3, std::to_string(k));
        }
      }
      ASSERT_EQ(RunProgram(takeOut, folder.path()).exitCode, 0);
      // The reference goes through the same tool with the same default values, so what is left to
      // differ is which frame was read and how it was decoded. Both files are overwritten for each
      // k.
      ASSERT_EQ(RunTool({"render", "frame.png", "reference.png"}, folder.path()).exitCode, 0);
      const Channels written = ReadChannels(folder / row.written[k]);
      const Channels reference = ReadChannels(folder / "reference.png");
      // Stops the test before the loop below, which indexes both arrays by the size of one.
      ASSERT_EQ(written.values.size(), reference.values.size());
      double difference = 0;
      for (std::size_t i = 0; i < written.values.size(); ++i) {
        difference += std::abs(written.values[i] - reference.values[i]);
      }
      // A limit of 0 demands equal samples, since absolute differences can't cancel out. Only the
      // H.264 row allows more, a mean of 4.
      EXPECT_LE(difference / static_cast<double>(written.values.size()), row.meanDifference);
    }
  }
}

// A movie or an animation into one file whose format holds an animation:
// every frame, in order, each as the frame pattern's output of it, shown
// as long as the input's, as ffmpeg reads both files.
TEST(MultiImage, FramesIntoAnAnimatedFileKeepEveryFrameAndItsDelay) {
  // Each -delay holds for the images after it, in hundredths of a second: 0.20, 0.50 and 0.07 s.
  // Two rows share this file: an animated PNG must keep the three delays, while a GIF output is
  // refused.
  const std::vector<std::string> gifOfDelaysThatDiffer = {
      "convert", "-size", "40x30",  "-delay", "20", "pattern:checkerboard",
      "-delay",  "50",    "xc:red", "-delay", "7",  "pattern:gray50",
      "in.gif"};
  const struct {
    const char* label;
    std::vector<std::string> make;
    std::string input;
    std::string output;
    // Where this is not 0 the row expects a refusal, and its meanDifference is not used.
    int exitCode;
    double meanDifference;  // a GIF's writer picks a palette of its own
  } rows[] = {
      {"an animated PNG into one",
       {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=40x30:rate=5", "-frames:v", "3",
        "-plays", "0", "-f", "apng", "-y", "in.png"},
       "in.png",
       "out.png",
       0,
       0},
      {"a GIF of delays that differ into an animated PNG", gifOfDelaysThatDiffer, "in.gif",
       "out.png", 0, 0},
      {"a movie into an animated PNG",
       {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=48x32:rate=10", "-frames:v",
        "4", "-c:v", "png", "-pix_fmt", "rgb24", "-y", "in.mov"},
       "in.mov",
       "out.png",
       0,
       0},
      {"a GIF into a GIF",
       {"convert", "-size", "40x30", "-delay", "20", "pattern:checkerboard", "xc:red",
        "pattern:gray50", "in.gif"},
       "in.gif",
       "out.gif",
       0,
       12},
      {"a GIF of delays that differ into a GIF, whose writer gives all the first's",
       gifOfDelaysThatDiffer, "in.gif", "out.gif", 4, 0},
  };
  // Gives one line for each packet, so the text serves both to compare the delays and to count the
  // frames. The probe's exit code isn't looked at here; a failure that printed nothing is caught
  // by the check on the count below.
  const auto delays = [](const fs::path& folder, const std::string& file) {
    return RunProgram({"ffprobe", "-v", "error", "-show_entries", "packet=duration_time", "-of",
                       "csv=p=0", file},
                      folder)
        .out;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    fs::create_directory(folder / "o");
    ASSERT_EQ(RunProgram(row.make, folder.path()).exitCode, 0);
    // An earlier file under the output's name serves both outcomes: a refused run must leave it as
    // it was, a successful one must replace it.
    WriteBytes(folder / row.output, "an earlier render");
    const ToolRun run = RunTool({"render", row.input, row.output}, folder.path());
    ASSERT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.exitCode != 0) {
      EXPECT_EQ(run.errLines().size(), 1u) << run.err;
      EXPECT_EQ(FileBytes(folder / row.output), "an earlier render");
      // A refused run has no animation to take apart, so the comparisons below are skipped.
      continue;
    }
    EXPECT_EQ(run.err, "");
    const std::string inputDelays = delays(folder.path(), row.input);
    EXPECT_EQ(delays(folder.path(), row.output), inputDelays);
    const auto frames = static_cast<int>(std::count(inputDelays.begin(), inputDelays.end(), '\n'));
    // Two empty probe results would compare equal above, and a loop over no frames would pass
    // without checking anything.
    ASSERT_GT(frames, 1);
    // The same input rendered frame by frame is the reference, which the test before this one
    // compares with frames taken out by other tools.
    ASSERT_EQ(RunTool({"render", row.input, "o/f.####.png"}, folder.path()).exitCode, 0);
    for (int k = 0; k < frames; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-i", row.output, "-vf",
                            "select=eq(n\\," + std::to_string(k) + ")", "-frames:v", "1", "-y",
                            "frame.png"},
                           folder.path())
                    .exitCode,
                0);
      char name[32];
      // ffmpeg's n counts from 0 and the pattern's numbers from 1, in four digits: k = 0 is
      // compared with o/f.0001.png.
      std::snprintf(name, sizeof name, "o/f.%04d.png", k + 1);
      const Channels written = ReadChannels(folder / "frame.png");
      const Channels reference = ReadChannels(folder / name);
      // Equal pixel counts keep the index i within both images. The sample arrays may still differ
      // in length, as the channel counts may.
      ASSERT_EQ(written.width * written.height, reference.width * reference.height);
      // ffmpeg may give a frame with or without alpha; colour is compared.
      double difference = 0;
      // Each image is stepped through by its own channel count: for pixel 10 and c = 2, four
      // channels give index 42 and three give 32. Both images need at least three channels.
      for (int i = 0; i < written.width * written.height; ++i) {
        for (int c = 0; c < 3; ++c) {
          difference +=
              std::abs(written.values[static_cast<std::size_t>(i * written.count + c)] -
                       reference.values[static_cast<std::size_t>(i * reference.count + c)]);
        }
      }
      // Three samples a pixel were summed, so a 40x30 frame is divided by 3600.
      EXPECT_LE(difference / (3.0 * written.width * written.height), row.meanDifference);
    }
  }
}

// The still is rendered once to a plain name, and each row must give the same bytes under one
// numbered name. The number is 1 without --frames and otherwise the first one given, not the
// lowest: "7-9" gives 7 and "12,3" gives 12. '%d' doesn't pad, hence h.12.png.
TEST(MultiImage, OneImageIntoAPatternIsOneFrameOfIt) {
  const struct {
    const char* label;
    std::string output;
    std::vector<std::string> options;
    std::string written;
  } rows[] = {
      {"'#' without --frames", "o/h.####.png", {}, "o/h.0001.png"},
      {"'%04d' without --frames", "o/h.%04d.png", {}, "o/h.0001.png"},
      {"'#' with --frames", "o/h.####.png", {"--frames", "7-9"}, "o/h.0007.png"},
      {"'%d' with a list of frames", "o/h.%d.png", {"--frames", "12,3"}, "o/h.12.png"},
  };
  // Kept apart from the rows' folders and alive through the loop, so that one input and one
  // reference serve them all.
  ScratchFolder source;
  WriteChannels(source / "still.png", PatternChannels(24, 16, 4));
  ASSERT_EQ(RunTool({"render", "still.png", "reference.png"}, source.path()).exitCode, 0);
  const std::string reference = FileBytes(source / "reference.png");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    fs::create_directory(folder / "o");
    fs::copy_file(source / "still.png", folder / "still.png");
    std::vector<std::string> arguments = {"render", "still.png", row.output};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ToolRun run = RunTool(arguments, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Names here are relative to o, so the row's own "o/" is dropped by filename(). The set must
    // match exactly, which rules out both a file named with the placeholder and further frames
    // such as 8 and 9.
    EXPECT_EQ(NamesIn(folder / "o"), std::set<std::string>{fs::path(row.written).filename()});
    EXPECT_EQ(FileBytes(folder / row.written), reference);
  }
}

}  // namespace
}  // namespace facetta::test
