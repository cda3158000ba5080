// Images whose rows are padded with guard bytes, so that a service or a pixel
// function writing past either end of a row changes a byte that no pixel owns.
// A write before the first row leaves the storage altogether, which the
// address sanitizer sees.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "refhost/image.h"

namespace facetta::test {

inline constexpr int32_t kGuardPixels = 3;

// The number of pixels a HostRect side holds; inverted sides hold none.
int64_t SpanOf(int32_t low, int32_t high);

// An image of `extent`, every pixel `fill`, with guard bytes after each row.
refhost::Image GuardedImage(const HostRect& extent, Pixel8 fill);

// True when no guard byte of an image made by GuardedImage has changed.
bool GuardsIntact(const refhost::Image& image);

}  // namespace facetta::test
