// frei0r's RGBA8888 frames (bytes red, green, blue, alpha, rows packed) to and
// from the effect's Pixel8 images (alpha, red, green, blue). Alpha is carried
// through unchanged; the frame is as wide as the image.
#pragma once

#include <cstdint>

#include "refhost/image.h"

namespace frei0r_adapter {

// Rows [firstRow, endRow), counted from the top of both.
void ImportRows(const uint32_t* frame, refhost::Image& image, int32_t firstRow, int32_t endRow);
void ExportRows(const refhost::Image& image, uint32_t* frame, int32_t firstRow, int32_t endRow);

}  // namespace frei0r_adapter
