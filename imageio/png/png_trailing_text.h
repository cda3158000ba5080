// Text chunks that follow a PNG's pixel data. The image library's PNG reader
// stops at the pixels, and some writers (ImageMagick among them) put their
// comments and labels after them, so without this they would be lost.
#pragma once

#include <string>
#include <vector>

#include "imageio/png/png_encoder.h"

namespace facetta::png {

// Every tEXt, zTXt and iTXt chunk after the first IDAT of the PNG file at
// `path`, in file order. A chunk whose checksum or layout is wrong is left
// out, as PNG readers treat damaged ancillary chunks; the pixels decide
// whether a file is sound. Empty when the file cannot be opened; throws
// std::system_error when no descriptor could be had to open it.
std::vector<PngText> TextAfterPixels(const std::string& path);

}  // namespace facetta::png
