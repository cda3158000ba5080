// Each file read in its own alpha convention, written in its format's: files
// that oiiotool and ImageMagick wrote, straight and associated, come through
// --edge-thickness 0 bit for bit into their own format, into PNG as the
// straight colour they stand for, and the bevel sees that straight colour.
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// The straight 8-bit colour a stored pixel stands for.
Channels StraightChannels(const StoredImage& stored, bool associated) {
  Channels channels{stored.width, stored.height, 4, {}};
  for (int y = 0; y < stored.height; ++y) {
    for (int x = 0; x < stored.width; ++x) {
      const double alpha = stored.at(x, y, 3);
      for (int c = 0; c < 4; ++c) {
        double value = stored.at(x, y, c);
        if (c < 3 && associated && alpha > 0) value /= alpha;
        channels.values.push_back(
            static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)));
      }
    }
  }
  return channels;
}

// The largest difference between two RGBA images where alpha is not 0.
int LargestStep(const Channels& got, const Channels& want) {
  int largest = 0;
  for (std::size_t i = 0; i < want.values.size(); ++i) {
    if (want.values[i - i % 4 + 3] == 0) continue;
    largest = std::max(largest, std::abs(int{got.values[i]} - int{want.values[i]}));
  }
  return largest;
}

TEST(ImageAlpha, EachConventionReadAndWrittenAsItsFormatHoldsIt) {
  const struct {
    const char* label;
    std::vector<std::string> make;  // writes `file` from base.png
    std::string file;
    bool associated;
  } rows[] = {
      {"PNG by ImageMagick", {"convert", "base.png", "im.png"}, "im.png", false},
      {"PNG by oiiotool", {"oiiotool", "base.png", "-o", "oi.png"}, "oi.png", false},
      {"straight TIFF by ImageMagick", {"convert", "base.png", "im.tif"}, "im.tif", false},
      {"associated TIFF by ImageMagick",
       {"convert", "base.png", "-define", "tiff:alpha=associated", "ima.tif"},
       "ima.tif",
       true},
      {"associated TIFF by oiiotool", {"oiiotool", "base.png", "-o", "oi.tif"}, "oi.tif", true},
      {"EXR by oiiotool", {"oiiotool", "base.png", "-o", "oi.exr"}, "oi.exr", true},
      {"TGA by oiiotool", {"oiiotool", "base.png", "-o", "oi.tga"}, "oi.tga", false},
  };
  // Each run of a program costs a third of a second of library loading, so
  // the rows run side by side, each in a folder of its own.
  std::vector<std::future<void>> running;
  for (const auto& row : rows) {
    running.push_back(std::async(std::launch::async, [&row] {
      SCOPED_TRACE(row.label);
      ScratchFolder folder;
      WriteChannels(folder / "base.png", PatternChannels(37, 23, 4));
      const ToolRun made = RunProgram(row.make, folder.path());
      ASSERT_EQ(made.exitCode, 0) << made.err;
      const StoredImage stored = ReadStored(folder / row.file);
      ASSERT_EQ(stored.channels, 4);
      const std::string extension = std::filesystem::path(row.file).extension().string();

      const std::string same = "same" + extension;
      ASSERT_EQ(
          RunTool({"render", row.file, same, "--edge-thickness", "0"}, folder.path()).exitCode, 0);
      const StoredImage copied = ReadStored(folder / same);
      EXPECT_EQ(copied.type, stored.type);
      EXPECT_TRUE(copied.bytes == stored.bytes);

      const Channels straight = StraightChannels(stored, row.associated);
      const int tolerance = row.associated ? 1 : 0;
      ASSERT_EQ(RunTool({"render", row.file, "copy.png", "--edge-thickness", "0"}, folder.path())
                    .exitCode,
                0);
      EXPECT_LE(LargestStep(ReadChannels(folder / "copy.png"), straight), tolerance);

      // The effect on the values as they stand, as the model renders them;
      // what it works on for linear float data has a test of its own.
      ASSERT_EQ(
          RunTool({"render", row.file, "bevel.png", "--working-space", "linear"}, folder.path())
              .exitCode,
          0);
      EXPECT_LE(LargestStep(ReadChannels(folder / "bevel.png"),
                            ChannelsOf(RenderedWithDefaults(ImageOf(straight)))),
                tolerance);
    }));
  }
  for (auto& row : running) row.get();
}

TEST(ImageAlpha, ExrIsWrittenAssociated) {
  ScratchFolder folder;
  const Channels input = PatternChannels(16, 12, 4);
  WriteChannels(folder / "in.png", input);
  ASSERT_EQ(
      RunTool({"render", "in.png", "out.exr", "--edge-thickness", "0"}, folder.path()).exitCode, 0);
  const StoredImage exr = ReadStored(folder / "out.exr");
  ASSERT_EQ(exr.channels, 4);
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) {
      const double alpha = input.at(x, y, 3) / 255.0;
      for (int c = 0; c < 3; ++c) {
        // Half holds 11 bits; a thousandth is far below one 8-bit step.
        EXPECT_NEAR(exr.at(x, y, c), input.at(x, y, c) / 255.0 * alpha, 1e-3) << x << "," << y;
      }
      EXPECT_NEAR(exr.at(x, y, 3), alpha, 1e-3);
    }
  }
}

}  // namespace
}  // namespace facetta::test
