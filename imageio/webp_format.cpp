/*
 * Reads still WebP files and writes lossless ones through libwebp, passing between whole files
 * held in memory and rows of 8-bit RGB or RGBA. OpenWebp loads a file, goes on only if libwebp
 * finds one still image in it, and hands the bytes to a WebpSource, which decodes them at the
 * first ReadStrip and copies strips out of the result. A lossless file is marked in the source's
 * metadata; WritesWebpHere looks for the same mark in a frame. EncodeLosslessWebp encodes in
 * memory first and opens the output file afterwards.
 */
#include "imageio/webp_format.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imageio/image_errors.h"
#include "util/resource_limits.h"

namespace facetta::imageio {

namespace {

// WebpSource sets this pair and WritesWebpHere tests for it, so both have to go through the same
// constants.
constexpr char kCompression[] = "compression";
constexpr char kLossless[] = "lossless";

// The file's bytes when it is a WebP (RIFF, a size, WEBP); none otherwise,
// without reading more than its first bytes: every file opened is offered
// to this reader before the image library's.
std::vector<uint8_t> WebpFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                             std::fclose);
  if (!file) return bytes;
  std::array<uint8_t, 65536> buffer;
  // Bytes 4 to 7 hold the size and are not compared. A file shorter than 12 bytes fails the count
  // and comes back empty, just as one of another format does.
  if (std::fread(buffer.data(), 1, 12, file.get()) != 12 ||
      std::memcmp(buffer.data(), "RIFF", 4) != 0 ||
      std::memcmp(buffer.data() + 8, "WEBP", 4) != 0) {
    return bytes;
  }
  // The 12 bytes tested are already consumed from the stream, so they go in first and the loop
  // carries on at byte 12.
  bytes.assign(buffer.begin(), buffer.begin() + 12);
  for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;) {
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return bytes;
}

// A still WebP, decoded whole the first time its rows are asked for.
class WebpSource : public PixelSource {
 public:
  WebpSource(std::vector<uint8_t> file, const WebPBitstreamFeatures& features, bool lossless)
      : file_(std::move(file)),
        description_(DescribeImage(features.width, features.height, features.has_alpha ? 4 : 3,
                                   SampleType::kUInt8)) {
    // As the image library's reader describes one, colour straight.
    description_.metadata.SetText("oiio:ColorSpace", "sRGB");
    // Set only for a file known to be wholly lossless; a mixed one stays unmarked.
    if (lossless) description_.metadata.SetText(kCompression, kLossless);
    description_.metadata.SetInt("oiio:UnassociatedAlpha", 1);
  }

  const ImageDescription& description() const override { return description_; }
  std::string formatName() const override { return "webp"; }
  bool ReadStrip(int ybegin, int yend, SampleType type, std::byte* strip,
                 std::string& complaint) override {
    if (type != SampleType::kUInt8) {
      complaint = "WebP rows are read in 8 bits";
      return false;
    }
    const std::size_t rowBytes = description_.rowBytes();
    if (pixels_.empty()) {
      pixels_.resize(rowBytes * static_cast<std::size_t>(description_.height));
      // The constructor gave 4 channels to a file with alpha and 3 to the rest, so the decoder
      // chosen here matches the row size the buffer was made for.
      const auto decode = description_.channels == 4 ? WebPDecodeRGBAInto : WebPDecodeRGBInto;
      if (!decode(file_.data(), file_.size(), pixels_.data(), pixels_.size(),
                  static_cast<int>(rowBytes))) {
        complaint = "the WebP data cannot be decoded";
        return false;
      }
      // The compressed bytes are not needed once the pixels exist. Clearing alone would keep their
      // capacity, hence the request to shrink.
      file_.clear();
      file_.shrink_to_fit();
    }
    // With rows of 400 bytes, a strip from 10 to 20 starts at byte 4000 and takes 4000 bytes; yend
    // is not included.
    std::memcpy(strip, pixels_.data() + static_cast<std::size_t>(ybegin) * rowBytes,
                static_cast<std::size_t>(yend - ybegin) * rowBytes);
    return true;
  }

 private:
  std::vector<uint8_t> file_;
  std::vector<uint8_t> pixels_;
  ImageDescription description_;
};

}  // namespace

std::unique_ptr<PixelSource> OpenWebp(const std::string& path) {
  std::vector<uint8_t> file = WebpFileBytes(path);
  WebPBitstreamFeatures features{};
  // The size test catches the empty result of WebpFileBytes before libwebp is asked. An animation
  // gives null as well, which leaves it to the library's reader.
  if (file.size() < 12 || WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK ||
      features.has_animation || features.width <= 0 || features.height <= 0) {
    return nullptr;
  }
  const bool lossless = features.format == 2;  // 1 lossy, 2 lossless, 0 mixed or unknown
  return std::make_unique<WebpSource>(std::move(file), features, lossless);
}

bool WritesWebpHere(const EncodableFrame& frame) {
  return frame.description.metadata.GetText(kCompression) == kLossless;
}

void EncodeLosslessWebp(const EncodableFrame& frame, int /*compression*/,
                        util::ThreadPool* /*pool*/, const std::string& path,
                        const std::string& shownName) {
  const ImageDescription& description = frame.description;
  if (description.type != SampleType::kUInt8 ||
      (description.channels != 3 && description.channels != 4)) {
    RefuseOutput(shownName, "WebP stores 8-bit RGB or RGBA, not " +
                                std::to_string(description.channels) + " channels of " +
                                SampleTypeName(description.type));
  }
  StopIfInterrupted(shownName);
  const int stride = description.width * description.channels;
  std::vector<std::byte> rows(static_cast<std::size_t>(stride) *
                              static_cast<std::size_t>(description.height));
  // The encoder takes the whole picture at once, so all rows are filled in a single call, with no
  // padding between them.
  frame.fillRows(0, description.height, rows.data());
  const auto* pixels = reinterpret_cast<const uint8_t*>(rows.data());
  uint8_t* encoded = nullptr;
  const std::size_t size =
      description.channels == 4
          ? WebPEncodeLosslessRGBA(pixels, description.width, description.height, stride, &encoded)
          : WebPEncodeLosslessRGB(pixels, description.width, description.height, stride, &encoded);
  // libwebp allocates the output, so WebPFree has to release it. Ownership is taken before the
  // size is tested, so that the throws below do not leak it.
  const std::unique_ptr<uint8_t, void (*)(void*)> owned(encoded, WebPFree);
  if (size == 0) FailWrite(shownName, "cannot write: the WebP encoder failed");
  // Asked again after the encoding and before the file is opened, since opening it for writing
  // would truncate what is already at the path.
  StopIfInterrupted(shownName);
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) FailWrite(shownName, std::string("cannot write: ") + std::strerror(errno));
  const bool written = std::fwrite(encoded, 1, size, file) == size;
  // Kept at once, because fclose may overwrite errno.
  const int writeError = errno;
  // A file system may report a failed write only when the file is closed.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    // Names the first failure: the saved error if the write fell short, or the one fclose left if
    // only closing failed.
    FailWrite(shownName,
              std::string("cannot write: ") + std::strerror(written ? errno : writeError));
  }
}

}  // namespace facetta::imageio
