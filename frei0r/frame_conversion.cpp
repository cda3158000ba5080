/*
 * Copies rows of pixels between a packed RGBA frame and an image that keeps its own row layout,
 * reordering the four bytes of each pixel. Both directions touch only the rows in the half-open
 * range they are given, so calls on disjoint ranges write disjoint pixels.
 */
#include "frei0r/frame_conversion.h"

#include <cstddef>

namespace frei0r_adapter {

namespace {

// Byte positions in memory, whatever the endianness of a uint32_t.
enum : std::size_t { kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3, kBytesPerPixel = 4 };

// Widened before multiplying, as a 32768 by 16384 frame already has 2^31 bytes, one more than
// int32_t holds.
std::size_t RowOffset(const refhost::Image& image, int32_t row) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width()) * kBytesPerPixel;
}

}  // namespace

void ImportRows(const uint32_t* frame, refhost::Image& image, int32_t firstRow, int32_t endRow) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(frame);
  const int32_t width = image.width();
  for (int32_t row = firstRow; row < endRow; ++row) {
    const unsigned char* source = bytes + RowOffset(image, row);
    // Image rows go by absolute coordinate: with an extent top of -5, frame row 0 is image row -5.
    Pixel8* destination = image.row(image.extent().top + row);
    for (int32_t x = 0; x < width; ++x, source += kBytesPerPixel) {
      destination[x] = Pixel8{source[kAlpha], source[kRed], source[kGreen], source[kBlue]};
    }
  }
}

void ExportRows(const refhost::Image& image, uint32_t* frame, int32_t firstRow, int32_t endRow) {
  auto* bytes = reinterpret_cast<unsigned char*>(frame);
  const int32_t width = image.width();
  for (int32_t row = firstRow; row < endRow; ++row) {
    unsigned char* destination = bytes + RowOffset(image, row);
    const Pixel8* source = image.row(image.extent().top + row);
    for (int32_t x = 0; x < width; ++x, destination += kBytesPerPixel) {
      destination[kRed] = source[x].red;
      destination[kGreen] = source[x].green;
      destination[kBlue] = source[x].blue;
      destination[kAlpha] = source[x].alpha;
    }
  }
}

}  // namespace frei0r_adapter
