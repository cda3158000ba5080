// Storing a finished frame in a file. The writer hands an encoder the final
// spec (size, channels, data type, alpha convention, metadata) and the rows
// in that type; the image library's encoder serves every format, and a
// format-specific one can take over a format in EncoderFor.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <functional>
#include <string>

#include "imageio/png/png_encoder.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::imageio {

struct EncodableFrame {
  // What the file is to hold; `spec.format` is a type the format stores.
  OIIO::ImageSpec spec;
  // Rows [firstRow, endRow), packed, interleaved, of type spec.format; safe
  // from several threads for rows apart.
  std::function<void(int firstRow, int endRow, std::byte* rows)> fillRows;
  // PNG's level, and a pool to split the frame across (null: the calling
  // thread): PNG deflates bands on it, every encoder fills rows on it.
  int pngCompression = png::kDefaultPngCompression;
  util::ThreadPool* pool = nullptr;
};

// Writes `frame` as a whole file of `formatName` at `path`. Throws an output
// ImageError naming `shownName`, or an interruption ImageError when the run is
// stopped between two strips. The image library's writers may not learn
// that a disk took only part of a file; the tool's own check every write.
using FrameEncoder = void (*)(const EncodableFrame& frame, const std::string& formatName,
                              const std::string& path, const std::string& shownName);

void EncodeWithImageLibrary(const EncodableFrame& frame, const std::string& formatName,
                            const std::string& path, const std::string& shownName);

FrameEncoder EncoderFor(const std::string& formatName);

}  // namespace facetta::imageio
