/*
 * Stores a finished frame through the image library, or hands PNG to its own encoder. The library
 * path pulls rows from the frame one strip at a time into a single reused buffer, so memory stays
 * at one strip however tall the image is. A stop request is noticed between strips.
 */
#include "imageio/image_encoder.h"

#include <algorithm>
#include <vector>

#include "imageio/image_errors.h"
#include "imageio/image_strips.h"
#include "imageio/png_format.h"
#include "util/thread_pool.h"

namespace facetta::imageio {

void EncodeWithImageLibrary(const EncodableFrame& frame, const std::string& formatName,
                            const std::string& path, const std::string& shownName) {
  auto output = OIIO::ImageOutput::create(formatName);
  if (!output) RefuseOutput(shownName, "no writer for " + formatName + " files");
  output->threads(1);
  const OIIO::ImageSpec& spec = frame.spec;
  const auto fail = [&] {
    FailWrite(shownName, "cannot write (" + FirstComplaint(output->geterror()) + ")");
  };
  if (!output->open(path, spec)) fail();
  const std::size_t rowBytes = spec.scanline_bytes();
  const int stripRows = RowsPerStrip(rowBytes, spec.height);
  std::vector<std::byte> strip(rowBytes * static_cast<std::size_t>(stripRows));
  // With 100 rows and strips of 32, y runs 0, 32, 64, 96 and the last strip holds 4 rows.
  for (int y = 0; y < spec.height; y += stripRows) {
    StopIfInterrupted(shownName);
    const int end = std::min(spec.height, y + stripRows);
    // begin and stop count from the strip's top: the frame's rows need y added, the buffer offset
    // does not.
    const auto fill = [&](int64_t begin, int64_t stop) {
      frame.fillRows(y + static_cast<int>(begin), y + static_cast<int>(stop),
                     strip.data() + static_cast<std::size_t>(begin) * rowBytes);
    };
    if (frame.pool) {
      frame.pool->ParallelFor(end - y, RowsPerTask(spec.width), fill);
    } else {
      fill(0, end - y);
    }
    // Rows count from the data window's top.
    if (!output->write_scanlines(spec.y + y, spec.y + end, 0, spec.format, strip.data())) fail();
  }
  // A failure reported only on closing still counts as a failed write.
  if (!output->close()) fail();
}

FrameEncoder EncoderFor(const std::string& formatName) {
  return formatName == "png" ? EncodePng : EncodeWithImageLibrary;
}

}  // namespace facetta::imageio
