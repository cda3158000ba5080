// Text chunks that follow a PNG's pixel data. The image library's PNG reader
// stops at the pixels, and some writers (ImageMagick among them) put their
// comments and labels after them, so without this they would be lost.
#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

namespace facetta_tool {

// Adds every tEXt, zTXt and iTXt chunk after the first IDAT of the PNG file
// at `path` to `spec` as a text attribute, named as the image library names
// the same keyword before the pixels. An attribute `spec` already has is
// kept. A chunk whose checksum or layout is wrong is left out, as PNG readers
// treat damaged ancillary chunks; the pixels decide whether a file is sound.
void AddTextAfterPixels(const std::string& path, OIIO::ImageSpec& spec);

}  // namespace facetta_tool
