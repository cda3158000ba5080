// Between the interleaved channels of image files (red, green, blue, alpha)
// and the plug-in's Pixel8 (alpha, red, green, blue). Both are straight
// colour, so nothing is multiplied or divided on the way.
#pragma once

#include <cstdint>
#include <vector>

#include "refhost/image.h"

namespace facetta_tool {

// Fills `image` from `channelCount` interleaved channels per pixel, rows
// packed. One or two channels are grey; alpha comes from `alphaChannel`, and
// an image without one (alphaChannel < 0) is opaque.
void ImageFromChannels(const uint8_t* channels, int channelCount, int alphaChannel,
                       refhost::Image& image);

// Red, green, blue and, when channelCount is 4, alpha; rows packed.
std::vector<uint8_t> ChannelsFromImage(const refhost::Image& image, int channelCount);

}  // namespace facetta_tool
