// Pixels of real renders against values worked out by hand: face choice and
// its ties, the band and its partial pixel, the lit value and its clamp.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/frame.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

constexpr Pixel8 kOpaqueGrey{255, 128, 128, 128};
constexpr Pixel8 kOpaqueBlack{255, 0, 0, 0};
constexpr Pixel8 kBlackLight{255, 0, 0, 0};

constexpr Pixel8 Grey(uint8_t alpha, uint8_t value) { return {alpha, value, value, value}; }

// Lights by angle and intensity, and what they give each face:
// left +1.0 and right -1.0 ...
refhost::ParamValues LeftLit(Fixed thickness, Pixel8 color = kOpaqueWhite) {
  return {thickness, Degrees(270), color, 0x10000};
}
// ... right +1.0 and left -1.0 ...
refhost::ParamValues RightLit(Fixed thickness, Pixel8 color = kOpaqueWhite) {
  return {thickness, Degrees(90), color, 0x10000};
}
// ... nothing anywhere ...
refhost::ParamValues Unlit(Fixed thickness, Pixel8 color = kOpaqueWhite) {
  return {thickness, 0, color, 0};
}
// ... and top 14189, left 8192, bottom -14189, right -8192, which turn grey
// 128 under white into 182, 159, 72 and 95.
refhost::ParamValues FourFaces(Fixed thickness) {
  return {thickness, Degrees(-30), kOpaqueWhite, 0x4000};
}

// A pixel the host asks for, and what it must read.
struct Probe {
  int32_t x, y;
  Pixel8 expected;
};

struct ShadeCase {
  const char* label;
  Box box;  // painted with `fill`; everything around it is transparent black
  refhost::ParamValues values;
  Pixel8 fill;
  std::vector<Probe> probes;
};

// Bevel width = min(box width, box height) x thickness: the thickness of each
// case is chosen to give the width named in its label.
const ShadeCase kCases[] = {
    // Box 40 x 32, row 16: the left distance is x.
    {"width 2.25: distances 0 to 2 lit, 3 blends a quarter, 4 copied",
     {0, 0, 40, 32},
     LeftLit(0x1200),
     kOpaqueBlack,
     {{0, 16, Grey(255, 255)},
      {2, 16, Grey(255, 255)},
      {3, 16, Grey(255, 63)},
      {4, 16, kOpaqueBlack}}},
    {"width 2.0: distance 2 lit, 3 copied",
     {0, 0, 40, 32},
     LeftLit(0x1000),
     kOpaqueBlack,
     {{2, 16, Grey(255, 255)}, {3, 16, kOpaqueBlack}}},
    {"width 1.0: left band columns 0 and 1, right band 38 to 40",
     {0, 0, 40, 32},
     LeftLit(0x800),
     kOpaqueGrey,
     {{1, 16, Grey(255, 255)},
      {2, 16, kOpaqueGrey},
      {37, 16, kOpaqueGrey},
      {38, 16, Grey(255, 0)},
      {40, 16, Grey(255, 0)}}},
    // Width 3/65536 is the smallest a render reaches with a pixel at distance
    // 1: (1, 1) ties all four ways, goes right and blends 65533:3.
    {"width 3/65536, lit 0",
     {0, 0, 3, 3},
     RightLit(1, kBlackLight),
     Grey(255, 100),
     {{1, 1, Grey(255, 99)}, {0, 1, Grey(255, 0)}}},
    {"width 3/65536, lit 255", {0, 0, 3, 3}, RightLit(1), Grey(255, 100), {{1, 1, Grey(255, 100)}}},
    // Box 40 x 20, width 1.9998; (0, 10) is on the left face at distance 0.
    {"no light: 255, 128, 1 under white",
     {0, 0, 40, 20},
     Unlit(0x1999),
     {255, 255, 128, 1},
     {{0, 10, {255, 254, 127, 0}}}},
    {"light +1.0 saturates",
     {0, 0, 40, 20},
     LeftLit(0x1999),
     {255, 200, 0, 100},
     {{0, 10, Grey(255, 255)}}},
    {"light -1.0 darkens to 0",
     {0, 0, 40, 20},
     RightLit(0x1999),
     {255, 200, 100, 50},
     {{0, 10, Grey(255, 0)}}},
    {"black light keeps alpha",
     {0, 0, 40, 20},
     LeftLit(0x1999, kBlackLight),
     {77, 200, 100, 50},
     {{0, 10, {77, 0, 0, 0}}}},
    {"each channel by its own colour byte",
     {0, 0, 40, 20},
     Unlit(0x1999, {0, 128, 64, 255}),
     Grey(255, 200),
     {{0, 10, {255, 100, 50, 199}}}},
    {"beyond the band, copied byte for byte",
     {0, 0, 40, 20},
     LeftLit(0x1999),
     {200, 10, 20, 30},
     {{5, 10, {200, 10, 20, 30}}}},
    {"corners and edges, each face with its own light",
     {0, 0, 40, 20},
     FourFaces(0x1999),
     kOpaqueGrey,
     {{0, 0, Grey(255, 159)},     // left over top
      {40, 20, Grey(255, 95)},    // right over bottom, both at -1
      {0, 20, Grey(255, 72)},     // bottom at -1 over left at 0
      {40, 0, Grey(255, 95)},     // right at -1 over top at 0
      {39, 19, Grey(255, 95)},    // right over bottom, both at 0
      {20, 0, Grey(255, 182)},    // top
      {20, 19, Grey(255, 72)}}},  // bottom
    // Ties of equal distances inside the box; width 20.5.
    {"four-way tie goes right",
     {0, 0, 41, 41},
     FourFaces(0x8000),
     kOpaqueGrey,
     {{20, 20, Grey(255, 95)}}},
    {"left-right tie goes right",
     {0, 0, 41, 50},
     FourFaces(0x8000),
     kOpaqueGrey,
     {{20, 25, Grey(255, 95)}}},
    {"top-bottom tie goes bottom",
     {0, 0, 50, 41},
     FourFaces(0x8000),
     kOpaqueGrey,
     {{25, 20, Grey(255, 72)}}},
    // Middle of an even box: the right face at distance 15.
    {"middle, width 14.0 copies",
     {0, 0, 32, 32},
     FourFaces(0x7000),
     kOpaqueGrey,
     {{16, 16, kOpaqueGrey}}},
    {"middle, width 14.5 blends",
     {0, 0, 32, 32},
     FourFaces(0x7400),
     kOpaqueGrey,
     {{16, 16, Grey(255, 111)}}},
    {"middle, width 15.0 lights",
     {0, 0, 32, 32},
     FourFaces(0x7800),
     kOpaqueGrey,
     {{16, 16, Grey(255, 95)}}},
    // Lit in full by the face of the most negative distance, alpha kept at 0.
    {"outside the box, right light 0.5",
     {0, 0, 40, 20},
     {0x1999, Degrees(90), kOpaqueWhite, 0x8000},
     kOpaqueGrey,
     {{41, 10, Grey(0, 127)}}},
    // Far left of a box at x 30000: the left distance -33000 reads as 32536
    // in 16 bits, so the top distance 50 wins. Top light 56756 gives 220.
    {"16-bit left distance, width 49.0",
     {30000, 0, 30128, 128},
     {25088, Degrees(-30), kOpaqueWhite, 0x10000},
     kOpaqueGrey,
     {{-3000, 50, Grey(0, 0)}}},
    {"16-bit left distance, width 49.5",
     {30000, 0, 30128, 128},
     {25344, Degrees(-30), kOpaqueWhite, 0x10000},
     kOpaqueGrey,
     {{-3000, 50, Grey(0, 110)}}},
    {"16-bit left distance, width 50.0",
     {30000, 0, 30128, 128},
     {25600, Degrees(-30), kOpaqueWhite, 0x10000},
     kOpaqueGrey,
     {{-3000, 50, Grey(0, 220)}}},
    // Box 100 x 60: width 60 x 0x1999 is 5.99945 pixels, not 6, so distance 6
    // blends 36:65500. Left light 22702 gives 215.
    {"defaults",
     {0, 0, 100, 60},
     kDefaultValues,
     kOpaqueGrey,
     {{5, 30, Grey(255, 215)}, {6, 30, Grey(255, 214)}, {7, 30, kOpaqueGrey}}},
};

TEST(BevelShading, PixelsWorkedOutByHand) {
  refhost::EffectHost host(Plugin());
  StartSession(host);
  for (const ShadeCase& c : kCases) {
    SCOPED_TRACE(c.label);
    refhost::Image input(Around(c.box, 2));
    Paint(input, Around(c.box), c.fill);
    for (const Probe& probe : c.probes) {
      // The host asks for one pixel; the effect reads it from the input where
      // the input has one, else from transparent black.
      refhost::Image output = Filled({probe.x, probe.y, probe.x + 1, probe.y + 1}, {9, 9, 9, 9});
      ASSERT_EQ(host.Render(input, output, c.values), 0);
      EXPECT_EQ(output.at(probe.x, probe.y), probe.expected)
          << "at (" << probe.x << ", " << probe.y << ")";
    }
  }
}

TEST(BevelShading, AWholeFrame) {
  // Box 1..10 x 1..7 (9 x 6) inside a 12 x 9 layer, width 6 x 0x2000 = 0.75:
  // distance 0 and below lit, 1 blended 16384:49152, 2 and more copied.
  const std::map<char, Pixel8> legend = {
      {'T', Grey(255, 182)},
      {'L', Grey(255, 159)},
      {'B', Grey(255, 72)},
      {'R', Grey(255, 95)},
      {'t', Grey(255, 168)},
      {'l', Grey(255, 151)},
      {'b', Grey(255, 86)},
      {'r', Grey(255, 103)},
      {'.', kOpaqueGrey},  // copied
      // Transparent black around the box, lit by its face.
      {'^', Grey(0, 55)},
      {'<', Grey(0, 31)},
      {'v', Grey(0, 0)},
      {'>', Grey(0, 0)},
  };
  const std::vector<std::string> expected = {
      "<^^^^^^^^^>>",  //
      "<LTTTTTTTRR>",  //
      "<LltttttrRR>",  //
      "<Ll.....rRR>",  //
      "<Ll.....rRR>",  //
      "<LlbbbbbrRR>",  //
      "<LBBBBBBBRR>",  //
      "<BBBBBBBBBR>",  //
      "vvvvvvvvvvv>",  //
  };
  const HostRect extent{0, 0, 12, 9};
  refhost::Image input(extent);
  Paint(input, Around({1, 1, 10, 7}), kOpaqueGrey);
  refhost::Image output = Filled(extent, {9, 9, 9, 9});

  refhost::EffectHost host(Plugin());
  StartSession(host);
  ASSERT_EQ(host.Render(input, output, FourFaces(0x2000)), 0);
  for (int32_t y = 0; y < 9; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      EXPECT_EQ(output.at(x, y), legend.at(expected[y][x])) << "at (" << x << ", " << y << ")";
    }
  }
}

}  // namespace
}  // namespace facetta::test
