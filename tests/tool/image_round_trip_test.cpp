// Pixels through files and the plug-in: channel order, straight alpha kept
// bit-exact (also under alpha 0 and low alpha) in each format that holds it
// straight, inputs without alpha written without it, alpha that a reader
// only names, and frames read in several strips of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

TEST(ImageRoundTrip, ChannelOrderAndStraightAlphaSurviveEachFormat) {
  const Channels input = PatternChannels(37, 23, 4);
  const Channels rendered = ChannelsOf(RenderedWithDefaults(ImageOf(input)));
  for (const char* extension : {".png", ".tif", ".tga"}) {
    SCOPED_TRACE(extension);
    ScratchFolder folder;
    const std::string in = folder / (std::string("in") + extension);
    WriteChannels(in, input);
    // Thickness 0 hands the input back through the host's copy: every byte,
    // colour under alpha 0 included, must return as it went in.
    const std::string copied = folder / (std::string("copied") + extension);
    ASSERT_EQ(RunTool({"render", in, copied, "--edge-thickness", "0"}).exitCode, 0);
    EXPECT_EQ(ReadChannels(copied).values, input.values);
    // The bevel shows whether the plug-in got alpha as alpha and red as red.
    const std::string bevelled = folder / (std::string("bevelled") + extension);
    ASSERT_EQ(RunTool({"render", in, bevelled}).exitCode, 0);
    EXPECT_EQ(ReadChannels(bevelled).values, rendered.values);
  }
}

TEST(ImageRoundTrip, InputsWithoutAlphaStayWithoutIt) {
  struct Case {
    int inputChannels;
    std::string output;
    int outputChannels;
  };
  const Case cases[] = {
      {3, "out.png", 3}, {3, "out.tif", 3}, {3, "out.exr", 3}, {1, "out.png", 3}, {4, "out.jpg", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputChannels) + " channels into " + c.output);
    ScratchFolder folder;
    const Channels input = PatternChannels(16, 12, c.inputChannels);
    WriteChannels(folder / "in.png", input);
    ASSERT_EQ(
        RunTool({"render", "in.png", c.output, "--edge-thickness", "0"}, folder.path()).exitCode,
        0);
    const Channels output = ReadChannels(folder / c.output);
    ASSERT_EQ(output.count, c.outputChannels);
    if (c.output.ends_with(".jpg")) continue;  // lossy: its channel count is the point
    for (int y = 0; y < input.height; ++y) {
      for (int x = 0; x < input.width; ++x) {
        for (int channel = 0; channel < 3; ++channel) {
          const int from = c.inputChannels == 1 ? 0 : channel;  // grey goes to all three
          ASSERT_EQ(output.at(x, y, channel), input.at(x, y, from)) << x << "," << y;
        }
      }
    }
  }
}

TEST(ImageRoundTrip, AChannelNamedAlphaIsAlpha) {
  // The image library's GIF reader names the transparency channel A without
  // marking it as alpha.
  ScratchFolder folder;
  WriteChannels(folder / "base.png", PatternChannels(24, 18, 4));
  ASSERT_EQ(RunProgram({"convert", "base.png", "in.gif"}, folder.path()).exitCode, 0);
  const StoredImage input = ReadStored(folder / "in.gif");
  ASSERT_EQ(input.channels, 4);
  const ToolRun run =
      RunTool({"render", "in.gif", "out.png", "--edge-thickness", "0"}, folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const StoredImage output = ReadStored(folder / "out.png");
  EXPECT_EQ(output.channels, 4);
  EXPECT_EQ(output.values, input.values);
}

// Frames of several strips of rows, from another writer: every row comes back
// where it was, in 8 bits (each strip into the frame as it is read) and in 16
// (the file's values kept whole). Noise makes every row unlike the others,
// and alpha runs down the frame.
TEST(ImageRoundTrip, FramesOfSeveralStripsKeepEveryRow) {
  const struct {
    const char* label;
    std::vector<std::string> layout;
    const char* input;
  } rows[] = {
      {"8-bit RGBA PNG", {}, "PNG32:in.png"},
      {"8-bit RGB TIFF", {"-alpha", "off", "-type", "TrueColor"}, "in.tif"},
      {"16-bit RGBA PNG", {"-depth", "16"}, "PNG64:in.png"},
  };
  // Side by side: writing the noise takes the writer a while.
  std::vector<std::future<void>> running;
  for (const auto& row : rows) {
    running.push_back(std::async(std::launch::async, [&row] {
      SCOPED_TRACE(row.label);
      ScratchFolder folder;
      std::vector<std::string> make = {"convert",   "-size",       "3000x1000", "-seed",  "11",
                                       "xc:orange", "+noise",      "Random",    "(",      "-size",
                                       "3000x1000", "gradient:",   ")",         "-alpha", "off",
                                       "-compose",  "CopyOpacity", "-composite"};
      make.insert(make.end(), row.layout.begin(), row.layout.end());
      make.push_back(row.input);
      ASSERT_EQ(RunProgram(make, folder.path()).exitCode, 0);
      const std::string input = std::string(row.input).substr(std::string(row.input).find(':') + 1);
      const ToolRun run =
          RunTool({"render", input, "copy.tif", "--edge-thickness", "0"}, folder.path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const StoredImage original = ReadStored(folder / input);
      const StoredImage copy = ReadStored(folder / "copy.tif");
      ASSERT_EQ(copy.type, original.type);
      ASSERT_EQ(copy.channels, original.channels);
      ASSERT_EQ(copy.width, 3000);
      ASSERT_EQ(copy.height, 1000);
      const auto differ =
          std::mismatch(copy.bytes.begin(), copy.bytes.end(), original.bytes.begin());
      EXPECT_EQ(differ.first, copy.bytes.end())
          << "first difference in row "
          << (differ.first - copy.bytes.begin()) /
                 (static_cast<std::ptrdiff_t>(copy.bytes.size()) / copy.height);
    }));
  }
  for (auto& row : running) row.get();
}

}  // namespace
}  // namespace facetta::test
