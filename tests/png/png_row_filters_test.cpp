// The five row filters at every pixel size the codec takes, against PNG's
// own definition of each and back again.
#include "imageio/png/png_row_filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace facetta::test {
namespace {

using png::PngFilter;

// What each filter predicts from the byte to the left (a), above (b) and
// above-left (c), in plain int arithmetic as PNG defines it.
int Predicted(PngFilter filter, int a, int b, int c) {
  switch (filter) {
    case PngFilter::kNone:
      return 0;
    case PngFilter::kSub:
      return a;
    case PngFilter::kUp:
      return b;
    case PngFilter::kAverage:
      return (a + b) / 2;
    case PngFilter::kPaeth:
      break;
  }
  const int estimate = a + b - c;
  const int pa = std::abs(estimate - a);
  const int pb = std::abs(estimate - b);
  const int pc = std::abs(estimate - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

std::vector<uint8_t> Filtered(PngFilter filter, const std::vector<uint8_t>& row,
                              const std::vector<uint8_t>& previous, std::size_t pixelBytes) {
  std::vector<uint8_t> out(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
    const int c = i >= pixelBytes ? previous[i - pixelBytes] : 0;
    out[i] = static_cast<uint8_t>(row[i] - Predicted(filter, a, previous[i], c));
  }
  return out;
}

TEST(PngRowFilters, EveryFilterAtEveryPixelSizeMatchesPngAndUndoesItself) {
  const PngFilter filters[] = {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp,
                               PngFilter::kAverage, PngFilter::kPaeth};
  const int pixelSizes[] = {1, 2, 3, 4, 6, 8};
  // One pixel has nothing to its left; 67 runs past any vector's width and
  // leaves a tail.
  const int widths[] = {1, 2, 67};
  std::mt19937 random(20250611);
  const auto bytes = [&](std::size_t size) {
    std::vector<uint8_t> out(size);
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(random());
    return out;
  };
  for (const PngFilter filter : filters) {
    for (const int pixelBytes : pixelSizes) {
      for (const int width : widths) {
        // The first row of an image is filtered against zeros.
        for (const bool firstRow : {true, false}) {
          SCOPED_TRACE(testing::Message()
                       << "filter " << static_cast<int>(filter) << ", " << pixelBytes
                       << " bytes a pixel, width " << width << (firstRow ? ", first row" : ""));
          const auto rowBytes = static_cast<std::size_t>(width * pixelBytes);
          const std::vector<uint8_t> row = bytes(rowBytes);
          const std::vector<uint8_t> previous =
              firstRow ? std::vector<uint8_t>(rowBytes, 0) : bytes(rowBytes);

          std::vector<uint8_t> out(rowBytes + 1);
          png::FilterRow(filter, {row.data(), previous.data(), rowBytes, pixelBytes}, out.data());
          EXPECT_EQ(out[0], static_cast<uint8_t>(filter));
          const std::vector<uint8_t> filtered(out.begin() + 1, out.end());
          EXPECT_EQ(filtered,
                    Filtered(filter, row, previous, static_cast<std::size_t>(pixelBytes)));

          std::vector<uint8_t> undone = filtered;
          png::UnfilterRow(filter, undone.data(), previous.data(), rowBytes, pixelBytes);
          EXPECT_EQ(undone, row);
        }
      }
    }
  }
}

}  // namespace
}  // namespace facetta::test
