#include "imageio/png_format.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "imageio/image_errors.h"
#include "imageio/png/png_chunks.h"
#include "imageio/png/png_row_decoder.h"
#include "imageio/png/png_trailing_text.h"

namespace facetta::imageio {

namespace {

// Attributes that have a chunk of their own, or describe the file rather
// than the picture, are not repeated as text.
bool WrittenOtherwise(const std::string& name) {
  static const char* const kNames[] = {"ICCProfile",     "XResolution",      "YResolution",
                                       "ResolutionUnit", "PixelAspectRatio", "Orientation",
                                       "compression"};
  for (const char* known : kNames) {
    if (name == known) return true;
  }
  return name.find(':') != std::string::npos;
}

// Attributes whose PNG keyword is another word, as the image library reads them.
struct NamedOtherwise {
  const char* attribute;
  const char* keyword;
};
constexpr NamedOtherwise kNamedOtherwise[] = {{"ImageDescription", "Description"},
                                              {"Artist", "Author"},
                                              {"DocumentName", "Title"},
                                              {"DateTime", "Creation Time"}};

std::string KeywordFor(const std::string& name) {
  for (const NamedOtherwise& named : kNamedOtherwise) {
    if (name == named.attribute) return named.keyword;
  }
  return name;
}

}  // namespace

std::string AttributeOfPngKeyword(const std::string& keyword) {
  for (const NamedOtherwise& named : kNamedOtherwise) {
    if (keyword == named.keyword) return named.attribute;
  }
  return keyword;
}

namespace {

// What a PNG's chunks before its pixels say, gathered as the image
// library's reader gathers them, then put in its order.
struct PngHeader {
  int width = 0;
  int height = 0;
  int bits = 8;
  int channels = 0;
  bool srgb = false;
  std::optional<uint32_t> gamma;  // gAMA's number, 100000 times the file's gamma
  std::optional<std::string> time;
  std::vector<std::pair<std::string, std::string>> texts;
  std::optional<std::array<uint32_t, 3>> resolution;  // x, y, unit
  int originX = 0;
  int originY = 0;
};

bool Is(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Keywords the image library's reader decodes into attributes of their own
// (Exif, IPTC, XMP), which only it reads alike.
bool DecodedOtherwise(std::string_view keyword) {
  return keyword.starts_with("Raw profile") || keyword.starts_with("XML:");
}

bool IsPlainText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (byte >= 0x20 || byte == '\n' || byte == '\r' || byte == '\t');
  });
}

std::optional<std::string> Inflated(std::string_view deflated) {
  std::string text;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  std::array<char, 16384> buffer;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer.data(), buffer.size() - stream.avail_out);
    // A text a reader would take minutes over is not one to guess about.
    if (text.size() > (std::size_t{64} << 20)) status = Z_MEM_ERROR;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return text;
}

// A text chunk as keyword and text; none where the library might read it
// otherwise (Latin-1 beyond ASCII, a damaged stream, a decoded keyword).
std::optional<std::pair<std::string, std::string>> TextOf(const uint8_t* type,
                                                          std::string_view data) {
  const std::size_t end = data.find('\0');
  if (end == std::string_view::npos || end == 0 || end > 79) return std::nullopt;
  const std::string keyword(data.substr(0, end));
  if (!IsPlainText(keyword) || DecodedOtherwise(keyword)) return std::nullopt;
  std::string_view rest = data.substr(end + 1);
  std::optional<std::string> text;
  if (Is(type, "tEXt")) {
    text = std::string(rest);
  } else if (Is(type, "zTXt")) {
    if (rest.empty() || rest[0] != 0) return std::nullopt;
    text = Inflated(rest.substr(1));
  } else {  // iTXt: compressed or not, method, language, translated keyword, text
    if (rest.size() < 2 || (rest[0] != 0 && rest[0] != 1) || rest[1] != 0) return std::nullopt;
    const bool compressed = rest[0] == 1;
    rest.remove_prefix(2);
    for (int field = 0; field < 2; ++field) {
      const std::size_t stop = rest.find('\0');
      if (stop == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(stop + 1);
    }
    text = compressed ? Inflated(rest) : std::optional<std::string>(std::string(rest));
    if (text && text->find('\0') != std::string::npos) return std::nullopt;
    return text ? std::optional(std::pair{keyword, *text}) : std::nullopt;
  }
  if (!text || !IsPlainText(*text)) return std::nullopt;
  return std::pair{keyword, *text};
}

// The chunks up to the first IDAT, or none where the library is to read the
// file: a layout the decoder does not take, a damaged chunk, or a chunk whose
// meaning only the library gives.
std::optional<PngHeader> ReadPngHeader(std::FILE* file) {
  std::array<uint8_t, 8> signature{};
  if (std::fread(signature.data(), 1, signature.size(), file) != signature.size() ||
      signature != png::kPngSignature) {
    return std::nullopt;
  }
  PngHeader header;
  bool first = true;
  std::vector<uint8_t> chunk;
  while (true) {
    std::array<uint8_t, 8> head{};
    if (std::fread(head.data(), 1, head.size(), file) != head.size()) return std::nullopt;
    const uint32_t length = png::ReadBigEndian32(head.data());
    const uint8_t* type = head.data() + 4;
    if (length > png::kLargestPngNumber) return std::nullopt;
    if (Is(type, "IDAT")) return first ? std::nullopt : std::optional(header);
    // Text chunks aside, what comes before the pixels is small.
    if (length > (std::size_t{64} << 20)) return std::nullopt;
    chunk.resize(4 + std::size_t{length} + 4);
    std::memcpy(chunk.data(), type, 4);
    if (std::fread(chunk.data() + 4, 1, length + 4, file) != length + 4) return std::nullopt;
    if (png::PngChunkCrc(chunk.data(), 4 + std::size_t{length}) !=
        png::ReadBigEndian32(chunk.data() + 4 + length)) {
      return std::nullopt;
    }
    const uint8_t* data = chunk.data() + 4;
    if (first) {
      // IHDR: 8 or 16 bits, no palette, not interlaced.
      if (!Is(type, "IHDR") || length != 13) return std::nullopt;
      const uint32_t width = png::ReadBigEndian32(data);
      const uint32_t height = png::ReadBigEndian32(data + 4);
      header.bits = data[8];
      header.channels = png::PngChannelsOfColourType(data[9]);
      if (width == 0 || height == 0 || width > png::kLargestPngNumber ||
          height > png::kLargestPngNumber || (header.bits != 8 && header.bits != 16) ||
          header.channels == 0 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return std::nullopt;
      }
      header.width = static_cast<int>(width);
      header.height = static_cast<int>(height);
      first = false;
    } else if (Is(type, "sRGB")) {
      if (length != 1 || data[0] > 3) return std::nullopt;
      header.srgb = true;
    } else if (Is(type, "gAMA")) {
      if (length != 4) return std::nullopt;
      const uint32_t gamma = png::ReadBigEndian32(data);
      // PNG's library drops a gamma below 16 as out of range.
      if (gamma > 625000000) return std::nullopt;
      if (gamma >= 16) header.gamma = gamma;
    } else if (Is(type, "pHYs")) {
      if (length != 9) return std::nullopt;
      header.resolution = {png::ReadBigEndian32(data), png::ReadBigEndian32(data + 4), data[8]};
    } else if (Is(type, "tIME")) {
      if (length != 7) return std::nullopt;
      const int year = data[0] << 8 | data[1];
      if (data[2] < 1 || data[2] > 12 || data[3] < 1 || data[3] > 31 || data[4] > 23 ||
          data[5] > 59 || data[6] > 60) {
        return std::nullopt;
      }
      char text[32];
      std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", year, data[2], data[3],
                    data[4], data[5], data[6]);
      header.time = text;
    } else if (Is(type, "oFFs")) {
      if (length != 9 || data[8] > 1) return std::nullopt;
      // Only an offset in pixels places the image.
      if (data[8] == 0) {
        header.originX = static_cast<int32_t>(png::ReadBigEndian32(data));
        header.originY = static_cast<int32_t>(png::ReadBigEndian32(data + 4));
      }
    } else if (Is(type, "tEXt") || Is(type, "zTXt") || Is(type, "iTXt")) {
      const auto text = TextOf(type, {reinterpret_cast<const char*>(data), length});
      if (!text) return std::nullopt;
      header.texts.push_back(*text);
    } else if (Is(type, "PLTE")) {
      // A suggested palette for a colour image; a grey one has none.
      if (header.channels < 3) return std::nullopt;
    } else if (!(Is(type, "cHRM") || Is(type, "bKGD") || Is(type, "sBIT") || Is(type, "hIST") ||
                 Is(type, "sPLT"))) {
      // Chromaticities, background, significant bits and palettes mean
      // nothing to the library's reader; everything else it may read.
      return std::nullopt;
    }
  }
}

ImageDescription DescriptionOf(const PngHeader& header) {
  ImageDescription description =
      DescribeImage(header.width, header.height, header.channels,
                    header.bits == 16 ? SampleType::kUInt16 : SampleType::kUInt8);
  static const char* const kNames[][4] = {{"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
  description.channelNames.assign(kNames[header.channels - 1],
                                  kNames[header.channels - 1] + header.channels);
  description.alphaChannel = header.channels % 2 == 0 ? header.channels - 1 : -1;
  description.x = header.originX;
  description.y = header.originY;
  Metadata& metadata = description.metadata;
  if (header.srgb || !header.gamma) {
    metadata.SetText("oiio:ColorSpace", "sRGB");
  } else {
    // The reader rounds the gamma to hundredths and names it in two digits.
    float gamma = static_cast<float>(1.0 / (*header.gamma / 100000.0));
    gamma = std::round(100.0f * gamma) / 100.0f;
    metadata.SetFloat("oiio:Gamma", gamma);
    char name[32];
    std::snprintf(name, sizeof name, "Gamma%.2g", gamma);
    metadata.SetText("oiio:ColorSpace", gamma == 1.0f ? "linear" : name);
  }
  if (header.time) metadata.SetText("DateTime", *header.time);
  // Before the pixels the library keeps "Creation Time" under its own name.
  for (const auto& [keyword, text] : header.texts) {
    metadata.SetText(keyword == "Creation Time" ? keyword : AttributeOfPngKeyword(keyword), text);
  }
  if (header.resolution) {
    const auto [x, y, unit] = *header.resolution;
    const bool inch = unit == 1;
    metadata.SetText("ResolutionUnit", inch ? "inch" : "none");
    const float scale = inch ? 0.0254f : 1.0f;
    metadata.SetFloat("XResolution", static_cast<float>(x) * scale);
    metadata.SetFloat("YResolution", static_cast<float>(y) * scale);
    if (x != y)
      metadata.SetFloat("PixelAspectRatio", static_cast<float>(y) / static_cast<float>(x));
  }
  // Asked for straight colour, as every reader of the tool is.
  metadata.SetInt("oiio:UnassociatedAlpha", 1);
  return description;
}

class PngSource : public PixelSource {
 public:
  PngSource(ImageDescription description, std::unique_ptr<png::PngRowDecoder> rows)
      : description_(std::move(description)), rows_(std::move(rows)) {}

  const ImageDescription& description() const override { return description_; }
  std::string formatName() const override { return "png"; }
  bool ReadStrip(int ybegin, int yend, SampleType type, std::byte* strip,
                 std::string& complaint) override {
    if (type != description_.type) {
      complaint = "PNG rows are read in the file's own type";
      return false;
    }
    const bool read = rows_->ReadRows(yend - ybegin, strip);
    complaint = rows_->complaint();
    return read;
  }
  bool staged() const override { return true; }
  bool ExpandRows(int rows, std::vector<uint8_t>& staged) override {
    return rows_->InflateRows(rows, staged);
  }
  bool FinishRows(int rows, std::vector<uint8_t>& staged, std::byte* out) override {
    return rows_->UnfilterRows(rows, staged, out);
  }
  bool EndStream() override { return rows_->FinishStream(); }
  std::string complaint() const override { return rows_->complaint(); }

 private:
  ImageDescription description_;
  std::unique_ptr<png::PngRowDecoder> rows_;
};

}  // namespace

std::unique_ptr<PixelSource> OpenPng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return nullptr;
  const std::optional<PngHeader> header = ReadPngHeader(file);
  std::fclose(file);
  if (!header) return nullptr;
  auto rows = png::PngRowDecoder::Open(
      path, {header->width, header->height, header->channels, header->bits});
  if (!rows) return nullptr;
  return std::make_unique<PngSource>(DescriptionOf(*header), std::move(rows));
}

void AddPngTextAfterPixels(const std::string& path, Metadata& metadata) {
  for (const png::PngText& text : png::TextAfterPixels(path)) {
    const std::string name = AttributeOfPngKeyword(text.keyword);
    if (metadata.Find(name) == nullptr) metadata.SetText(name, text.text);
  }
}

png::PngMetadata PngMetadataOf(const Metadata& attributes) {
  png::PngMetadata metadata;
  if (const Attribute* profile = attributes.Find("ICCProfile");
      profile && profile->type.basetype == static_cast<uint8_t>(SampleType::kUInt8)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(profile->bytes.data());
    metadata.iccProfile.assign(bytes, bytes + profile->bytes.size());
  }
  const std::string colourSpace = attributes.GetText("oiio:ColorSpace");
  const float gamma = attributes.GetFloat("oiio:Gamma", 0.0f);
  if (colourSpace == "sRGB") {
    metadata.srgbIntent = 0;
  } else if (gamma > 0) {
    metadata.gamma = 1.0 / gamma;
  }
  const float x = attributes.GetFloat("XResolution", 0.0f);
  const float y = attributes.GetFloat("YResolution", 0.0f);
  if (x > 0 && y > 0) {
    const std::string unit = attributes.GetText("ResolutionUnit");
    const double perMetre = unit == "cm" ? 100.0 : unit == "in" || unit == "inch" ? 39.37007874 : 0;
    const double scale = perMetre > 0 ? perMetre : 1.0;
    metadata.resolution = png::PngResolution{static_cast<uint32_t>(x * scale + 0.5),
                                             static_cast<uint32_t>(y * scale + 0.5), perMetre > 0};
  }
  for (const Attribute& attribute : attributes.attributes()) {
    if (attribute.type != kTextAttribute || attribute.texts.empty() ||
        WrittenOtherwise(attribute.name)) {
      continue;
    }
    const std::string keyword = KeywordFor(attribute.name);
    if (!png::IsPngKeyword(keyword)) continue;
    metadata.texts.push_back({keyword, attribute.texts.front()});
  }
  return metadata;
}

void EncodePng(const EncodableFrame& frame, int compression, util::ThreadPool* pool,
               const std::string& path, const std::string& shownName) {
  const ImageDescription& description = frame.description;
  if (description.type != SampleType::kUInt8 && description.type != SampleType::kUInt16) {
    RefuseOutput(shownName,
                 "PNG stores 8 or 16 bits a sample, not " + SampleTypeName(description.type));
  }
  const int bits = description.type == SampleType::kUInt16 ? 16 : 8;
  const png::PngPixels pixels{description.width, description.height, description.channels, bits,
                              frame.fillRows};
  // A frame takes tens of milliseconds here, so the run is asked whether to
  // stop before it and once it is done rather than between its bands.
  StopIfInterrupted(shownName);
  const int descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0) FailWrite(shownName, std::string("cannot write: ") + std::strerror(errno));
  try {
    png::WritePng(descriptor, pixels, PngMetadataOf(description.metadata), compression, pool);
  } catch (const std::system_error& error) {
    close(descriptor);
    FailWrite(shownName, "cannot write: " + error.code().message());
  } catch (const std::invalid_argument& error) {
    close(descriptor);
    RefuseOutput(shownName, std::string("cannot write as PNG: ") + error.what());
  } catch (const std::runtime_error& error) {
    close(descriptor);
    FailWrite(shownName, std::string("cannot write: ") + error.what());
  } catch (...) {
    close(descriptor);
    throw;
  }
  // A file system may report a failed write only when the file is closed.
  const bool closed = close(descriptor) == 0;
  const int closeError = errno;
  StopIfInterrupted(shownName);
  if (!closed) FailWrite(shownName, std::string("cannot write: ") + std::strerror(closeError));
}

}  // namespace facetta::imageio
