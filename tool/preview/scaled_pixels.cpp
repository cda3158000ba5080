/*
 * Shrinks a frame by averaging the block of pixels behind each sent pixel. SentSize chooses the
 * size, and ScaledRgbaRows fills a band of rows at that size. Each call keeps its own sums and
 * writes only its own rows, so disjoint bands of one buffer do not touch each other's bytes.
 */
#include "tool/preview/scaled_pixels.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace facetta::preview {

namespace {

// Where sent column (or row) `at` of `sent` begins among `full`.
int32_t FirstOf(int32_t at, int32_t full, int32_t sent) {
  // The product is taken in 64 bits, as it can pass the 32-bit range. Neighbouring ranges meet
  // without gap or overlap: 10 columns sent as 4 begin at 0, 2, 5 and 7, and the last ends at 10.
  return static_cast<int32_t>(static_cast<int64_t>(at) * full / sent);
}

}  // namespace

std::pair<int32_t, int32_t> SentSize(int32_t width, int32_t height, int32_t fitWidth,
                                     int32_t fitHeight) {
  if (width <= fitWidth && height <= fitHeight) return {width, height};
  // The tighter side decides: 3840 x 2160 into 1500 x 850 gives 0.390625, hence 1500 x 844.
  const double scale =
      std::min(static_cast<double>(fitWidth) / width, static_cast<double>(fitHeight) / height);
  const auto sized = [scale](int32_t full) {
    // Rounding may reach 0 for a thin frame, so at least one pixel is kept: 4000 x 1 into 1000 x
    // 1000 is sent as 1000 x 1.
    return std::clamp(static_cast<int32_t>(std::lround(full * scale)), int32_t{1}, full);
  };
  return {sized(width), sized(height)};
}

// The sent size must be at least 1 and at most the frame's on both sides; a larger one would leave
// blocks with no pixels and divide by zero below.
void ScaledRgbaRows(const refhost::Image& image, int32_t sentWidth, int32_t sentHeight,
                    int32_t firstRow, int32_t endRow, uint8_t* bytes) {
  const int32_t width = image.width();
  const int32_t height = image.height();
  // Where each sent column begins among the frame's, and where the last ends.
  std::vector<int32_t> columns(static_cast<std::size_t>(sentWidth) + 1);
  for (int32_t column = 0; column <= sentWidth; ++column) {
    columns[static_cast<std::size_t>(column)] = FirstOf(column, width, sentWidth);
  }
  // Sums of one sent row: alpha, and each colour times alpha.
  std::vector<uint64_t> sums(static_cast<std::size_t>(sentWidth) * 4);
  for (int32_t row = firstRow; row < endRow; ++row) {
    std::fill(sums.begin(), sums.end(), 0);
    const int32_t top = FirstOf(row, height, sentHeight);
    const int32_t bottom = FirstOf(row + 1, height, sentHeight);
    for (int32_t y = top; y < bottom; ++y) {
      const Pixel8* pixels = image.row(image.extent().top + y);
      for (int32_t column = 0; column < sentWidth; ++column) {
        uint64_t* sum = &sums[static_cast<std::size_t>(column) * 4];
        const int32_t end = columns[static_cast<std::size_t>(column) + 1];
        for (int32_t x = columns[static_cast<std::size_t>(column)]; x < end; ++x) {
          const Pixel8& pixel = pixels[x];
          // One pixel adds up to 255 * 255 = 65025, so 32 bits could overflow after some 66000
          // pixels.
          sum[0] += uint64_t{pixel.red} * pixel.alpha;
          sum[1] += uint64_t{pixel.green} * pixel.alpha;
          sum[2] += uint64_t{pixel.blue} * pixel.alpha;
          sum[3] += pixel.alpha;
        }
      }
    }
    // `bytes` is the start of the whole sent image, not of this band.
    uint8_t* out = bytes + static_cast<std::ptrdiff_t>(row) * sentWidth * 4;
    for (int32_t column = 0; column < sentWidth; ++column) {
      const uint64_t* sum = &sums[static_cast<std::size_t>(column) * 4];
      const uint64_t count = static_cast<uint64_t>(bottom - top) *
                             static_cast<uint64_t>(columns[static_cast<std::size_t>(column) + 1] -
                                                   columns[static_cast<std::size_t>(column)]);
      uint8_t* pixel = out + static_cast<std::ptrdiff_t>(column) * 4;
      const uint64_t alpha = sum[3];
      for (int channel = 0; channel < 3; ++channel) {
        // Dividing by the summed alpha undoes the weighting: an opaque red 200 beside a
        // transparent pixel gives 51000 / 255 = 200, with alpha 128. A fully transparent block
        // becomes black.
        pixel[channel] = alpha ? static_cast<uint8_t>((sum[channel] + alpha / 2) / alpha) : 0;
      }
      pixel[3] = static_cast<uint8_t>((alpha + count / 2) / count);
    }
  }
}

}  // namespace facetta::preview
