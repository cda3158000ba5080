#include "tool/image_file.h"

#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "tool/atomic_file.h"
#include "tool/pixel_channels.h"
#include "tool/tool_error.h"

namespace facetta_tool {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void RefuseInput(const std::string& path, const std::string& why) {
  throw ToolError(ExitCode::kInputFile, path + ": " + OneLine(why));
}

[[noreturn]] void RefuseOutput(const std::string& path, const std::string& why) {
  throw ToolError(ExitCode::kOutputFile, path + ": " + OneLine(why));
}

// The library may stack a complaint per strip or scanline; the first says
// what is wrong, and the user gets one line.
std::string FirstComplaint(const std::string& text) { return text.substr(0, text.find('\n')); }

// Straight alpha on both sides: without the hint a reader premultiplies and
// a writer divides, and 8-bit colour under low alpha does not come back.
constexpr char kUnassociatedAlpha[] = "oiio:UnassociatedAlpha";

std::unique_ptr<OIIO::ImageOutput> FormatFor(const std::string& path) {
  auto output = OIIO::ImageOutput::create(path);
  if (!output) {
    OIIO::geterror();  // consumed, so that it does not turn up with a later error
    const std::string extension = fs::path(path).extension().string();
    RefuseOutput(path, extension.empty() ? "no extension to tell the image format"
                                         : "no image format is known for '" + extension + "'");
  }
  return output;
}

std::unique_ptr<OIIO::ImageInput> OpenForSize(const std::string& path) {
  auto input = OIIO::ImageInput::open(path);
  if (!input) OIIO::geterror();  // consumed: not knowing is the answer
  if (input) input->threads(1);
  return input;
}

}  // namespace

std::optional<ImageSize> DeclaredImageSize(const std::string& path) {
  const auto input = OpenForSize(path);
  if (!input) return std::nullopt;
  return ImageSize{input->spec().width, input->spec().height};
}

std::optional<ImageSize> WholeImageSize(const std::string& path) {
  const auto input = OpenForSize(path);
  if (!input) return std::nullopt;
  const OIIO::ImageSpec& spec = input->spec();
  std::vector<uint8_t> channels(static_cast<std::size_t>(spec.image_bytes()));
  const bool read = input->read_image(0, 0, 0, spec.nchannels, spec.format, channels.data());
  // Some readers return success for a file cut short and say so only in
  // their error text: a JPEG's premature end, a TIFF's short strip.
  if (!input->geterror().empty() || !read) return std::nullopt;
  return ImageSize{spec.width, spec.height};
}

void CheckReadable(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) RefuseInput(path, "no such file");
  if (fs::is_directory(status)) RefuseInput(path, "is a folder, not an image");
  if (access(path.c_str(), R_OK) != 0) RefuseInput(path, std::strerror(errno));
}

void ConfigureImageLibrary() {
  // No OpenEXR thread pool; each reader and writer is kept to its calling
  // thread by threads(1), which leaves OpenImageIO's own pool unstarted.
  OIIO::attribute("exr_threads", -1);
  // threads(1) does not reach the TIFF reader's strip decoding, which runs on
  // the library's global pool and crashes on strips a file lies about.
  OIIO::attribute("threads", 1);
}

refhost::Image ReadImageFile(const std::string& path) {
  CheckReadable(path);
  OIIO::ImageSpec config;
  config.attribute(kUnassociatedAlpha, 1);
  auto input = OIIO::ImageInput::open(path, &config);
  if (!input) RefuseInput(path, "not a readable image (" + FirstComplaint(OIIO::geterror()) + ")");
  input->threads(1);
  const OIIO::ImageSpec& spec = input->spec();
  if (spec.deep) RefuseInput(path, "deep images are not supported");
  if (spec.width <= 0 || spec.height <= 0) {
    RefuseInput(path, "zero-size image (" + std::to_string(spec.width) + " x " +
                          std::to_string(spec.height) + " pixels)");
  }
  if (spec.nchannels <= 0) RefuseInput(path, "an image without channels");
  if (spec.width > kLargestImageSide || spec.height > kLargestImageSide) {
    RefuseInput(path, std::to_string(spec.width) + " x " + std::to_string(spec.height) +
                          " pixels is larger than the plug-in's limit of " +
                          std::to_string(kLargestImageSide) + " x " +
                          std::to_string(kLargestImageSide));
  }
  std::vector<uint8_t> channels(static_cast<std::size_t>(spec.width) *
                                static_cast<std::size_t>(spec.height) *
                                static_cast<std::size_t>(spec.nchannels));
  if (!input->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, channels.data())) {
    RefuseInput(path, "corrupt image (" + FirstComplaint(input->geterror()) + ")");
  }
  // The file's own origin and display window play no part: the world spans
  // the pixels from (0, 0).
  refhost::Image image(HostRect{0, 0, spec.width, spec.height});
  const int alpha = spec.alpha_channel < spec.nchannels ? spec.alpha_channel : -1;
  ImageFromChannels(channels.data(), spec.nchannels, alpha, image);
  return image;
}

void CheckOutputFormat(const std::string& path) { FormatFor(path); }

void WriteImageFile(const refhost::Image& image, const std::string& path,
                    const std::function<void(const std::string& temporaryPath)>& beforeCommit) {
  auto output = FormatFor(path);
  output->threads(1);
  const int channelCount = output->supports("alpha") ? 4 : 3;
  // Formats without 8-bit channels (EXR) convert to their own type on writing.
  OIIO::ImageSpec spec(image.width(), image.height(), channelCount, OIIO::TypeDesc::UINT8);
  spec.attribute(kUnassociatedAlpha, 1);
  const std::vector<uint8_t> channels = ChannelsFromImage(image, channelCount);

  AtomicFile file(path);
  if (!output->open(file.temporaryPath(), spec) ||
      !output->write_image(OIIO::TypeDesc::UINT8, channels.data()) || !output->close()) {
    RefuseOutput(path, "cannot write (" + FirstComplaint(output->geterror()) + ")");
  }
  // Some writers never learn that the disk took only part of what they wrote
  // (a full disk), and report success for a file cut short.
  if (!WholeImageSize(file.temporaryPath())) {
    RefuseOutput(path, "cannot write (the file came out short; is the disk full?)");
  }
  if (beforeCommit) beforeCommit(file.temporaryPath());
  file.Commit();
}

}  // namespace facetta_tool
