/*
 * Computes the benchmark's input frames from formulas alone, so a given size yields the same
 * pixels on every run.
 */
#include "bench/bench_layer.h"

#include <algorithm>
#include <cmath>

namespace facetta::bench {

namespace {

// For positions from 0 to `span` the result stays within 0 to 255: position 1919 of 1920 gives
// 254. An empty span gives 0 instead of dividing by zero.
uint8_t Gradient(int64_t position, int64_t span) {
  return static_cast<uint8_t>(span > 0 ? position * 255 / span : 0);
}

}  // namespace

refhost::Image RealisticLayer(int32_t width, int32_t height) {
  refhost::Image image({0, 0, width, height});
  // Integer division keeps the margins on whole pixels: 1920x1080 gives left 192, top 108 and
  // radius 108.0.
  const double left = width / 10;
  const double top = height / 10;
  const double right = width - left;
  const double bottom = height - top;
  const double radius = height / 10.0;
  for (int32_t y = 0; y < height; ++y) {
    Pixel8* row = image.row(y);
    const double cy = y + 0.5;
    // How far the row's centre lies beyond the corner centres, 0 between them. Together with dx it
    // gives the distance to the nearest corner centre: at radius 108 a distance of 108 means
    // coverage 0.5 and alpha 128.
    const double dy = std::max({top + radius - cy, cy - (bottom - radius), 0.0});
    for (int32_t x = 0; x < width; ++x) {
      const double cx = x + 0.5;
      const double dx = std::max({left + radius - cx, cx - (right - radius), 0.0});
      // Coverage of the pixel by the shape, ramping over about one pixel.
      const double coverage = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
      const bool inside = cx > left && cx < right && cy > top && cy < bottom;
      const auto alpha = static_cast<uint8_t>(inside ? std::lround(coverage * 255.0) : 0);
      if (alpha == 0) continue;
      row[x] = {alpha, Gradient(x, width), Gradient(y, height), Gradient(x + y, width + height)};
    }
  }
  return image;
}

refhost::Image OpaqueLayer(int32_t width, int32_t height) {
  refhost::Image image({0, 0, width, height});
  for (int32_t y = 0; y < height; ++y) {
    Pixel8* row = image.row(y);
    for (int32_t x = 0; x < width; ++x) {
      row[x] = {255, Gradient(x, width), Gradient(y, height), 128};
    }
  }
  return image;
}

}  // namespace facetta::bench
