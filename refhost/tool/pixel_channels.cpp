/*
 * Converts between interleaved channel bytes and images, row by row from the top left of the
 * extent, which need not start at 0. Rows follow one another without padding, so a buffer holds
 * width * height * channelCount bytes: 24 for 3 x 2 pixels of 4 channels.
 */
#include "refhost/tool/pixel_channels.h"

#include <cstddef>

namespace facetta_tool {

void ImageFromChannels(const uint8_t* channels, int channelCount, int alphaChannel,
                       refhost::Image& image) {
  // One or two channels mean grey: channel 0 feeds red, green and blue.
  const bool grey = channelCount < 3;
  const std::size_t stride = static_cast<std::size_t>(channelCount);
  const HostRect& extent = image.extent();
  for (int32_t y = extent.top; y < extent.bottom; ++y) {
    Pixel8* pixel = image.row(y);
    for (int32_t x = extent.left; x < extent.right; ++x, ++pixel, channels += stride) {
      pixel->red = channels[0];
      pixel->green = channels[grey ? 0 : 1];
      pixel->blue = channels[grey ? 0 : 2];
      // A negative alphaChannel makes every pixel opaque.
      pixel->alpha = alphaChannel >= 0 ? channels[alphaChannel] : 255;
    }
  }
}

// Needs a channelCount of at least 3, since three bytes are written per pixel; only 4 keeps the
// alpha.
std::vector<uint8_t> ChannelsFromImage(const refhost::Image& image, int channelCount) {
  const std::size_t stride = static_cast<std::size_t>(channelCount);
  std::vector<uint8_t> channels(static_cast<std::size_t>(image.width()) *
                                static_cast<std::size_t>(image.height()) * stride);
  uint8_t* out = channels.data();
  const HostRect& extent = image.extent();
  for (int32_t y = extent.top; y < extent.bottom; ++y) {
    const Pixel8* pixel = image.row(y);
    for (int32_t x = extent.left; x < extent.right; ++x, ++pixel, out += stride) {
      out[0] = pixel->red;
      out[1] = pixel->green;
      out[2] = pixel->blue;
      if (channelCount == 4) out[3] = pixel->alpha;
    }
  }
  return channels;
}

}  // namespace facetta_tool
