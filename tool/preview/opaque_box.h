// The box the effect bevels: the smallest rectangle holding every pixel whose
// alpha is not 0, as the plug-in finds it before it shades. The page draws
// it and its band over the frame, and tells the band's width in pixels.
#pragma once

#include <optional>

#include "host/host_interface.h"
#include "refhost/image.h"
#include "util/thread_pool.h"

namespace facetta::preview {

// Inclusive bounds, in pixels from the image's top-left corner.
struct OpaqueBox {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// nullopt when no pixel has alpha, or the box has no width or height (the
// effect then clears the frame).
std::optional<OpaqueBox> FindOpaqueBox(const refhost::Image& image, util::ThreadPool& pool);

// The band's width in pixels for an Edge Thickness (16.16): the fraction of
// the box's shorter side, its sides measured as the effect measures them
// (right - left, bottom - top).
double BandPixels(const OpaqueBox& box, Fixed edgeThickness);

}  // namespace facetta::preview
