// Between 8-bit interleaved channels (red, green, blue and maybe alpha, as
// image files and video frames lay them out) and the effect's Pixel8 images
// (alpha, red, green, blue). Both sides are straight colour, so nothing is
// multiplied or divided on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "refhost/image.h"

namespace facetta::refhost {

inline constexpr int32_t kNoAlpha = -1;

// Which channel of a pixel's interleaved channels is which: grey files name
// channel 0 for all three colours. In 8-bit rows the indices are byte offsets.
struct ChannelLayout {
  int32_t count = 4;
  int32_t red = 0;
  int32_t green = 1;
  int32_t blue = 2;
  // kNoAlpha: opaque on the way in, left out on the way out.
  int32_t alpha = 3;
  bool hasAlpha() const { return alpha != kNoAlpha; }
};
// Bytes red, green, blue, alpha in memory, whatever the endianness of a word.
inline constexpr ChannelLayout kRgba8{};

// One row of `width` pixels, from bytes laid out as `layout` and back.
void PixelsFromBytes(const uint8_t* bytes, const ChannelLayout& layout, Pixel8* pixels,
                     int32_t width);
void BytesFromPixels(const Pixel8* pixels, int32_t width, uint8_t* bytes,
                     const ChannelLayout& layout);

// Rows [firstRow, endRow), counted from the top of the image; row r of the
// bytes starts at bytes + r * rowBytes. Every row of the image is as wide as
// the image.
void ImageRowsFromBytes(const uint8_t* bytes, std::ptrdiff_t rowBytes, const ChannelLayout& layout,
                        Image& image, int32_t firstRow, int32_t endRow);
void BytesFromImageRows(const Image& image, int32_t firstRow, int32_t endRow, uint8_t* bytes,
                        std::ptrdiff_t rowBytes, const ChannelLayout& layout);

}  // namespace facetta::refhost
