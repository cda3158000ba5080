// One render decoded from arbitrary bytes: extents anywhere in the 32-bit
// plane, parameter values in and out of their declared ranges, and pixels.
// The fuzz target's input, and the regular tests' replay of its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refhost/effect_host.h"

namespace facetta::test {

// The declared ranges of the two sliders; values outside them are clamped.
inline constexpr Fixed kMaxEdgeThickness = 0x8000;
inline constexpr Fixed kMaxLightIntensity = 0x10000;

struct RenderCase {
  HostRect inputExtent{};
  HostRect outputExtent{};
  refhost::ParamValues values;
  std::vector<Pixel8> inputPixels;  // row by row over the input's extent
  uint32_t visitSeed = 1;           // order of the shuffled host's visits
};

// Any bytes make a case: missing bytes read as zero. Extents reach from
// 0 to 300 pixels a side (some 32800 for a strip of one or two rows), anywhere
// in the 32-bit plane, possibly inside out; values may lie outside their
// declared ranges.
RenderCase DecodeRenderCase(const uint8_t* data, std::size_t size);

}  // namespace facetta::test
