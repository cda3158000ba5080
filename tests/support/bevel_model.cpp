/*
 * Computes a bevelled frame pixel by pixel as a reference for tests. LightsOf turns the parameters
 * into one light term per box edge and a bevel width in 16.16 pixels. ModelRender then passes each
 * output pixel through Shade, which picks the nearest edge and lights, blends or returns the
 * source. Integer widths, truncation and tie-breaking are part of the result, so changing any of
 * them changes the expected pixels.
 */
#include "tests/support/bevel_model.h"

#include <algorithm>
#include <cmath>

#include "tests/support/guarded_image.h"
#include "tests/support/render_case.h"

namespace facetta::test {

namespace {

constexpr int64_t kDegrees180 = 0xB40000;
constexpr int64_t kDegrees270 = 0x10E0000;
constexpr int64_t kDegrees360 = 0x1680000;

int16_t Reduce16(int32_t value) { return static_cast<int16_t>(value); }

int32_t ToFixedRounded(double v) {
  const double scaled = v * 65536.0;
  return static_cast<int32_t>(v >= 0 ? scaled + 0.5 : scaled - 0.5);
}

struct Lights {
  int32_t face[4];  // top, left, bottom, right
  int32_t bevelWidth;
};

Lights LightsOf(const OpaqueBox& box, const refhost::ParamValues& values) {
  const int64_t thickness = std::clamp(values.edgeThickness, 0, kMaxEdgeThickness);
  const int64_t intensity = std::clamp(values.lightIntensity, 0, kMaxLightIntensity);
  // 270 degrees less the angle, into (-180, 180].
  int64_t r = kDegrees270 - values.lightAngle;
  // The remainder takes the sign of its dividend, hence the added turn and second remainder. For
  // an angle of -60, r is 330, 180 - 330 = -150 wraps to 210, and the result is -30.
  r = kDegrees180 - (((kDegrees180 - r) % kDegrees360) + kDegrees360) % kDegrees360;
  const double radians = static_cast<double>(r) * (1.0 / 65536.0) * 0.017453292519943295;
  const int64_t s = ToFixedRounded(std::sin(radians));
  const int64_t c = ToFixedRounded(std::cos(radians));
  // Division truncates towards zero, so opposite faces are exact negatives. With r at -30 degrees
  // and intensity 0x6666, top is 13107 and bottom -13107.
  Lights lights{
      {static_cast<int32_t>(-s * intensity / 65536), static_cast<int32_t>(c * intensity / 65536),
       static_cast<int32_t>(s * intensity / 65536), static_cast<int32_t>(-c * intensity / 65536)},
      0};
  // The bounds are inclusive, so this is the pixel count less one: a single column gives 0.
  const int16_t width = static_cast<int16_t>(box.right - box.left);
  const int16_t height = static_cast<int16_t>(box.bottom - box.top);
  const int64_t side = std::min(width, height);
  lights.bevelWidth = static_cast<int32_t>(static_cast<double>(side * 65536) * thickness / 65536);
  return lights;
}

Pixel8 Shade(const OpaqueBox& box, const Lights& lights, Pixel8 lightColor, int32_t x, int32_t y,
             Pixel8 src) {
  const int32_t left = x - box.left;
  const int32_t right = box.right - 1 - x;
  const int32_t top = y - box.top;
  const int32_t bottom = box.bottom - 1 - y;
  // The comparisons are strict, so ties go to the right, to the bottom, and below to the
  // horizontal edge.
  int32_t horizontal = right, horizontalFace = 3;
  if (left < right) horizontal = left, horizontalFace = 1;
  int32_t vertical = bottom, verticalFace = 2;
  if (top < bottom) vertical = top, verticalFace = 0;
  const bool verticalWins = vertical < Reduce16(horizontal);
  const int32_t d = Reduce16(verticalWins ? vertical : horizontal);
  const int32_t f = lights.face[verticalWins ? verticalFace : horizontalFace];

  // A side of 100 at thickness 0x1999 gives a width of 655300, so floor is 9 and ceiling 10, and
  // just the pixels at distance 10 are blended. A whole-pixel width makes both equal and blends
  // none.
  const int32_t ceiling = (lights.bevelWidth + 65535) >> 16;
  const int32_t floor = lights.bevelWidth >> 16;
  if (d > ceiling) return src;
  const uint8_t from[3] = {src.red, src.green, src.blue};
  const uint8_t colour[3] = {lightColor.red, lightColor.green, lightColor.blue};
  uint8_t out[3];
  for (int channel = 0; channel < 3; ++channel) {
    const int64_t s = int64_t{from[channel]} * 256 + f;
    // White light on a channel of 128 with f = 13107 gives 255 * 45875 / 65536, which is 178.
    int64_t v = colour[channel] * s / 65536;
    v = std::clamp<int64_t>(v, 0, 255);
    out[channel] = static_cast<uint8_t>(v);
    if (d > floor) {
      // t is the source's share: at distance 10 and width 655300 it is 60 of 65536.
      const uint32_t t = static_cast<uint32_t>(d * 65536 - lights.bevelWidth);
      const uint32_t u = 65536 - t;
      out[channel] = static_cast<uint8_t>((from[channel] * t + static_cast<uint32_t>(v) * u) >> 16);
    }
  }
  return {src.alpha, out[0], out[1], out[2]};
}

}  // namespace

refhost::Image ModelRender(const refhost::Image& input, const HostRect& outputExtent,
                           const OpaqueBox& box, const refhost::ParamValues& values) {
  const Lights lights = LightsOf(box, values);
  refhost::Image output(outputExtent);
  const HostRect& in = input.extent();
  // 64-bit counters can step past an extent that ends at the int32_t limit.
  for (int64_t y = outputExtent.top;
       y < outputExtent.top + SpanOf(outputExtent.top, outputExtent.bottom); ++y) {
    for (int64_t x = outputExtent.left;
         x < outputExtent.left + SpanOf(outputExtent.left, outputExtent.right); ++x) {
      const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
      const bool inside = px >= in.left && px < in.right && py >= in.top && py < in.bottom;
      // Pixels outside the input start as zeros but still go through Shade, which can give them
      // colour while their alpha stays 0.
      output.at(px, py) =
          Shade(box, lights, values.lightColor, px, py, inside ? input.at(px, py) : Pixel8{});
    }
  }
  return output;
}

}  // namespace facetta::test
