/*
 * Checks the conversions between 16.16 fixed-point values and decimal text. FixedText and
 * NearestFixed are tested as a pair, since a value written by one and parsed with strtod has to
 * come back the same through the other. DecimalText is checked for its rounding and for the zeros
 * it cuts.
 */
#include "refhost/fixed_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace facetta::refhost {
namespace {

TEST(FixedText, ShortestDecimalOfTheExactValue) {
  EXPECT_EQ(FixedText(0x1999), "0.09999");  // 0.0999908..., where 0.1 would be 0x199A
  EXPECT_EQ(FixedText(0x6666), "0.4");
  EXPECT_EQ(FixedText(0x8000), "0.5");
  EXPECT_EQ(FixedText(-60 * 65536), "-60");
  EXPECT_EQ(FixedText(0), "0");
  // 1/65536 is 0.0000152..., which is 0.00002 at five places.
  EXPECT_EQ(FixedText(1), "0.00002");
  EXPECT_EQ(FixedText(-1), "-0.00002");
}

// What is shown and typed back is the value itself, everywhere on the range.
TEST(FixedText, TypedBackIsTheSameFixed) {
  const Fixed samples[] = {std::numeric_limits<Fixed>::min(),
                           std::numeric_limits<Fixed>::max(),
                           -1,
                           1,
                           0x7FFF,
                           0x199A,
                           180 * 65536,
                           -32767 * 65536};
  for (const Fixed value : samples) {
    EXPECT_EQ(NearestFixed(std::strtod(FixedText(value).c_str(), nullptr)), value) << value;
  }
  // This covers -3 to 3 in about 56,000 steps. ASSERT stops at the first mismatch instead of
  // reporting thousands.
  for (Fixed value = -0x30000; value <= 0x30000; value += 7) {
    ASSERT_EQ(NearestFixed(std::strtod(FixedText(value).c_str(), nullptr)), value) << value;
  }
}

TEST(DecimalText, TrailingZerosAndPointCutNeverMinusZero) {
  EXPECT_EQ(DecimalText(0.5, 6), "0.5");
  EXPECT_EQ(DecimalText(-180.0, 6), "-180");
  EXPECT_EQ(DecimalText(128 / 255.0, 3), "0.502");
  EXPECT_EQ(DecimalText(1.0, 3), "1");
  // Rounded to three places this is -0.000, and cutting the zeros alone would leave "-0".
  EXPECT_EQ(DecimalText(-0.0001, 3), "0");
  EXPECT_EQ(DecimalText(2.5, 0), "2");  // to even, as printf rounds
}

TEST(NearestFixed, HalvesAwayFromZeroAndNothingOutside) {
  EXPECT_EQ(NearestFixed(0.2), 0x3333);  // 13107.2
  EXPECT_EQ(NearestFixed(1.5 / 65536), 2);
  EXPECT_EQ(NearestFixed(-1.5 / 65536), -2);
  // Scaled by 65536 this is 2147483646.69, which still rounds to the largest Fixed.
  EXPECT_EQ(NearestFixed(32767.99998), std::numeric_limits<Fixed>::max());
  EXPECT_EQ(NearestFixed(-32768.0), std::numeric_limits<Fixed>::min());
  EXPECT_EQ(NearestFixed(32768.0), std::nullopt);
  // Scaled, this is about -2147483648.66. It rounds to one below the smallest Fixed, so there is
  // no result.
  EXPECT_EQ(NearestFixed(-32768.00001), std::nullopt);
}

}  // namespace
}  // namespace facetta::refhost
