/*
 * Carries whole images between packed 8-bit channel rows and refhost::Image, one function for each
 * direction. Both only describe where the channels lie and leave the conversion to refhost.
 */
#include "tool/pixel_channels.h"

#include <cstddef>

#include "refhost/rgba_conversion.h"

namespace facetta_tool {

void ImageFromChannels(const uint8_t* channels, int channelCount, int alphaChannel,
                       refhost::Image& image) {
  // Grey reads channel 0 for all three colours: two channels give the offsets 0, 0, 0.
  const bool grey = channelCount < 3;
  const refhost::ChannelLayout layout{channelCount, 0, grey ? 0 : 1, grey ? 0 : 2,
                                      alphaChannel >= 0 ? alphaChannel : refhost::kNoAlpha};
  refhost::ImageRowsFromBytes(channels, std::ptrdiff_t{image.width()} * channelCount, layout, image,
                              0, image.height());
}

std::vector<uint8_t> ChannelsFromImage(const refhost::Image& image, int channelCount) {
  const std::size_t stride = static_cast<std::size_t>(channelCount);
  // Widened before multiplying, so that a large image does not overflow int.
  std::vector<uint8_t> channels(static_cast<std::size_t>(image.width()) *
                                static_cast<std::size_t>(image.height()) * stride);
  // Colour offsets are fixed, so channelCount must be at least 3.
  const refhost::ChannelLayout layout{channelCount, 0, 1, 2,
                                      channelCount == 4 ? 3 : refhost::kNoAlpha};
  refhost::BytesFromImageRows(image, 0, image.height(), channels.data(),
                              std::ptrdiff_t{image.width()} * channelCount, layout);
  return channels;
}

}  // namespace facetta_tool
