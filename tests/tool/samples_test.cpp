// The bundled samples rendered with the plug-in's defaults get the look: the
// default light (-60 degrees) brightens the top and left bands and darkens
// the bottom and right ones, leaves the middle and every alpha as they were,
// and a frame with nothing opaque comes out cleared.
#include <gtest/gtest.h>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// The summed colour of the pixels of a band, input and output.
struct BandSums {
  long input = 0;
  long output = 0;
};

BandSums SumBand(const Channels& input, const Channels& output, int left, int top, int right,
                 int bottom) {
  BandSums sums;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      for (int c = 0; c < 3; ++c) {
        sums.input += input.at(x, y, c);
        sums.output += output.at(x, y, c);
      }
    }
  }
  return sums;
}

TEST(Samples, TheBundledFramesGetTheLook) {
  ScratchFolder folder;
  for (const char* name : {"opaque.png", "logo.png", "soft-edges.png", "transparent.png"}) {
    SCOPED_TRACE(name);
    const std::string sample = std::string(FACETTA_SAMPLES_DIR) + "/" + name;
    const ToolRun run = RunTool({"render", sample, folder / name});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Channels input = ReadChannels(sample);
    const Channels output = ReadChannels(folder / name);
    ASSERT_EQ(output.values.size(), input.values.size());
    if (std::string(name) == "transparent.png") {
      EXPECT_EQ(output.values, std::vector<uint8_t>(output.values.size(), 0));
      continue;
    }
    for (int y = 0; y < input.height; ++y) {
      for (int x = 0; x < input.width; ++x) ASSERT_EQ(output.at(x, y, 3), input.at(x, y, 3));
    }
  }
  // The opaque frame's box is the whole frame; its band is 19 pixels wide.
  const Channels input = ReadChannels(std::string(FACETTA_SAMPLES_DIR) + "/opaque.png");
  const Channels output = ReadChannels(folder / "opaque.png");
  const int w = input.width;
  const int h = input.height;
  const BandSums top = SumBand(input, output, 40, 0, w - 40, 10);
  const BandSums left = SumBand(input, output, 0, 40, 10, h - 40);
  const BandSums bottom = SumBand(input, output, 40, h - 10, w - 40, h);
  const BandSums right = SumBand(input, output, w - 10, 40, w, h - 40);
  const BandSums middle = SumBand(input, output, 40, 40, w - 40, h - 40);
  EXPECT_GT(top.output, top.input);
  EXPECT_GT(left.output, left.input);
  EXPECT_LT(bottom.output, bottom.input);
  EXPECT_LT(right.output, right.input);
  EXPECT_EQ(middle.output, middle.input);
}

// The before/after sheet labels each column above it and each row left of
// it: light text on the dark background there, and nowhere else.
TEST(Samples, TheSheetLabelsItsRowsAndColumns) {
  ScratchFolder folder;
  WriteChannels(folder / "a.png", PatternChannels(120, 60, 4, 1));
  WriteChannels(folder / "b.png", PatternChannels(120, 60, 4, 2));
  const ToolRun run = RunProgram({FACETTA_CONTACT_SHEET, "sheet.png", "--column", "original",
                                  "--column", "rendered", "--row", "logo", "a.png", "b.png"},
                                 folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The main job's output is its summary alone: no library's complaints.
  EXPECT_EQ(run.err, "");
  const Channels sheet = ReadChannels(folder / "sheet.png");
  // Light pixels in a box of the sheet: where text was drawn.
  const auto lit = [&](int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) count += sheet.at(x, y, 0) > 150 ? 1 : 0;
    }
    return count;
  };
  // Two cells of 120 after the row labels, under a header of two text lines.
  const int cellsLeft = sheet.width - 2 * (120 + 8);
  const int header = sheet.height - 8 - (60 + 8);
  ASSERT_GT(cellsLeft, 8);
  ASSERT_GT(header, 8);
  EXPECT_GT(lit(cellsLeft, 0, cellsLeft + 120, header), 20) << "no label over the first column";
  EXPECT_GT(lit(cellsLeft + 128, 0, sheet.width, header), 20) << "no label over the second";
  EXPECT_GT(lit(0, header, cellsLeft, sheet.height), 20) << "no label beside the row";
  EXPECT_EQ(lit(0, 0, cellsLeft, header), 0) << "text in the corner";
}

}  // namespace
}  // namespace facetta::test
