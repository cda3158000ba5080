/*
 * Builds the input frames and the expected results for the adapter's tests. Patterns are computed
 * from position and seed alone, so the same arguments give the same frame again. Definitions,
 * defaults and reference renders come from one plug-in session, started by the first call that
 * needs it. Frames are then turned into RGBA bytes and compared pixel by pixel.
 */
#include "tests/frei0r/frame_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/support/frame.h"
#include "tests/support/session.h"

namespace frei0r_test {

namespace {

struct PluginSession {
  facetta::refhost::EffectHost host{facetta::test::Plugin()};
  PluginSession() { facetta::test::StartSession(host); }
};

PluginSession& Session() {
  static PluginSession session;
  return session;
}

uint8_t Channel(int32_t x, int32_t y, int seed, int salt) {
  return static_cast<uint8_t>((x * 37 + y * 91 + seed * 53 + salt * 17 + x * y * salt) % 256);
}

}  // namespace

facetta::refhost::Image PatternImage(int32_t width, int32_t height, int seed) {
  facetta::refhost::Image image(HostRect{0, 0, width, height});
  // Seeds 0 to 3 give margins 2 to 5. The four edges are uneven, so a flipped or shifted frame
  // shows: 48x32 with seed 1 has 3 clear columns on the left, 5 on the right, 4 rows on top and 3
  // below.
  const int32_t margin = 2 + seed % 4;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool inside =
          x >= margin && y >= margin + 1 && x < width - margin - 2 && y < height - margin;
      // Colour under zero alpha too, and alpha where premultiplying would not
      // give the colour back.
      uint8_t alpha = 0;
      // The sum is tested first: (3, 4) gets 128, (11, 4) gets 3 and (4, 4) gets 255.
      if (inside) alpha = (x + y) % 7 == 0 ? 128 : (x * y) % 11 == 0 ? 3 : 255;
      image.at(x, y) =
          Pixel8{alpha, Channel(x, y, seed, 1), Channel(x, y, seed, 2), Channel(x, y, seed, 3)};
    }
  }
  return image;
}

const std::vector<ParamDefRecord>& PluginDefinitions() { return Session().host.definitions(); }

facetta::refhost::ParamValues PluginDefaults() { return Session().host.DefaultValues(); }

facetta::refhost::Image HostRender(const facetta::refhost::Image& input,
                                   const facetta::refhost::ParamValues& values) {
  facetta::refhost::Image output(input.extent());
  // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(Session().host.Render(input, output, values), 0);
  return output;
}

std::vector<uint8_t> RgbaBytes(const facetta::refhost::Image& image) {
  return facetta::test::ChannelsFromImage(image, 4);
}

std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            int32_t width) {
  if (got.size() != want.size()) {
    return std::to_string(got.size()) + " bytes, not " + std::to_string(want.size());
  }
  for (std::size_t at = 0; at < got.size(); at += 4) {
    if (std::equal(got.begin() + at, got.begin() + at + 4, want.begin() + at)) continue;
    const auto rgba = [at](const std::vector<uint8_t>& bytes) {
      return std::to_string(bytes[at]) + "," + std::to_string(bytes[at + 1]) + "," +
             std::to_string(bytes[at + 2]) + "," + std::to_string(bytes[at + 3]);
    };
    // With width 48, byte 200 is pixel 50, reported as (2, 1).
    const std::size_t pixel = at / 4;
    return "pixel (" + std::to_string(pixel % width) + ", " + std::to_string(pixel / width) +
           ") is RGBA " + rgba(got) + ", not " + rgba(want);
  }
  return {};
}

}  // namespace frei0r_test
