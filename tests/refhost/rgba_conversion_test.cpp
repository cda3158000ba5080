#include "refhost/rgba_conversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace facetta::refhost {
namespace {

uint8_t Byte(int x, int y, int channel) { return static_cast<uint8_t>(x * 40 + y * 7 + channel); }

// An extent away from the origin and padded rows, against bytes with a stride
// of their own: only the rows asked for are touched, on both sides.
TEST(RgbaConversion, RowRangeBetweenStridedBytesAndAnImage) {
  constexpr int kWidth = 3;
  constexpr int kHeight = 4;
  constexpr std::ptrdiff_t kRowBytes = kWidth * 4 + 5;
  std::vector<uint8_t> bytes(kRowBytes * kHeight, 0xEE);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 4; ++c) bytes[y * kRowBytes + x * 4 + c] = Byte(x, y, c);
    }
  }
  Image image(HostRect{-2, 10, -2 + kWidth, 10 + kHeight}, 3);
  ImageRowsFromBytes(bytes.data(), kRowBytes, kRgba8, image, 1, 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Pixel8& pixel = image.at(-2 + x, 10 + y);
      if (y < 1 || y >= 3) {
        EXPECT_EQ(pixel.alpha + pixel.red + pixel.green + pixel.blue, 0) << x << "," << y;
        continue;
      }
      EXPECT_EQ(pixel.red, Byte(x, y, 0));
      EXPECT_EQ(pixel.green, Byte(x, y, 1));
      EXPECT_EQ(pixel.blue, Byte(x, y, 2));
      EXPECT_EQ(pixel.alpha, Byte(x, y, 3));
    }
  }

  std::vector<uint8_t> out(bytes.size(), 0xEE);
  BytesFromImageRows(image, 1, 3, out.data(), kRowBytes, kRgba8);
  for (std::size_t at = 0; at < out.size(); ++at) {
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(at) / kRowBytes;
    const bool converted = row >= 1 && row < 3 && at % kRowBytes < kWidth * 4;
    EXPECT_EQ(out[at], converted ? bytes[at] : 0xEE) << at;
  }
}

TEST(RgbaConversion, GreyAndNoAlpha) {
  // Grey and alpha, as a two-channel file has them.
  const uint8_t greyAlpha[] = {10, 200, 20, 0};
  Image image(HostRect{0, 0, 2, 1});
  ImageRowsFromBytes(greyAlpha, 4, ChannelLayout{2, 0, 0, 0, 1}, image, 0, 1);
  EXPECT_EQ(image.at(0, 0).red, 10);
  EXPECT_EQ(image.at(0, 0).green, 10);
  EXPECT_EQ(image.at(0, 0).blue, 10);
  EXPECT_EQ(image.at(0, 0).alpha, 200);
  EXPECT_EQ(image.at(1, 0).blue, 20);
  EXPECT_EQ(image.at(1, 0).alpha, 0);

  // Without alpha the image is opaque, and alpha is not written out.
  const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
  ImageRowsFromBytes(rgb, 6, ChannelLayout{3, 0, 1, 2, kNoAlpha}, image, 0, 1);
  EXPECT_EQ(image.at(1, 0).red, 4);
  EXPECT_EQ(image.at(1, 0).blue, 6);
  EXPECT_EQ(image.at(1, 0).alpha, 255);
  image.at(0, 0).alpha = 9;
  uint8_t out[7] = {0, 0, 0, 0, 0, 0, 0xEE};
  BytesFromImageRows(image, 0, 1, out, 6, ChannelLayout{3, 0, 1, 2, kNoAlpha});
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 0xEE}));
}

}  // namespace
}  // namespace facetta::refhost
