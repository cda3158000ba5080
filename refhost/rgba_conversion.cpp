/*
 * Converts rows between interleaved bytes and Pixel8, moving each channel by the offsets in a
 * ChannelLayout. The image functions walk a range of rows and hand each to the row functions,
 * which choose between a fixed RGBA path and a general one with the same result.
 */
#include "refhost/rgba_conversion.h"

namespace facetta::refhost {

namespace {

// Inlined with kRgba8 the offsets are constants, which the frame rates of a
// video host want.
inline void ImportRow(const uint8_t* source, const ChannelLayout& layout, Pixel8* destination,
                      int32_t width) {
  for (int32_t x = 0; x < width; ++x, source += layout.count) {
    // With count 1, all three colours at offset 0 and no alpha, byte 90 becomes alpha 255 and 90
    // for each colour.
    destination[x] = Pixel8{layout.alpha == kNoAlpha ? uint8_t{255} : source[layout.alpha],
                            source[layout.red], source[layout.green], source[layout.blue]};
  }
}

inline void ExportRow(const Pixel8* source, int32_t width, uint8_t* destination,
                      const ChannelLayout& layout) {
  for (int32_t x = 0; x < width; ++x, destination += layout.count) {
    destination[layout.red] = source[x].red;
    destination[layout.green] = source[x].green;
    // Where the colours share one offset, blue is written last and is the value that stays.
    destination[layout.blue] = source[x].blue;
    if (layout.alpha != kNoAlpha) destination[layout.alpha] = source[x].alpha;
  }
}

bool IsRgba8(const ChannelLayout& layout) {
  return layout.count == kRgba8.count && layout.red == kRgba8.red && layout.green == kRgba8.green &&
         layout.blue == kRgba8.blue && layout.alpha == kRgba8.alpha;
}

}  // namespace

void PixelsFromBytes(const uint8_t* bytes, const ChannelLayout& layout, Pixel8* pixels,
                     int32_t width) {
  if (IsRgba8(layout)) {
    ImportRow(bytes, kRgba8, pixels, width);
  } else {
    ImportRow(bytes, layout, pixels, width);
  }
}

void BytesFromPixels(const Pixel8* pixels, int32_t width, uint8_t* bytes,
                     const ChannelLayout& layout) {
  if (IsRgba8(layout)) {
    ExportRow(pixels, width, bytes, kRgba8);
  } else {
    ExportRow(pixels, width, bytes, layout);
  }
}

void ImageRowsFromBytes(const uint8_t* bytes, std::ptrdiff_t rowBytes, const ChannelLayout& layout,
                        Image& image, int32_t firstRow, int32_t endRow) {
  for (int32_t row = firstRow; row < endRow; ++row) {
    // image.row takes absolute coordinates, so the top is added: with extent().top at -5, row 2 is
    // image row -3.
    PixelsFromBytes(bytes + row * rowBytes, layout, image.row(image.extent().top + row),
                    image.width());
  }
}

void BytesFromImageRows(const Image& image, int32_t firstRow, int32_t endRow, uint8_t* bytes,
                        std::ptrdiff_t rowBytes, const ChannelLayout& layout) {
  for (int32_t row = firstRow; row < endRow; ++row) {
    // The offset counts from row 0, not from firstRow, so separate row ranges can fill one buffer.
    BytesFromPixels(image.row(image.extent().top + row), image.width(), bytes + row * rowBytes,
                    layout);
  }
}

}  // namespace facetta::refhost
