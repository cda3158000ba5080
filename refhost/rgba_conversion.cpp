#include "refhost/rgba_conversion.h"

namespace refhost {

namespace {

// Inlined with kRgba8 the offsets are constants, which the frame rates of a
// video host want.
inline void ImportRow(const uint8_t* source, const ChannelLayout& layout, Pixel8* destination,
                      int32_t width) {
  for (int32_t x = 0; x < width; ++x, source += layout.pixelBytes) {
    destination[x] = Pixel8{layout.alpha == kNoAlpha ? uint8_t{255} : source[layout.alpha],
                            source[layout.red], source[layout.green], source[layout.blue]};
  }
}

inline void ExportRow(const Pixel8* source, int32_t width, uint8_t* destination,
                      const ChannelLayout& layout) {
  for (int32_t x = 0; x < width; ++x, destination += layout.pixelBytes) {
    destination[layout.red] = source[x].red;
    destination[layout.green] = source[x].green;
    destination[layout.blue] = source[x].blue;
    if (layout.alpha != kNoAlpha) destination[layout.alpha] = source[x].alpha;
  }
}

bool IsRgba8(const ChannelLayout& layout) {
  return layout.pixelBytes == kRgba8.pixelBytes && layout.red == kRgba8.red &&
         layout.green == kRgba8.green && layout.blue == kRgba8.blue && layout.alpha == kRgba8.alpha;
}

}  // namespace

void ImageRowsFromBytes(const uint8_t* bytes, std::ptrdiff_t rowBytes, const ChannelLayout& layout,
                        Image& image, int32_t firstRow, int32_t endRow) {
  const int32_t width = image.width();
  const bool rgba = IsRgba8(layout);
  for (int32_t row = firstRow; row < endRow; ++row) {
    const uint8_t* source = bytes + row * rowBytes;
    Pixel8* destination = image.row(image.extent().top + row);
    if (rgba) {
      ImportRow(source, kRgba8, destination, width);
    } else {
      ImportRow(source, layout, destination, width);
    }
  }
}

void BytesFromImageRows(const Image& image, int32_t firstRow, int32_t endRow, uint8_t* bytes,
                        std::ptrdiff_t rowBytes, const ChannelLayout& layout) {
  const int32_t width = image.width();
  const bool rgba = IsRgba8(layout);
  for (int32_t row = firstRow; row < endRow; ++row) {
    const Pixel8* source = image.row(image.extent().top + row);
    uint8_t* destination = bytes + row * rowBytes;
    if (rgba) {
      ExportRow(source, width, destination, kRgba8);
    } else {
      ExportRow(source, width, destination, layout);
    }
  }
}

}  // namespace refhost
