// Between the interleaved channels of image files and the plug-in's Pixel8
// (alpha, red, green, blue, straight colour, 8 bits): which channel of a
// file is which, and one row at a time in each direction, at any depth and in
// either alpha convention.
#pragma once

#include <cstdint>
#include <optional>

#include "imageio/alpha_convention.h"
#include "imageio/image_description.h"
#include "imageio/working_space.h"
#include "refhost/image.h"
#include "refhost/rgba_conversion.h"

namespace facetta::imageio {

// The channels of one pixel of a file; alpha is kNoAlpha in files without it.
using ChannelRoles = refhost::ChannelLayout;

// Grey, grey and alpha, RGB or RGBA; none for anything else (more channels,
// or four without alpha).
std::optional<ChannelRoles> RolesOf(const ImageDescription& description);

// Red, green, blue, then alpha when `alpha`: the output's channels.
ChannelRoles OutputRoles(bool alpha);

// `width` pixels of `roles.count` values each (0..1 scale, `convention`) as
// straight 8-bit pixels. Under alpha 0 associated colour is kept as it is.
// With `encode`, colour is taken as linear light and encoded with the sRGB
// transfer function first.
void StraightPixelsFromValues(const double* values, const ChannelRoles& roles,
                              AlphaConvention convention, int width, Pixel8* pixels,
                              bool encode = false);

// One row of output values (red, green, blue and maybe alpha, 0..1 scale, in
// `to`): where the effect left a pixel as it was (`after` equals `before`),
// the file's own value converted from `from`; elsewhere the effect's colour.
// Alpha is always the file's.
// With `decode`, the effect's colour is sRGB-encoded and decoded to linear
// light. Returns how many of the pixels the effect changed held a colour
// above 1 (straight), which its 8 bits could not.
int ComposeValues(const double* original, const ChannelRoles& roles, AlphaConvention from,
                  const Pixel8* before, const Pixel8* after, int width, int outputChannels,
                  AlphaConvention to, double* values, bool decode = false);

}  // namespace facetta::imageio
