// Between the interleaved channels of image files and the plug-in's Pixel8
// (alpha, red, green, blue, straight colour, 8 bits): which channel of a
// file is which, and one row at a time in each direction, at any depth and in
// either alpha convention.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "refhost/image.h"
#include "refhost/rgba_conversion.h"
#include "tool/alpha_convention.h"

namespace facetta_tool {

// The channels of one pixel of a file: grey files name channel 0 for all
// three colours; alpha is kNoAlpha in files without it.
struct ChannelRoles {
  int count = 4;
  int red = 0;
  int green = 1;
  int blue = 2;
  int alpha = 3;
  bool hasAlpha() const { return alpha != refhost::kNoAlpha; }
  // The same offsets as bytes, for 8-bit rows.
  refhost::ChannelLayout layout() const { return {count, red, green, blue, alpha}; }
};

// Grey, grey and alpha, RGB or RGBA; none for anything else (more channels,
// or four without alpha).
std::optional<ChannelRoles> RolesOf(const OIIO::ImageSpec& spec);

// Red, green, blue, then alpha when `alpha`: the output's channels.
ChannelRoles OutputRoles(bool alpha);

// The 8-bit step nearest to a value of 0..1; out of range values are held to
// it and NaN is 0.
uint8_t NearestStep(double value);

// `width` pixels of `roles.count` values each (0..1 scale, `convention`) as
// straight 8-bit pixels. Under alpha 0 associated colour is kept as it is.
void StraightPixelsFromValues(const double* values, const ChannelRoles& roles,
                              AlphaConvention convention, int width, Pixel8* pixels);

// One row of output values (red, green, blue and maybe alpha, 0..1 scale, in
// `to`): where the effect left a pixel as it was (`after` equals `before`),
// the file's own value converted from `from`; elsewhere the effect's colour.
// Alpha is always the file's.
void ComposeValues(const double* original, const ChannelRoles& roles, AlphaConvention from,
                   const Pixel8* before, const Pixel8* after, int width, int outputChannels,
                   AlphaConvention to, double* values);

// Fills `image` from `channelCount` interleaved 8-bit straight channels per
// pixel, rows packed. One or two channels are grey; alpha comes from
// `alphaChannel`, and an image without one (alphaChannel < 0) is opaque.
void ImageFromChannels(const uint8_t* channels, int channelCount, int alphaChannel,
                       refhost::Image& image);

// Red, green, blue and, when channelCount is 4, alpha; rows packed.
std::vector<uint8_t> ChannelsFromImage(const refhost::Image& image, int channelCount);

}  // namespace facetta_tool
