/*
 * Builds the images and parameter records that render tests use, and turns rendered images back
 * into packed channel bytes. Filled and Noise produce inputs, Frame wraps an input and its values
 * in the records a host passes, and RenderFrame sends them with the render command. Image
 * coordinates follow the extent, which need not start at zero.
 */
#include "tests/support/frame.h"

#include <algorithm>
#include <cstring>

#include "refhost/rgba_conversion.h"

namespace facetta::test {

// A Box includes its last column and row while a HostRect ends one past them, hence the extra 1.
// Columns 2 to 5 with margin 1 become 1 to 7.
HostRect Around(const Box& box, int32_t margin) {
  return {box.left - margin, box.top - margin, box.right + 1 + margin, box.bottom + 1 + margin};
}

void Paint(refhost::Image& image, const HostRect& area, Pixel8 pixel) {
  const HostRect& extent = image.extent();
  // Clipping to the extent keeps the writes inside the image. An area wholly outside it gives
  // empty loops.
  for (int32_t y = std::max(area.top, extent.top); y < std::min(area.bottom, extent.bottom); ++y) {
    for (int32_t x = std::max(area.left, extent.left); x < std::min(area.right, extent.right);
         ++x) {
      image.at(x, y) = pixel;
    }
  }
}

refhost::Image Filled(const HostRect& extent, Pixel8 pixel) {
  refhost::Image image(extent);
  Paint(image, extent, pixel);
  return image;
}

refhost::Image Noise(const HostRect& extent, uint32_t seed, int opaqueOneIn, int32_t padding) {
  refhost::Image image(extent, padding);
  uint32_t state = seed;
  // A linear congruential step that relies on unsigned wrap-around. Its lowest bits repeat
  // soonest, so they are shifted out, leaving 24 bits: one byte for each colour channel.
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int32_t y = extent.top; y < extent.bottom; ++y) {
    for (int32_t x = extent.left; x < extent.right; ++x) {
      const uint32_t colour = next();
      // Each pixel takes two draws whether opaque or not, so one seed gives the same colours for
      // any opaqueOneIn. That argument must not be 0; 1 makes all pixels opaque.
      const bool opaque = next() % static_cast<uint32_t>(opaqueOneIn) == 0;
      // 1 + colour % 255 lies in 1 to 255, so a pixel chosen as opaque cannot end up with alpha 0.
      image.at(x, y) = {static_cast<uint8_t>(opaque ? 1 + colour % 255 : 0),
                        static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                        static_cast<uint8_t>(colour >> 16)};
    }
  }
  return image;
}

Frame::Frame(const refhost::Image& input, const refhost::ParamValues& values) {
  std::memset(records, 0, sizeof records);
  records[ParamInput].u.layer.world = input.world();
  records[ParamEdgeThickness].paramType = ParamTypeFixedSlider;
  records[ParamEdgeThickness].u.slider.value = values.edgeThickness;
  records[ParamLightAngle].paramType = ParamTypeAngle;
  records[ParamLightAngle].u.angle.value = values.lightAngle;
  records[ParamLightColor].paramType = ParamTypeColor;
  records[ParamLightColor].u.color.value = values.lightColor;
  records[ParamLightIntensity].paramType = ParamTypeFixedSlider;
  records[ParamLightIntensity].u.slider.value = values.lightIntensity;
  // The pointers lead into this object's own records; a memberwise copy would still point at the
  // original's.
  for (int32_t index = 0; index < ParamCount; ++index) params[index] = &records[index];
}

int32_t RenderFrame(refhost::EffectHost& host, Frame& frame, refhost::Image& output) {
  return host.Command(CmdRenderFrame, frame.params, &output.world());
}

std::vector<uint8_t> ChannelsFromImage(const refhost::Image& image, int channelCount) {
  const std::size_t stride = static_cast<std::size_t>(channelCount);
  std::vector<uint8_t> channels(static_cast<std::size_t>(image.width()) *
                                static_cast<std::size_t>(image.height()) * stride);
  // Colour takes offsets 0 to 2, so channelCount must be at least 3. With 3, alpha is dropped.
  const refhost::ChannelLayout layout{channelCount, 0, 1, 2,
                                      channelCount == 4 ? 3 : refhost::kNoAlpha};
  refhost::BytesFromImageRows(image, 0, image.height(), channels.data(),
                              std::ptrdiff_t{image.width()} * channelCount, layout);
  return channels;
}

}  // namespace facetta::test
