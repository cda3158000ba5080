#include "tests/support/guarded_image.h"

#include <cstring>

namespace facetta::test {

namespace {

// Neither a pixel value the tests write nor zero, which a clear would leave.
constexpr unsigned char kGuardByte = 0xE7;

int64_t WidthOf(const refhost::Image& image) {
  return SpanOf(image.extent().left, image.extent().right);
}

// The bytes of a row past its last pixel, up to the next row.
int64_t GuardBytes(const refhost::Image& image) { return image.rowBytes() - WidthOf(image) * 4; }

}  // namespace

int64_t SpanOf(int32_t low, int32_t high) {
  return high > low ? static_cast<int64_t>(high) - low : 0;
}

refhost::Image GuardedImage(const HostRect& extent, Pixel8 fill) {
  refhost::Image image(extent, kGuardPixels);
  const int64_t width = WidthOf(image);
  for (int64_t row = 0; row < SpanOf(extent.top, extent.bottom); ++row) {
    Pixel8* pixels = image.row(static_cast<int32_t>(extent.top + row));
    for (int64_t x = 0; x < width; ++x) pixels[x] = fill;
    std::memset(pixels + width, kGuardByte, static_cast<std::size_t>(GuardBytes(image)));
  }
  return image;
}

bool GuardsIntact(const refhost::Image& image) {
  const HostRect& extent = image.extent();
  for (int64_t row = 0; row < SpanOf(extent.top, extent.bottom); ++row) {
    const auto* guard = reinterpret_cast<const unsigned char*>(
        image.row(static_cast<int32_t>(extent.top + row)) + WidthOf(image));
    for (int64_t i = 0; i < GuardBytes(image); ++i) {
      if (guard[i] != kGuardByte) return false;
    }
  }
  return true;
}

}  // namespace facetta::test
