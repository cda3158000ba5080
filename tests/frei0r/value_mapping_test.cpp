/*
 * Checks that a fixed-point value or an 8-bit colour channel turned into frei0r's terms and back
 * is the value it started as. One test maps chosen values, range ends and single steps among them,
 * through UnitFromFixed and FixedFromUnit, then pins results in each direction; the other does so
 * for 256 channel levels.
 */
#include "frei0r/value_mapping.h"

#include <gtest/gtest.h>

namespace facetta::frei0r {
namespace {

// A default read through frei0r and set back must reach the plug-in unchanged.
TEST(Frei0rValueMapping, FixedValuesComeBackExactly) {
  constexpr FixedRange kThickness{0, 0x8000};
  constexpr FixedRange kIntensity{0, 0x10000};
  const struct {
    Fixed value;
    FixedRange range;
  } cases[] = {
      {0x1999, kThickness}, {0x6666, kIntensity},        {-60 * 65536, kAngleRange},
      {0, kThickness},      {0x8000, kThickness},        {0x7FFF, kThickness},
      {1, kIntensity},      {-180 * 65536, kAngleRange}, {180 * 65536, kAngleRange},
      {1, kAngleRange},     {-1, kAngleRange},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedFromUnit(UnitFromFixed(c.value, c.range), c.range), c.value)
        << "value " << c.value << " on " << c.range.low << ".." << c.range.high;
  }
  // The angle range spans -180 to 180 degrees, so -60 lies 120 of 360 degrees above its low end.
  EXPECT_DOUBLE_EQ(UnitFromFixed(-60 * 65536, kAngleRange), 1.0 / 3.0);
  EXPECT_EQ(UnitFromFixed(0x8000, kThickness), 1.0);
  EXPECT_EQ(FixedFromUnit(0.25, kThickness), 0x2000);
  EXPECT_EQ(FixedFromUnit(0.2, kThickness), 0x199A);  // 6553.6 rounds up
  EXPECT_EQ(FixedFromUnit(0.75, kAngleRange), 90 * 65536);
}

TEST(Frei0rValueMapping, ColourChannelsComeBackExactly) {
  for (int channel = 0; channel < 256; ++channel) {
    const auto byte = static_cast<uint8_t>(channel);
    // Green runs against red and blue and never equals them, so swapping it with either shows.
    const Pixel8 color{17, byte, static_cast<uint8_t>(255 - byte), byte};
    const Pixel8 back = ColorFromFrei0r(Frei0rFromColor(color), 17);
    EXPECT_EQ(back.red, color.red);
    EXPECT_EQ(back.green, color.green);
    EXPECT_EQ(back.blue, color.blue);
    EXPECT_EQ(back.alpha, 17);
  }
}

}  // namespace
}  // namespace facetta::frei0r
