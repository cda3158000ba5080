// The layers the benchmark renders: what a compositing host typically hands
// the effect, an opaque shape inside transparent margins.
#pragma once

#include <cstdint>

#include "refhost/image.h"

namespace facetta::bench {

// A rounded rectangle with a soft edge and a colour gradient, a tenth of the
// frame in from every side; the extent is (0, 0, width, height). The bounds
// scan finds the shape's box, the shading lights the margins and the band and
// copies the interior, and the output clear runs.
refhost::Image RealisticLayer(int32_t width, int32_t height);

// Every pixel opaque, so the box is the whole extent less its last column
// and row, and the band width alone decides how many pixels are lit.
refhost::Image OpaqueLayer(int32_t width, int32_t height);

}  // namespace facetta::bench
