// A frame sent at the size the page shows it: at fit zoom a 4K frame fills
// some 1500 x 850 screen pixels, and moving all 33 MB of it to the page costs
// more than rendering it. The effect still renders the whole frame, so the
// look is exact; only the sending is scaled.
#pragma once

#include <cstdint>
#include <utility>

#include "refhost/image.h"

namespace facetta::preview {

// The size a width x height frame is sent at to fit within fitWidth x
// fitHeight, keeping its shape: its own size when it fits, never larger.
std::pair<int32_t, int32_t> SentSize(int32_t width, int32_t height, int32_t fitWidth,
                                     int32_t fitHeight);

// Rows [firstRow, endRow) of `image` scaled down to sentWidth x sentHeight,
// as RGBA bytes with rows packed. Each sent pixel is the mean of the frame's
// pixels that fall in it (columns x * width / sentWidth up to the next
// one's), its colour weighted by alpha so that transparent pixels lend it
// none of theirs; rounded to nearest.
void ScaledRgbaRows(const refhost::Image& image, int32_t sentWidth, int32_t sentHeight,
                    int32_t firstRow, int32_t endRow, uint8_t* bytes);

}  // namespace facetta::preview
