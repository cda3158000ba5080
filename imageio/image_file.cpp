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
#include "imageio/image_encoder.h"
#include "imageio/image_errors.h"
#include "imageio/image_metadata.h"
#include "imageio/image_reader.h"
#include "imageio/image_strips.h"
#include "imageio/output_format.h"
#include "imageio/standard_streams.h"
#include "util/atomic_file.h"
#include "util/readable_file.h"

namespace facetta::imageio {

namespace {

namespace fs = std::filesystem;

const char* const kChannelNames[] = {"R", "G", "B", "A"};

std::unique_ptr<OIIO::ImageInput> OpenForSize(const std::string& path) {
  auto input = OIIO::ImageInput::open(path);
  if (!input) OIIO::geterror();  // consumed: not knowing is the answer
  if (input) input->threads(1);
  return input;
}

// The format an output is written in: its extension's, or for "-" the one
// --format names, or else the input's.
std::string OutputFormatOf(const std::string& path, const OutputSettings& settings,
                           const std::string& inputFormat, std::string& shownName) {
  if (IsStandardStream(path)) {
    shownName = kStandardOutputName;
    return CreateOutput(settings.format.empty() ? inputFormat : settings.format, shownName)
        ->format_name();
  }
  shownName = path;
  return CreateOutput(path, path)->format_name();
}

}  // namespace

std::optional<ImageSize> DeclaredImageSize(const std::string& path) {
  const auto input = OpenForSize(path);
  if (!input) return std::nullopt;
  return ImageSize{input->spec().width, input->spec().height};
}

std::optional<ImageSize> WholeImageSize(const std::string& path) {
  try {
    ImageReader reader(path, path);
    if (!reader.DecodesWhole()) return std::nullopt;
    return ImageSize{reader.spec().width, reader.spec().height};
  } catch (const ImageError& error) {
    if (error.kind() != ImageErrorKind::kInput) throw;
    return std::nullopt;  // not an image the tool reads: not a finished frame
  }
}

void CheckReadable(const std::string& path) {
  if (const std::optional<std::string> why = util::WhyNotReadable(path)) RefuseInput(path, *why);
  // OpenImageIO's null reader makes up an image for any name in its format.
  auto reader = OIIO::ImageInput::create(path, false);
  OIIO::geterror();
  if (reader && std::string_view(reader->format_name()) == "null") {
    RefuseInput(path, "the extension names the image library's null format, which reads no file");
  }
}

void ConfigureImageLibrary() {
  // The library's pool starts a thread per core when first used, before the
  // "threads" attribute stops them; under an address-space limit those
  // threads may not fit, and the pool then hangs taking itself down.
  setenv("OPENIMAGEIO_THREADS", "1", 1);
  // No OpenEXR thread pool; each reader and writer is kept to its calling
  // thread by threads(1), which leaves OpenImageIO's own pool unstarted.
  OIIO::attribute("exr_threads", -1);
  // threads(1) does not reach the TIFF reader's strip decoding, which runs on
  // the library's global pool and crashes on strips a file lies about.
  OIIO::attribute("threads", 1);
}

void CheckOutputFormat(const std::string& path, const OutputSettings& settings) {
  if (!IsStandardStream(path)) {
    CreateOutput(path, path);
  } else if (!settings.format.empty()) {
    CreateOutput(settings.format, kStandardOutputName);
  }
}

void WriteRenderedImage(const SourceImage& source, const refhost::Image& rendered,
                        const std::string& path, const OutputSettings& settings,
                        const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  std::string shownName;
  const std::string formatName = OutputFormatOf(path, settings, source.formatName, shownName);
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

  const OIIO::TypeDesc type =
      StoredType(formatName, settings.dataFormat.value_or(source.spec.format),
                 settings.dataFormat.has_value(), file.temporaryPath(), shownName);
  // Asked what the format holds; the encoder makes its own.
  const auto writer = CreateOutput(formatName, shownName);
  const bool alpha = source.roles.hasAlpha() && writer->supports("alpha");
  const ChannelRoles roles = OutputRoles(alpha);
  const AlphaConvention convention = WrittenConvention(formatName, source.convention);

  EncodableFrame frame;
  frame.spec = OIIO::ImageSpec(source.spec.width, source.spec.height, roles.count, type);
  frame.spec.channelnames.assign(kChannelNames, kChannelNames + roles.count);
  frame.spec.alpha_channel = alpha ? roles.alpha : -1;
  CarryPlacement(source.spec, *writer, frame.spec);
  CarryMetadata(source.spec, source.formatName, formatName, type == source.spec.format, frame.spec);
  MarkConvention(frame.spec, convention);
  const FrameComposition composition(source, rendered, roles, type, convention);
  frame.fillRows = [&composition](int firstRow, int endRow, std::byte* rows) {
    composition.FillRows(firstRow, endRow, rows);
  };

  frame.pngCompression = settings.pngCompression;
  frame.pool = settings.pool;

  const FrameEncoder encoder = EncoderFor(formatName);
  encoder(frame, formatName, file.temporaryPath(), shownName);
  // Some writers never learn that the disk took only part of what they wrote
  // (a full disk), and report success for a file cut short.
  if (encoder == EncodeWithImageLibrary && !WholeImageSize(file.temporaryPath())) {
    FailWrite(shownName, "cannot write (the file came out short; is the disk full?)");
  }
  if (toStream) {
    CopyToStandardOutput(file.temporaryPath());
    return;
  }
  if (beforeCommit) beforeCommit(file.temporaryPath());
  try {
    file.Commit();
  } catch (const util::AtomicFileError& error) {
    throw ImageError(ImageErrorKind::kWriteFailed, error.what());
  }
}

refhost::Image ReadImageFile(const std::string& path) {
  CheckReadable(path);
  return ImageReader(path, path).Read().pixels;
}

void WriteImageFile(const refhost::Image& image, const std::string& path,
                    const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  SourceImage source;
  source.spec = OIIO::ImageSpec(image.width(), image.height(), 4, OIIO::TypeDesc::UINT8);
  source.spec.alpha_channel = 3;
  source.formatName = "png";
  source.pixels = image;
  WriteRenderedImage(source, image, path, {}, beforeCommit);
}

}  // namespace facetta::imageio
