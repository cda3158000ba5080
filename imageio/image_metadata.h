// What of an input's metadata goes to its output: everything that describes
// the image (ICC profile, resolution, colour space, comments, Exif, ...),
// nothing that describes how the input file laid out its bytes.
#pragma once

#include <string>

#include "imageio/image_description.h"
#include "imageio/image_library.h"

namespace facetta::imageio {

// Copies the metadata of `input` (read from a file of `inputFormat`) into
// `output` (to be written as `outputFormat`). `sameType` says whether the
// output stores the input's data type, so that a bit depth stated for it
// still holds.
void CarryMetadata(const Metadata& input, const std::string& inputFormat,
                   const std::string& outputFormat, bool sameType, Metadata& output);

// Where the pixels sit in the picture (an EXR's data window within its
// display window) goes to `output` where `writer` keeps it; elsewhere the
// pixels stand at 0, 0 and the display window is theirs.
void CarryPlacement(const ImageDescription& input, const WriterTraits& writer,
                    ImageDescription& output);

}  // namespace facetta::imageio
