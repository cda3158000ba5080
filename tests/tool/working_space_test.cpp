// Linear float data gets the look of its sRGB picture: the 8-bit effect
// works on the values encoded with the sRGB transfer function and the
// pixels it changes are decoded again, so a linear EXR renders as the 8-bit
// PNG of the same picture does; values above 1 in pixels it leaves stay
// exact, and those it clips are counted in one warning line.
#include "imageio/working_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/tool_run.h"

namespace facetta::test {
namespace {

// The 8-bit steps are found without a power per sample; they must be the
// steps the transfer function rounds to, for every half-float value (what
// an EXR holds), values between them, and the decoded steps alike.
TEST(WorkingSpace, StepsAreWhatTheTransferFunctionRoundsTo) {
  const auto reference = [](double linear) {
    const double encoded = imageio::EncodeSrgb(linear);
    return encoded > 0.0 ? static_cast<int>(std::lround(encoded * 255.0)) : 0;
  };
  int mismatches = 0;
  for (uint32_t half = 0; half < 0x7C00; ++half) {
    // A positive half's value: its exponent and ten bits of fraction.
    const int exponent = static_cast<int>(half >> 10);
    const double fraction = static_cast<double>(half & 0x3FF) / 1024.0;
    const double value =
        exponent == 0 ? std::ldexp(fraction, -14) : std::ldexp(1.0 + fraction, exponent - 15);
    for (const double linear : {value, std::nextafter(value, 0.0), std::nextafter(value, 2.0)}) {
      if (imageio::EncodeSrgbStep(linear) != reference(linear)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  for (int step = 0; step < 256; ++step) {
    EXPECT_EQ(imageio::DecodeSrgbStep(static_cast<uint8_t>(step)),
              imageio::DecodeSrgb(step / 255.0));
  }
}

TEST(WorkingSpace, ALinearFileLooksAsItsSrgbPictureDoes) {
  ScratchFolder folder;
  // Deep shadows to bright colour, opaque; its sRGB picture by oiiotool.
  ASSERT_EQ(RunProgram({"oiiotool", "--pattern",
                        "fill:topleft=0.002,0.01,0.05:topright=0.9,0.5,0.2:bottomleft=0.3,0.6,"
                        "0.02:bottomright=0.05,0.001,0.7",
                        "64x48", "3", "--ch", "R,G,B,A=1.0", "-d", "float", "-o", "in.exr"},
                       folder.path())
                .exitCode,
            0);
  ASSERT_EQ(RunProgram({"oiiotool", "in.exr", "--colorconvert", "linear", "sRGB", "-d", "uint8",
                        "-o", "in.png"},
                       folder.path())
                .exitCode,
            0);
  ASSERT_EQ(RunTool({"render", "in.png", "out.png"}, folder.path()).exitCode, 0);
  const StoredImage picture = ReadStored(folder / "out.png");
  const struct {
    std::vector<std::string> options;
    bool alike;
  } rows[] = {
      {{}, true}, {{"--working-space", "srgb"}, true}, {{"--working-space", "linear"}, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.options.empty() ? "default" : row.options.back());
    std::vector<std::string> arguments = {"render", "in.exr", "out.exr"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    const ToolRun run = RunTool(arguments, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const StoredImage rendered = ReadStored(folder / "out.exr");
    double largest = 0;
    for (int y = 0; y < rendered.height; ++y) {
      for (int x = 0; x < rendered.width; ++x) {
        for (int c = 0; c < 3; ++c) {
          const double encoded = imageio::EncodeSrgb(rendered.at(x, y, c));
          largest = std::max(largest, std::abs(encoded - picture.at(x, y, c)));
        }
      }
    }
    // Within a step of 8 bits, as two roundings may part.
    if (row.alike) {
      EXPECT_LE(largest, 1.5 / 255) << largest;
    } else {
      EXPECT_GT(largest, 0.05) << largest;
    }
  }
  const ToolRun refused =
      RunTool({"render", "in.exr", "bad.exr", "--working-space", "log"}, folder.path());
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--working-space log"), std::string::npos) << refused.err;
}

TEST(WorkingSpace, ValuesAboveOneStayWhereTheEffectLeavesThemAndClippingIsSaid) {
  ScratchFolder folder;
  // Bright light, 4.0 / 2.0 / 0.5, in an opaque box within a clear border.
  ASSERT_EQ(RunProgram({"oiiotool", "--pattern", "constant:color=0,0,0,0", "64x48", "4",
                        "--pattern", "constant:color=4,2,0.5,1", "40x30", "4", "--origin", "+12+9",
                        "--over", "-d", "half", "-o", "in.exr"},
                       folder.path())
                .exitCode,
            0);
  const ToolRun run = RunTool({"render", "in.exr", "out.exr"}, folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const StoredImage rendered = ReadStored(folder / "out.exr");
  // The box's centre is past the band: the file's own values.
  EXPECT_EQ(rendered.at(32, 24, 0), 4.0);
  EXPECT_EQ(rendered.at(32, 24, 1), 2.0);
  EXPECT_EQ(rendered.at(32, 24, 2), 0.5);
  ASSERT_EQ(run.errLines().size(), 1u) << run.err;
  EXPECT_EQ(run.err.rfind("facetta: warning: in.exr: the effect clipped to 1.0 the ", 0), 0u)
      << run.err;
  // -q keeps the warning back, not the output.
  const ToolRun quiet = RunTool({"render", "in.exr", "quiet.exr", "-q"}, folder.path());
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(FileBytes(folder / "quiet.exr"), FileBytes(folder / "out.exr"));
}

}  // namespace
}  // namespace facetta::test
