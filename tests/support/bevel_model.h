// The render written out plainly, one step after another, with none of the
// plug-in's precomputation: what the fuzz target compares every shaded frame
// with, so that a faster kernel cannot drift from the arithmetic it replaces.
#pragma once

#include <cstdint>

#include "refhost/effect_host.h"
#include "refhost/image.h"

namespace facetta::test {

// The opaque box as the bounds scan finds it: all four bounds inclusive.
struct OpaqueBox {
  int16_t left, top, right, bottom;
};

// The output of a render whose box is `box` (non-empty, within 16 bits),
// over `outputExtent`, from `input` and `values` (clamped into their declared
// ranges as the plug-in clamps them).
refhost::Image ModelRender(const refhost::Image& input, const HostRect& outputExtent,
                           const OpaqueBox& box, const refhost::ParamValues& values);

}  // namespace facetta::test
