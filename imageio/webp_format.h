// WebP through libwebp: the image library's reader hands colour under alpha
// premultiplied in 8 bits, which loses it where alpha is low, and does not
// say whether a file is lossless; its writer's lossless mode converts the
// colour on the way. Still files are read here in straight colour, and
// lossless frames written here exactly; lossy frames, and animations, are
// the library's.
#pragma once

#include <memory>
#include <string>

#include "imageio/image_description.h"
#include "imageio/image_library.h"
#include "imageio/pixel_source.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::imageio {

// A source for the still WebP file at `path`, its metadata marked lossless
// as the library's writer names it ("compression" "lossless") where it is,
// so that an output in its format stays lossless; null for anything else.
std::unique_ptr<PixelSource> OpenWebp(const std::string& path);

// Whether a frame is to be written here: one marked lossless.
bool WritesWebpHere(const EncodableFrame& frame);

// Writes a lossless frame of 8-bit RGB or RGBA; throws an ImageError naming
// `shownName`.
void EncodeLosslessWebp(const EncodableFrame& frame, int compression, util::ThreadPool* pool,
                        const std::string& path, const std::string& shownName);

}  // namespace facetta::imageio
