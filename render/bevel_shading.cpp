// ShadeBevelPixel: one output pixel from one input pixel and the frame's
// context. Pure: it reads the context and its source, writes only its own
// destination, so calls may run in any order and on any thread.
#include "render/bevel_context.h"
#include "render/fixed_point.h"

namespace facetta {

namespace {

// The source channel raised or lowered by the face light, scaled by the light
// colour byte / 256. The product needs up to 40 bits; the shift is exact for
// the clamp, which takes every negative result to 0 either way.
inline uint8_t LitChannel(uint8_t source, int32_t faceLight, uint8_t lightColor) {
  const int64_t raised = int64_t{source} * 256 + faceLight;
  return ClampChannel((int64_t{lightColor} * raised) >> 16);
}

}  // namespace

int32_t ShadeBevelPixel(void* context, int32_t x, int32_t y, const Pixel8* source,
                        Pixel8* destination) {
  const BevelContext& c = *static_cast<const BevelContext*>(context);

  // Distances to the four sides; right and bottom are inclusive, so the last
  // opaque column and row lie at -1.
  const int32_t left = WrappingSub(x, c.left);
  const int32_t right = WrappingSub(WrappingSub(c.right, 1), x);
  const int32_t top = WrappingSub(y, c.top);
  const int32_t bottom = WrappingSub(WrappingSub(c.bottom, 1), y);

  // Ties go to right over left, bottom over top, horizontal over vertical.
  const int32_t horizontal = left < right ? left : right;
  const int32_t vertical = top < bottom ? top : bottom;
  const int16_t horizontal16 = static_cast<int16_t>(horizontal);
  const bool verticalWins = vertical < horizontal16;
  const int32_t distance = verticalWins ? static_cast<int16_t>(vertical) : horizontal16;

  if (distance > c.bandCeiling) {
    *destination = *source;
    return 0;
  }

  const int32_t face =
      verticalWins ? (top < bottom ? FaceTop : FaceBottom) : (left < right ? FaceLeft : FaceRight);
  const int32_t light = c.faceLight[face];
  const Pixel8 src = *source;
  Pixel8 lit{src.alpha, LitChannel(src.red, light, c.lightColor.red),
             LitChannel(src.green, light, c.lightColor.green),
             LitChannel(src.blue, light, c.lightColor.blue)};

  if (distance > c.bandFloor) {
    // The partial pixel just past the band's whole width, weighted by the
    // width's fraction: t = 65536 - frac, u = frac.
    const uint32_t t = static_cast<uint32_t>(distance * kFixedOne - c.bevelWidth);
    const uint32_t u = kFixedOne - t;
    lit.red = BlendChannel(src.red, t, lit.red, u);
    lit.green = BlendChannel(src.green, t, lit.green, u);
    lit.blue = BlendChannel(src.blue, t, lit.blue, u);
  }
  *destination = lit;
  return 0;
}

}  // namespace facetta
