// ShadeBevelPixel: one output pixel from one input pixel and the frame's
// context. Pure: it reads the context and its source, writes only its own
// destination, so calls may run in any order and on any thread.
#include "render/bevel_shading.h"

#include <algorithm>
#include <cstring>

#include "render/fixed_point.h"

namespace facetta {

namespace {

// The sides in the order in which they win ties, as keys rank them.
enum Rank : int32_t { RankRight = 0, RankLeft = 1, RankBottom = 2, RankTop = 3 };

// Where a key keeps the distance and the rank; a rank's step is the size of
// one side's litChannel tables, so the rank bits of a key are their offset.
constexpr int kKeyDistanceShift = 14;
constexpr int kKeyRankShift = 12;
constexpr int32_t kKeyRankBits = 3 << kKeyRankShift;
static_assert(sizeof(BevelContext::litChannel[0]) == 1 << kKeyRankShift);

constexpr int32_t Key(int32_t distance, int32_t rank) {
  return distance * (1 << kKeyDistanceShift) + rank * (1 << kKeyRankShift);
}
constexpr Face kFaceOfRank[4] = {FaceRight, FaceLeft, FaceBottom, FaceTop};
constexpr Rank kRankOfFace[4] = {RankTop, RankLeft, RankBottom, RankRight};

// The source channel raised or lowered by the face light, scaled by the light
// colour byte / 256. The product needs up to 40 bits; the shift is exact for
// the clamp, which takes every negative result to 0 either way.
uint8_t LitChannel(uint8_t source, int32_t faceLight, uint8_t lightColor) {
  const int64_t raised = int64_t{source} * 256 + faceLight;
  return ClampChannel((int64_t{lightColor} * raised) >> 16);
}

// The lit pixel under the side whose tables lie `tablesOffset` bytes into
// litChannel.
[[gnu::always_inline]] inline void LightPixel(const BevelContext& c, uint32_t tablesOffset,
                                              const Pixel8* source, Pixel8* destination) {
  const Pixel8 src = *source;
  const auto* lit = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const unsigned char*>(c.litChannel) + tablesOffset);
  const uint32_t word =
      uint32_t{src.alpha} | lit[src.red] | lit[256 + src.green] | lit[512 + src.blue];
  std::memcpy(destination, &word, sizeof word);
}

// The partial pixel just past the band's whole width: the lit pixel blended
// with the source by the width's fraction. One ring of the band, out of line.
[[gnu::noinline]] int32_t BlendPixel(const BevelContext& c, uint32_t rank, const Pixel8* source,
                                     Pixel8* destination) {
  const Pixel8 src = *source;
  const uint32_t(&lit)[4][256] = c.litChannel[rank];
  const uint32_t t = c.blendSourceWeight;
  const uint32_t u = kFixedOne - t;
  destination->alpha = src.alpha;
  destination->red = BlendChannel(src.red, t, static_cast<uint8_t>(lit[0][src.red] >> 8), u);
  destination->green = BlendChannel(src.green, t, static_cast<uint8_t>(lit[1][src.green] >> 16), u);
  destination->blue = BlendChannel(src.blue, t, static_cast<uint8_t>(lit[2][src.blue] >> 24), u);
  return 0;
}

// A layer whose pixels lie beyond 16 bits of the box, where the distances'
// 16-bit reductions decide the side, step by step.
[[gnu::noinline, gnu::cold]] int32_t ShadeFarPixel(const BevelContext& c, int32_t x, int32_t y,
                                                   const Pixel8* source, Pixel8* destination) {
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
  const uint32_t rank = kRankOfFace[face];
  if (distance > c.bandFloor) return BlendPixel(c, rank, source, destination);
  LightPixel(c, rank << kKeyRankShift, source, destination);
  return 0;
}

// A pixel whose key is above litKeyAbove and not above copyKeyAbove: the
// partial pixel at the band's inner edge, or any pixel of a layer whose keys
// are not exact. One ring of the band, out of line. The pixel's x and y come
// back from its keys, which hold them whole for every pixel of an output
// within 16 bits; the arguments come in the registers where the caller has
// them, so the call moves nothing but the key.
[[gnu::noinline]] int32_t ShadeBeyondLit(const BevelContext& c, int32_t xKey, int32_t yKey,
                                         const Pixel8* source, Pixel8* destination, int32_t key) {
  if (!c.keysExact) [[unlikely]] {
    return ShadeFarPixel(c, xKey >> kKeyDistanceShift, yKey >> kKeyDistanceShift, source,
                         destination);
  }
  return BlendPixel(c, static_cast<uint32_t>(key >> kKeyRankShift) & 3, source, destination);
}

// Keeps the compiler from folding the two mins of a pixel's key into one
// chain of three: taken apart, the horizontal and the vertical min run side
// by side, and the lit pixel's table loads start one step sooner.
[[gnu::always_inline]] inline int32_t Settled(int32_t value) {
#if defined(__GNUC__)
  asm("" : "+r"(value));
#endif
  return value;
}

}  // namespace

void PrepareShading(BevelContext& c, const HostRect& outputExtent) {
  c.bandCeiling = FixedCeiling(c.bevelWidth);
  c.bandFloor = FixedFloor(c.bevelWidth);

  c.rightKeyOrigin = Key(c.right - 1, RankRight);
  c.leftKeyOrigin = Key(c.left, -RankLeft);
  c.bottomKeyOrigin = Key(c.bottom - 1, RankBottom);
  c.topKeyOrigin = Key(c.top, -RankTop);
  c.blendKeyAbove = Key(c.bandFloor, RankTop);
  // Only the pixel at distance bandCeiling = bandFloor + 1 is blended.
  c.blendSourceWeight = static_cast<uint32_t>(c.bandCeiling * kFixedOne - c.bevelWidth);
  // The nearer horizontal distance is smallest at the extent's first or last
  // column and never above half the box; likewise the vertical one.
  c.keysExact = Fits16(int64_t{outputExtent.left} - c.left) &&
                Fits16(int64_t{c.right} - outputExtent.right) &&
                Fits16(int64_t{outputExtent.top} - c.top) &&
                Fits16(int64_t{c.bottom} - outputExtent.bottom);
  // Without exact keys every pixel is shaded step by step.
  c.litKeyAbove = c.keysExact ? c.blendKeyAbove : INT32_MIN;
  c.copyKeyAbove = c.keysExact ? Key(c.bandCeiling, RankTop) : INT32_MAX;

  const uint8_t colour[3] = {c.lightColor.red, c.lightColor.green, c.lightColor.blue};
  for (int rank = 0; rank < 4; ++rank) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int byte = 0; byte < 256; ++byte) {
        const uint8_t lit =
            LitChannel(static_cast<uint8_t>(byte), c.faceLight[kFaceOfRank[rank]], colour[channel]);
        c.litChannel[rank][channel][byte] = uint32_t{lit} << (8 * (channel + 1));
      }
    }
  }
}

int32_t ShadeBevelPixel(void* context, int32_t x, int32_t y, const Pixel8* source,
                        Pixel8* destination) {
  const BevelContext& c = *static_cast<const BevelContext*>(context);
  // Exact for x and y within 16 bits, where the keys need 31; wrapping, not
  // overflowing, for anything else a host may hand.
  const auto xKey = static_cast<int32_t>(static_cast<uint32_t>(x) << kKeyDistanceShift);
  const auto yKey = static_cast<int32_t>(static_cast<uint32_t>(y) << kKeyDistanceShift);
  const int32_t horizontal =
      Settled(std::min(WrappingSub(c.rightKeyOrigin, xKey), WrappingSub(xKey, c.leftKeyOrigin)));
  const int32_t vertical =
      Settled(std::min(WrappingSub(c.bottomKeyOrigin, yKey), WrappingSub(yKey, c.topKeyOrigin)));
  const int32_t nearest = std::min(horizontal, vertical);
  if (nearest > c.litKeyAbove) {
    // Most of a frame lies beyond the band from every side and is copied.
    if (nearest > c.copyKeyAbove) [[likely]] {
      *destination = *source;
      return 0;
    }
    return ShadeBeyondLit(c, xKey, yKey, source, destination, nearest);
  }
  LightPixel(c, static_cast<uint32_t>(nearest & kKeyRankBits), source, destination);
  return 0;
}

}  // namespace facetta
