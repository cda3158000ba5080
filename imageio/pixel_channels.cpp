/*
 * Turns a row of a file's channel values into the 8-bit straight pixels an effect works on, and
 * turns the effect's result back into a row of output values. RolesOf settles which channel is
 * which, and both row functions read the file's values through those roles. ComposeValues needs
 * the original values again, with the 8-bit rows from before and after the effect, because pixels
 * the effect left alone keep the file's own precision. No state is kept between calls.
 */
#include "imageio/pixel_channels.h"

#include <strings.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace facetta::imageio {

namespace {

bool SamePixel(const Pixel8& a, const Pixel8& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The channel the reader says holds alpha, else the last channel when its
// name says so: some readers (GIF's) name it without saying.
int AlphaChannelOf(const ImageDescription& description) {
  if (description.alphaChannel >= 0 && description.alphaChannel < description.channels) {
    return description.alphaChannel;
  }
  const int last = description.channels - 1;
  if (last > 0 && static_cast<std::size_t>(last) < description.channelNames.size()) {
    const char* name = description.channelNames[static_cast<std::size_t>(last)].c_str();
    if (strcasecmp(name, "A") == 0 || strcasecmp(name, "Alpha") == 0) return last;
  }
  return refhost::kNoAlpha;
}

}  // namespace

std::optional<ChannelRoles> RolesOf(const ImageDescription& description) {
  const int alpha = AlphaChannelOf(description);
  switch (description.channels) {
    case 1:
      // Red, green and blue all read channel 0, so the row functions need no case for grey.
      return ChannelRoles{1, 0, 0, 0, refhost::kNoAlpha};
    case 2:
      // Two channels are taken only as grey and alpha in that order; a second channel of some
      // other meaning makes the layout unknown.
      if (alpha != 1) return std::nullopt;
      return ChannelRoles{2, 0, 0, 0, 1};
    case 3:
      return ChannelRoles{3, 0, 1, 2, refhost::kNoAlpha};
    case 4:
      if (alpha != 3) return std::nullopt;
      return ChannelRoles{4, 0, 1, 2, 3};
    default:
      return std::nullopt;
  }
}

ChannelRoles OutputRoles(bool alpha) {
  return alpha ? ChannelRoles{4, 0, 1, 2, 3} : ChannelRoles{3, 0, 1, 2, refhost::kNoAlpha};
}

void StraightPixelsFromValues(const double* values, const ChannelRoles& roles,
                              AlphaConvention convention, int width, Pixel8* pixels, bool encode) {
  const bool divide = roles.hasAlpha() && convention == AlphaConvention::kAssociated;
  for (int x = 0; x < width; ++x, values += roles.count) {
    const double alpha = roles.hasAlpha() ? values[roles.alpha] : 1.0;
    double red = values[roles.red];
    double green = values[roles.green];
    double blue = values[roles.blue];
    // Associated red 0.25 under alpha 0.5 becomes straight 0.5. Alpha 0 has nothing to divide by.
    if (divide && alpha > 0.0) {
      red /= alpha;
      green /= alpha;
      blue /= alpha;
    }
    pixels[x] = encode ? Pixel8{NearestStep(alpha), EncodeSrgbStep(red), EncodeSrgbStep(green),
                                EncodeSrgbStep(blue)}
                       : Pixel8{NearestStep(alpha), NearestStep(red), NearestStep(green),
                                NearestStep(blue)};
  }
}

int ComposeValues(const double* original, const ChannelRoles& roles, AlphaConvention from,
                  const Pixel8* before, const Pixel8* after, int width, int outputChannels,
                  AlphaConvention to, double* values, bool decode) {
  const bool convert = roles.hasAlpha() && from != to;
  const bool multiply = roles.hasAlpha() && to == AlphaConvention::kAssociated;
  const bool associatedFrom = roles.hasAlpha() && from == AlphaConvention::kAssociated;
  int clipped = 0;
  for (int x = 0; x < width; ++x, original += roles.count, values += outputChannels) {
    const double alpha = roles.hasAlpha() ? original[roles.alpha] : 1.0;
    double colour[3];
    // Alpha is part of the comparison, so an effect that changes alpha alone also sends the pixel
    // to the other branch, where its colour comes from 8 bits.
    if (SamePixel(before[x], after[x])) {
      colour[0] = original[roles.red];
      colour[1] = original[roles.green];
      colour[2] = original[roles.blue];
      if (convert) {
        for (double& c : colour) {
          if (to == AlphaConvention::kAssociated) {
            c *= alpha;
          } else if (alpha > 0.0) {
            c /= alpha;
          }
        }
      }
    } else {
      // Colour above `scale` is above 1 once straight: associated red 0.6 under alpha 0.5 is 1.2
      // and counts, 0.4 is 0.8 and does not. A pixel counts once, however many of its channels are
      // over.
      const double scale = associatedFrom && alpha > 0.0 ? alpha : 1.0;
      if (original[roles.red] > scale || original[roles.green] > scale ||
          original[roles.blue] > scale) {
        ++clipped;
      }
      if (decode) {
        colour[0] = DecodeSrgbStep(after[x].red);
        colour[1] = DecodeSrgbStep(after[x].green);
        colour[2] = DecodeSrgbStep(after[x].blue);
      } else {
        colour[0] = after[x].red / 255.0;
        colour[1] = after[x].green / 255.0;
        colour[2] = after[x].blue / 255.0;
      }
      // This is the file's alpha, not the effect's, so the colour agrees with the alpha stored
      // beside it.
      if (multiply) {
        for (double& c : colour) c *= alpha;
      }
    }
    values[0] = colour[0];
    values[1] = colour[1];
    values[2] = colour[2];
    if (outputChannels == 4) values[3] = alpha;
  }
  return clipped;
}

}  // namespace facetta::imageio
