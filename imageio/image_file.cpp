/*
 * Checks, measures, reads and writes whole image files. A write lays out the output from the
 * source and the settings, composes rows on demand from the source and the rendered pixels, and
 * lets a native encoder or the image library pull them into a temporary file. Only then is the
 * file finished, so a failure on the way throws before that step.
 */
#include "imageio/image_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "imageio/alpha_convention.h"
#include "imageio/frame_composition.h"
#include "imageio/image_errors.h"
#include "imageio/image_library.h"
#include "imageio/image_metadata.h"
#include "imageio/image_reader.h"
#include "imageio/image_strips.h"
#include "imageio/output_file.h"
#include "imageio/output_format.h"
#include "imageio/standard_streams.h"
#include "util/atomic_file.h"
#include "util/readable_file.h"
#include "util/resource_limits.h"
#include "util/thread_pool.h"

namespace facetta::imageio {

std::optional<ImageSize> DeclaredImageSize(const std::string& path) {
  std::string error;  // not knowing is the answer
  // Only the source's description is used here; no pixels are asked for, so a file cut short can
  // still give a size.
  const std::unique_ptr<PixelSource> source = OpenSource(path, error);
  if (!source) return std::nullopt;
  return ImageSize{source->description().width, source->description().height};
}

std::optional<ImageSize> WholeImageSize(const std::string& path) {
  try {
    ImageReader reader(path, path);
    if (!reader.DecodesWhole()) return std::nullopt;
    return ImageSize{reader.description().width, reader.description().height};
  } catch (const ImageError& error) {
    // Only an input error means the file is not whole. Lack of memory or a stop says nothing about
    // the file, so it goes on to the caller.
    if (error.kind() != ImageErrorKind::kInput) throw;
    return std::nullopt;  // not an image the tool reads: not a finished frame
  }
}

void CheckReadable(const std::string& path) {
  if (const std::optional<std::string> why = util::WhyNotReadable(path)) RefuseInput(path, *why);
  // The image library's null reader makes up an image for any name in its
  // format; a native format's name is never one.
  if (!NativeFormatFor(path) && TheImageLibrary().NamesNullFormat(path)) {
    RefuseInput(path, "the extension names the image library's null format, which reads no file");
  }
}

void CheckOutputFormat(const std::string& path, const OutputSettings& settings) {
  if (!IsStandardStream(path)) {
    // The writer returned is not used; the call is made for the error it throws. Standard output
    // with no format set passes without a check.
    WriterFor(path, path);
  } else if (!settings.format.empty()) {
    WriterFor(settings.format, kStandardOutputName);
  }
}

std::size_t WriteRenderedImage(
    const SourceImage& source, const refhost::Image& rendered, const std::string& path,
    const OutputSettings& settings,
    const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  OutputFile file(path, settings, source.formatName);
  const std::string& shownName = file.shownName();
  const RenderedLayout layout = RenderedLayoutOf(source, file, settings);
  EncodableFrame frame;
  frame.description = layout.description;
  const FrameComposition composition(source, rendered, layout.roles, layout.description.type,
                                     layout.convention);

  // The frame's description must be set before this, as the choice of encoder is given the frame
  // as well as the format's name.
  if (const NativeFormat* native = NativeEncoderFor(file.formatName(), frame)) {
    // The native encoders split the frame across the pool themselves.
    frame.fillRows = [&composition](int firstRow, int endRow, std::byte* rows) {
      composition.FillRows(firstRow, endRow, rows);
    };
    const int compression = CompressionOf(*native, settings.formatSettings);
    native->encode(frame, compression, settings.pool, file.temporaryPath(), shownName);
  } else {
    // The stop check runs once per call, before the rows are filled. The lambda refers to locals
    // of this function, so the encoding has to end before it returns.
    frame.fillRows = [&, filled = RowsOnPool(composition, frame.description, settings.pool)](
                         int firstRow, int endRow, std::byte* rows) {
      StopIfInterrupted(shownName);
      filled(firstRow, endRow, rows);
    };
    TheImageLibrary().Encode({&frame, 1}, file.formatName(), file.temporaryPath(), shownName);
    // The file is decoded again while it still has its temporary name, ahead of Finish, so the
    // check's verdict comes before the file is put in place.
    file.CheckWhole(WholeImageSize(file.temporaryPath()).has_value());
  }
  file.Finish(beforeCommit);
  return composition.clipped();
}

refhost::Image ReadImageFile(const std::string& path) {
  CheckReadable(path);
  return ImageReader(path, path).Read().pixels;
}

void WriteImageFile(const refhost::Image& image, const std::string& path,
                    const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  // The image serves as both source and rendered result. Four 8-bit channels make it RGBA with
  // alpha last, and default settings leave the output's name to choose the format.
  SourceImage source;
  source.description = DescribeImage(image.width(), image.height(), 4, SampleType::kUInt8);
  source.formatName = "png";
  source.pixels = image;
  WriteRenderedImage(source, image, path, {}, beforeCommit);
}

}  // namespace facetta::imageio
