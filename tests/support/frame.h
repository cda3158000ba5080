// Worlds and parameter values for render tests, and the parameter array a
// host hands to a render.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "host/host_interface.h"
#include "refhost/effect_host.h"
#include "refhost/image.h"

inline bool operator==(const Pixel8& a, const Pixel8& b) {
  return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

inline void PrintTo(const Pixel8& p, std::ostream* os) {
  *os << "(" << int{p.alpha} << ", " << int{p.red} << ", " << int{p.green} << ", " << int{p.blue}
      << ")";
}

namespace facetta::test {

constexpr Fixed Degrees(int32_t degrees) { return degrees * 0x10000; }

inline constexpr Pixel8 kOpaqueWhite{255, 255, 255, 255};
inline const refhost::ParamValues kDefaultValues{0x1999, Degrees(-60), kOpaqueWhite, 0x6666};

// An opaque box as the effect finds it: right and bottom are the last
// opaque column and row, not one past them.
struct Box {
  int32_t left, top, right, bottom;
};

// The box's pixels as a HostRect, grown by `margin` on every side.
HostRect Around(const Box& box, int32_t margin = 0);

// Sets every pixel of `area` (clipped to the image) to `pixel`.
void Paint(refhost::Image& image, const HostRect& area, Pixel8 pixel);

// An image of `extent` with every pixel `pixel`.
refhost::Image Filled(const HostRect& extent, Pixel8 pixel);

// Pixels drawn from `seed`: any colour, and about one in `opaqueOneIn` with
// a non-zero alpha. Rows are padded by `padding` pixels.
refhost::Image Noise(const HostRect& extent, uint32_t seed, int opaqueOneIn, int32_t padding = 0);

// The five parameter records of a render, built by hand so that a test knows
// where each one lies: the input world inline at index 0, then the values.
struct Frame {
  Frame(const refhost::Image& input, const refhost::ParamValues& values);
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  WorldRecord& input() { return records[ParamInput].u.layer.world; }

  ParamDefRecord records[ParamCount];
  ParamDefRecord* params[ParamCount];
};

// CmdRenderFrame with the frame's parameters into `output`.
int32_t RenderFrame(refhost::EffectHost& host, Frame& frame, refhost::Image& output);

// Red, green, blue and, when channelCount is 4, alpha, 8 bits each; rows packed.
std::vector<uint8_t> ChannelsFromImage(const refhost::Image& image, int channelCount);

}  // namespace facetta::test
