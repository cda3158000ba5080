// The limits a system sets on a process (ulimit -f, ulimit -n) met by the
// tool as a shell or a farm's task leaves them: a limit the run meets is a
// resource it could not have, exit 5 or 6 with one line naming the limit,
// never an input fault, a crash or a signal; the old output stays and no
// temporary file is left. A run the limit leaves room for renders.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/sanitizer_build.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

namespace fs = std::filesystem;

constexpr char kOldOutput[] = "the output of an earlier run";

// The files a row starts from, made by the programs that make them in use.
struct Inputs {
  std::vector<std::string> command;
  std::string input;
  std::string output;
  int width = 96;
  int frames = 1;
};

// 16-bit noise does not compress: about 5.7 MB as a PNG or a TIFF, nearly
// twice a 3000 KiB limit.
const Inputs kLargePng{{"convert", "-seed", "3", "-size", "1000x1000", "xc:", "+noise", "Random",
                        "-depth", "16", "in.png"},
                       "in.png",
                       "out.png",
                       1000};
const Inputs kLargeTiff{kLargePng.command, "in.png", "out.tif", 1000};
const Inputs kSmallPng{{"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64",
                        "-frames:v", "1", "in.png"},
                       "in.png",
                       "out.png"};
// A palette, which the image library reads: its module and the files it opens.
const Inputs kPalettePng{
    {"convert", "-size", "96x64", "gradient:red-blue", "-define", "png:color-type=3", "in.png"},
    "in.png",
    "out.png"};
const Inputs kSmallTiff{
    {"convert", "-size", "96x64", "plasma:fractal", "in.tif"}, "in.tif", "out.tif"};
// Frames with grain take long enough to write that a thread per core has
// most of them in flight at once.
const Inputs kSixtyFrames{
    {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=960x540", "-vf",
     "noise=alls=100:allf=t", "-frames:v", "60", "-start_number", "1", "in.%04d.png"},
    "in.%04d.png",
    "out.%04d.png",
    960,
    60};

std::string FrameName(const std::string& pattern, int frame) {
  char name[64];
  std::snprintf(name, sizeof name, pattern.c_str(), frame);
  return name;
}

TEST(ToolLimits, AResourceNeverAnInputFault) {
  const std::string fileSizeLine =
      "cannot write: File too large (the file size is limited to 3000 KiB by ulimit -f)";
  const auto openFilesLine = [](int limit) {
    return "(open files are limited to " + std::to_string(limit) + " by ulimit -n)";
  };
  const struct {
    const char* label;
    const Inputs& inputs;
    long fileSizeKiB;
    int openFiles;
    std::set<int> exitCodes;
    // What the one line ends with when the run fails.
    std::string line;
    // Runs of the same row: the failures these guard against came in some
    // runs only, with the timing of the run's threads.
    int runs;
  } rows[] = {
      {"ulimit -f 3000, PNG", kLargePng, 3000, 0, {6}, fileSizeLine, 1},
      {"ulimit -f 3000, TIFF", kLargeTiff, 3000, 0, {6}, fileSizeLine, 1},
      {"ulimit -n 6, PNG", kSmallPng, 0, 6, {5, 6}, openFilesLine(6), 4},
      {"ulimit -n 8, PNG", kSmallPng, 0, 8, {0, 5, 6}, openFilesLine(8), 4},
      {"ulimit -n 10, PNG", kSmallPng, 0, 10, {0, 5, 6}, openFilesLine(10), 4},
      {"ulimit -n 16, PNG", kSmallPng, 0, 16, {0}, "", 4},
      {"ulimit -n 6, palette PNG", kPalettePng, 0, 6, {5, 6}, openFilesLine(6), 4},
      {"ulimit -n 8, palette PNG", kPalettePng, 0, 8, {0, 5, 6}, openFilesLine(8), 4},
      {"ulimit -n 10, palette PNG", kPalettePng, 0, 10, {0, 5, 6}, openFilesLine(10), 4},
      {"ulimit -n 16, palette PNG", kPalettePng, 0, 16, {0}, "", 4},
      {"ulimit -n 6, TIFF", kSmallTiff, 0, 6, {5, 6}, openFilesLine(6), 4},
      {"ulimit -n 8, TIFF", kSmallTiff, 0, 8, {0, 5, 6}, openFilesLine(8), 4},
      {"ulimit -n 10, TIFF", kSmallTiff, 0, 10, {0, 5, 6}, openFilesLine(10), 4},
      {"ulimit -n 16, TIFF", kSmallTiff, 0, 16, {0}, "", 4},
      {"ulimit -n 48, 60 frames", kSixtyFrames, 0, 48, {0}, "", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The undefined-behaviour sanitizer checks an object's type by writing
    // it to a pipe of its own, which a run out of descriptors cannot open:
    // it then reports every virtual call as made on no object.
    if (row.openFiles != 0 && kAddressSanitizer) continue;
    ScratchFolder folder;
    ASSERT_EQ(RunProgram(row.inputs.command, folder.path()).exitCode, 0);
    std::vector<std::string> outputs;
    for (int frame = 1; frame <= row.inputs.frames; ++frame) {
      outputs.push_back(row.inputs.frames == 1 ? row.inputs.output
                                               : FrameName(row.inputs.output, frame));
    }
    std::vector<std::string> arguments = {"render", row.inputs.input, row.inputs.output};
    if (row.inputs.frames > 1) {
      arguments.insert(arguments.end(), {"--frames", "1-" + std::to_string(row.inputs.frames)});
    }
    ToolRunOptions options;
    options.fileSizeKiB = row.fileSizeKiB;
    options.openFiles = row.openFiles;
    for (int attempt = 0; attempt < row.runs; ++attempt) {
      SCOPED_TRACE("run " + std::to_string(attempt + 1));
      for (const std::string& output : outputs) WriteBytes(folder / output, kOldOutput);
      const ToolRun run = RunTool(arguments, folder.path(), options);
      EXPECT_FALSE(run.endedBySignal) << run.exitCode;
      EXPECT_TRUE(row.exitCodes.contains(run.exitCode)) << run.exitCode << ": " << run.err;
      if (run.exitCode != 0) {
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        const std::string line = run.errLines().front();
        EXPECT_TRUE(line.ends_with(row.line)) << line;
        EXPECT_EQ(line.find("not a readable image"), std::string::npos) << line;
        if (outputs.size() == 1) {
          EXPECT_TRUE(FileBytes(folder / outputs.front()) == kOldOutput);
        }
      } else {
        for (const std::string& output : outputs) {
          EXPECT_EQ(ReadStored(folder / output).width, row.inputs.width) << output;
        }
      }
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".facetta-"), std::string::npos)
            << "left behind: " << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace facetta::test
