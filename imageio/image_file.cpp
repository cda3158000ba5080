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
#include "imageio/output_format.h"
#include "imageio/standard_streams.h"
#include "util/atomic_file.h"
#include "util/readable_file.h"
#include "util/resource_limits.h"
#include "util/thread_pool.h"

namespace facetta::imageio {

namespace {

namespace fs = std::filesystem;

// The format an output is written in: its extension's, or for "-" the one
// --format names, or else the input's.
WriterTraits OutputWriterOf(const std::string& path, const OutputSettings& settings,
                            const std::string& inputFormat, std::string& shownName) {
  if (IsStandardStream(path)) {
    shownName = kStandardOutputName;
    return WriterFor(settings.format.empty() ? inputFormat : settings.format, shownName);
  }
  shownName = path;
  return WriterFor(path, path);
}

// The rows of a frame, filled on the pool when there is one.
std::function<void(int, int, std::byte*)> FilledOnPool(const FrameComposition& composition,
                                                       const ImageDescription& description,
                                                       util::ThreadPool* pool) {
  const std::size_t rowBytes = description.rowBytes();
  return [&composition, pool, rowBytes, width = description.width](int firstRow, int endRow,
                                                                   std::byte* rows) {
    const auto fill = [&](int64_t begin, int64_t stop) {
      composition.FillRows(firstRow + static_cast<int>(begin), firstRow + static_cast<int>(stop),
                           rows + static_cast<std::size_t>(begin) * rowBytes);
    };
    if (pool) {
      pool->ParallelFor(endRow - firstRow, RowsPerTask(width), fill);
    } else {
      fill(0, endRow - firstRow);
    }
  };
}

}  // namespace

std::optional<ImageSize> DeclaredImageSize(const std::string& path) {
  std::string error;  // not knowing is the answer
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
    WriterFor(path, path);
  } else if (!settings.format.empty()) {
    WriterFor(settings.format, kStandardOutputName);
  }
}

std::size_t WriteRenderedImage(
    const SourceImage& source, const refhost::Image& rendered, const std::string& path,
    const OutputSettings& settings,
    const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  std::string shownName;
  const WriterTraits writer = OutputWriterOf(path, settings, source.formatName, shownName);
  const std::string& formatName = writer.formatName;
  const bool toStream = IsStandardStream(path);
  // Standard output gets a copy of a complete file, which is never renamed.
  std::optional<util::AtomicFile> made;
  try {
    made.emplace(toStream ? TemporaryFolder() + "/facetta-output" + ExtensionFor(formatName)
                          : path);
  } catch (const util::AtomicFileError& error) {
    throw ImageError(ImageErrorKind::kWriteFailed, error.what());
  }
  util::AtomicFile& file = *made;

  const SampleType type =
      StoredType(formatName, settings.dataFormat.value_or(source.description.type),
                 settings.dataFormat.has_value(), file.temporaryPath(), shownName);
  const bool alpha = source.roles.hasAlpha() && writer.alpha;
  const ChannelRoles roles = OutputRoles(alpha);
  const AlphaConvention convention = WrittenConvention(formatName, source.convention);

  EncodableFrame frame;
  frame.description =
      DescribeImage(source.description.width, source.description.height, roles.count, type);
  CarryPlacement(source.description, writer, frame.description);
  CarryMetadata(source.description.metadata, source.formatName, formatName,
                type == source.description.type, frame.description.metadata);
  MarkConvention(frame.description.metadata, convention);
  if (settings.quality) frame.description.metadata.SetInt("CompressionQuality", *settings.quality);
  const FrameComposition composition(source, rendered, roles, type, convention);

  if (const NativeFormat* native = NativeEncoderFor(formatName, frame)) {
    // The native encoders split the frame across the pool themselves.
    frame.fillRows = [&composition](int firstRow, int endRow, std::byte* rows) {
      composition.FillRows(firstRow, endRow, rows);
    };
    const auto setting = native->compressionSetting
                             ? settings.formatSettings.find(native->compressionSetting)
                             : settings.formatSettings.end();
    const int compression =
        setting != settings.formatSettings.end() ? setting->second : native->defaultCompression;
    native->encode(frame, compression, settings.pool, file.temporaryPath(), shownName);
  } else {
    frame.fillRows = [&, filled = FilledOnPool(composition, frame.description, settings.pool)](
                         int firstRow, int endRow, std::byte* rows) {
      StopIfInterrupted(shownName);
      filled(firstRow, endRow, rows);
    };
    TheImageLibrary().Encode({&frame, 1}, formatName, file.temporaryPath(), shownName);
    // Some writers never learn that the disk took only part of what they
    // wrote (a full disk), and report success for a file cut short.
    if (!WholeImageSize(file.temporaryPath())) {
      // With SIGXFSZ ignored a write past the file-size limit fails as a full
      // disk's does, and is told apart by where the file stopped.
      if (util::ReachesFileSizeLimit(file.temporaryPath())) {
        FailWrite(shownName,
                  std::string("cannot write: ") + std::strerror(EFBIG) + util::FileSizeLimitNote());
      }
      FailWrite(shownName, "cannot write (the file came out short; is the disk full?)");
    }
  }
  if (toStream) {
    CopyToStandardOutput(file.temporaryPath());
    return composition.clipped();
  }
  if (beforeCommit) beforeCommit(file.temporaryPath());
  try {
    file.Commit();
  } catch (const util::AtomicFileError& error) {
    throw ImageError(ImageErrorKind::kWriteFailed, error.what());
  }
  return composition.clipped();
}

refhost::Image ReadImageFile(const std::string& path) {
  CheckReadable(path);
  return ImageReader(path, path).Read().pixels;
}

void WriteImageFile(const refhost::Image& image, const std::string& path,
                    const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  SourceImage source;
  source.description = DescribeImage(image.width(), image.height(), 4, SampleType::kUInt8);
  source.formatName = "png";
  source.pixels = image;
  WriteRenderedImage(source, image, path, {}, beforeCommit);
}

}  // namespace facetta::imageio
