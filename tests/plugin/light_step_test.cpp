// The light of a frame: the working angle handed to the host's sine and
// cosine, and the face lights as they show in each band.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/support/frame.h"
#include "tests/support/host_spy.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr Pixel8 kOpaqueGrey{255, 128, 128, 128};

TEST(LightStep, SineThenCosineOnceEachWithTheWorkingAngle) {
  const struct {
    Fixed angle;
    double workingDegrees;  // 270 - angle, brought into (-180, 180]
  } rows[] = {
      {Degrees(0), -90},
      {Degrees(-60), -30},
      {Degrees(180), 90},
      {Degrees(270), 0},
      {Degrees(-90), 0},
      {Degrees(90), 180},  // +180 stays
      {Degrees(450), 180},
      {0x59FFFF, -0xB3FFFF / 65536.0},  // just below 90: just above -180
      // Beyond the reach of 32-bit steps of 360 degrees.
      {Degrees(-32498), 8},
      {INT32_MIN, -82},
      {INT32_MAX, -6422527 / 65536.0},
  };
  const Box box{0, 0, 9, 9};
  refhost::Image input(Around(box, 1));
  Paint(input, Around(box), kOpaqueGrey);
  refhost::EffectHost host(Plugin());
  StartSession(host);
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "angle 0x" << std::hex << row.angle);
    HostSpy spy(host);
    refhost::ParamValues values = kDefaultValues;
    values.lightAngle = row.angle;
    refhost::Image output(input.extent());
    ASSERT_EQ(host.Render(input, output, values), 0);

    const double radians = row.workingDegrees * kRadiansPerDegree;
    EXPECT_EQ(spy.trigArguments(), (std::vector<double>{radians, radians}));
    ASSERT_GE(spy.log().size(), 3u);
    EXPECT_EQ(spy.log()[1].substr(0, 5), "sine(");
    EXPECT_EQ(spy.log()[2].substr(0, 7), "cosine(");
  }
}

TEST(LightStep, EachFaceIsLitByItsOwnLight) {
  // One pixel at distance 0 of each face of a 40 x 20 box. Grey 128 under
  // white reads 255 * (32768 + faceLight) / 65536; black under light 128
  // reads faceLight / 512, which shows a face light one short of 32768.
  const Box box{0, 0, 40, 20};
  const struct {
    int32_t x, y;
  } probes[] = {{20, 0}, {0, 10}, {20, 19}, {39, 10}};  // top, left, bottom, right
  const Pixel8 kHalfLight{255, 128, 128, 128};
  const struct {
    const char* label;
    Fixed angle, intensity;
    Pixel8 light;
    uint8_t source;
    uint8_t top, left, bottom, right;
  } rows[] = {
      // Face lights 13107, 22702, -13107, -22702.
      {"default", Degrees(-60), 0x6666, kOpaqueWhite, 128, 178, 215, 76, 39},
      // 65536, 0, -65536, 0: a 32-bit product would lose the top light.
      {"0 deg at full intensity", Degrees(0), 0x10000, kOpaqueWhite, 128, 255, 127, 0, 127},
      {"90 deg", Degrees(90), 0x10000, kOpaqueWhite, 128, 127, 0, 127, 255},
      {"450 deg", Degrees(450), 0x10000, kOpaqueWhite, 128, 127, 0, 127, 255},
      {"180 deg", Degrees(180), 0x10000, kOpaqueWhite, 128, 0, 127, 255, 127},
      {"270 deg", Degrees(270), 0x10000, kOpaqueWhite, 128, 127, 255, 127, 0},
      {"-90 deg", Degrees(-90), 0x10000, kOpaqueWhite, 128, 127, 255, 127, 0},
      {"no intensity", Degrees(-60), 0, kOpaqueWhite, 128, 127, 127, 127, 127},
      // The sine of -30 deg, -0.49999999999999994, rounds to -32768: face
      // lights 32768, 56756, -32768, -56756.
      {"sine rounded away from zero below 0", Degrees(-60), 0x10000, kHalfLight, 0, 64, 110, 0, 0},
      // The sine of 30 deg, 0.49999999999999994, rounds to 32768.
      {"sine rounded away from zero above 0", Degrees(-120), 0x10000, kHalfLight, 0, 0, 110, 64, 0},
  };
  refhost::EffectHost host(Plugin());
  StartSession(host);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    refhost::Image input(Around(box, 2));
    Paint(input, Around(box), {255, row.source, row.source, row.source});
    refhost::Image output(input.extent());
    ASSERT_EQ(host.Render(input, output, {0x1999, row.angle, row.light, row.intensity}), 0);
    const uint8_t expected[] = {row.top, row.left, row.bottom, row.right};
    for (int face = 0; face < 4; ++face) {
      const Pixel8 lit{255, expected[face], expected[face], expected[face]};
      EXPECT_EQ(output.at(probes[face].x, probes[face].y), lit) << "face " << face;
    }
  }
}

}  // namespace
}  // namespace facetta::test
