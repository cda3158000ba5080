#include "imageio/png_format.h"

#include <fcntl.h>
#include <unistd.h>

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

#include "imageio/frame_timing.h"
#include "imageio/image_errors.h"
#include "imageio/png/png_animation.h"
#include "imageio/png/png_chunks.h"
#include "imageio/png/png_info.h"
#include "imageio/png/png_row_decoder.h"
#include "imageio/png/png_trailing_text.h"
#include "util/resource_limits.h"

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

// Keywords the image library's reader decodes into attributes of their own
// (Exif, IPTC, XMP), which only it reads alike.
bool DecodedOtherwise(std::string_view keyword) {
  return keyword.starts_with("Raw profile") || keyword.starts_with("XML:");
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && (byte >= 0x20 || byte == '\n' || byte == '\r' || byte == '\t');
  });
}

// Chunks whose meaning the library's reader does not give: background,
// significant bits, palettes beside colour and their histogram.
// (Chromaticities it leaves out too; the tool adds them after the pixels.)
bool MeansNothingToTheLibrary(const std::string& type, bool colour) {
  return type == "bKGD" || type == "sBIT" || type == "hIST" || type == "sPLT" ||
         (type == "PLTE" && colour);
}

bool ValidTime(const png::PngInfo::Time& time) {
  return time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31 &&
         time.hour <= 23 && time.minute <= 59 && time.second <= 60;
}

// Whether the file is one this reader gives the same description of as the
// image library's: a layout the project's decoder takes, and before its
// pixels nothing the library reads into attributes of its own (a colour
// profile, Exif, XMP, a transparent colour, chunks it does not know, text it
// reads otherwise).
bool ReadsAlike(const png::PngInfo& info) {
  const int channels = png::PngChannelsOfColourType(info.colourType);
  if (channels == 0 || (info.bitDepth != 8 && info.bitDepth != 16) || info.interlace != 0) {
    return false;
  }
  for (const std::string& type : info.otherChunks) {
    if (!MeansNothingToTheLibrary(type, channels >= 3)) return false;
  }
  // PNG's library drops a gamma below 16 as out of range; above its largest
  // it is not worth guessing.
  if (info.unreadableTexts > 0 || (info.srgbIntent && *info.srgbIntent > 3) ||
      (info.gamma && *info.gamma > 625000000) || (info.time && !ValidTime(*info.time)) ||
      (info.offset && info.offset->unit > 1)) {
    return false;
  }
  return std::all_of(info.texts.begin(), info.texts.end(), [](const png::PngInfo::Text& text) {
    return !DecodedOtherwise(text.text.keyword) && IsAscii(text.text.keyword) &&
           (text.international ? text.text.text.find('\0') == std::string::npos
                               : IsAscii(text.text.text));
  });
}

// The description the image library's PNG reader gives, attributes in its
// order: colour space, time, text, resolution.
ImageDescription DescriptionOf(const png::PngInfo& info) {
  const int channels = png::PngChannelsOfColourType(info.colourType);
  ImageDescription description =
      DescribeImage(static_cast<int>(info.width), static_cast<int>(info.height), channels,
                    info.bitDepth == 16 ? SampleType::kUInt16 : SampleType::kUInt8);
  // Only an offset in pixels places the image.
  if (info.offset && info.offset->unit == 0) {
    description.x = info.offset->x;
    description.y = info.offset->y;
  }
  Metadata& metadata = description.metadata;
  if (info.srgbIntent || !info.gamma || *info.gamma < 16) {
    metadata.SetText("oiio:ColorSpace", "sRGB");
  } else {
    // The reader rounds the gamma to hundredths and names it in two digits.
    float gamma = static_cast<float>(1.0 / (*info.gamma / 100000.0));
    gamma = std::round(100.0f * gamma) / 100.0f;
    metadata.SetFloat("oiio:Gamma", gamma);
    char name[32];
    std::snprintf(name, sizeof name, "Gamma%.2g", gamma);
    metadata.SetText("oiio:ColorSpace", gamma == 1.0f ? "linear" : name);
  }
  if (info.time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", info.time->year,
                  info.time->month, info.time->day, info.time->hour, info.time->minute,
                  info.time->second);
    metadata.SetText("DateTime", text);
  }
  // Before the pixels the library keeps "Creation Time" under its own name.
  for (const png::PngInfo::Text& text : info.texts) {
    const std::string& keyword = text.text.keyword;
    metadata.SetText(keyword == "Creation Time" ? keyword : AttributeOfPngKeyword(keyword),
                     text.text.text);
  }
  if (info.resolution) {
    const auto [x, y, unit] = *info.resolution;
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

// An animated PNG's frames, each composited onto the canvas by the codec;
// the image library would read its first image as a still.
class AnimatedPngSource : public PixelSource {
 public:
  AnimatedPngSource(ImageDescription description, std::unique_ptr<png::AnimatedPngReader> frames)
      : description_(std::move(description)), frames_(std::move(frames)) {
    description_.metadata.SetInt("oiio:Movie", 1);
    description_.metadata.SetInt(kLoopCount, frames_->plays());
    SetTiming(0);
  }
  const ImageDescription& description() const override { return description_; }
  std::string formatName() const override { return "png"; }
  HeldImages held() const override { return {frames_->frames(), true, {}}; }
  bool SeekImage(int index, std::string& complaint) override {
    if (index < 0 || index >= frames_->frames()) {
      complaint = "there is no frame " + std::to_string(index + 1);
      return false;
    }
    SetTiming(index);
    return true;
  }
  bool ReadStrip(int ybegin, int yend, SampleType type, std::byte* strip,
                 std::string& complaint) override {
    if (type != description_.type) {
      complaint = "PNG rows are read in the file's own type";
      return false;
    }
    // The whole frame is composited at its first strip.
    if (frames_->frame() != frame_ && !frames_->SeekFrame(frame_)) {
      complaint = frames_->complaint();
      return false;
    }
    const std::size_t rowBytes = description_.rowBytes();
    std::memcpy(strip, frames_->canvas().data() + static_cast<std::size_t>(ybegin) * rowBytes,
                static_cast<std::size_t>(yend - ybegin) * rowBytes);
    return true;
  }

 private:
  // The frame's delay as the image library gives a frame's: frames a second,
  // a rational, the delay upside down.
  void SetTiming(int frame) {
    frame_ = frame;
    const png::AnimationFrameTiming timing = frames_->timing(frame);
    if (timing.delayNumerator == 0) {
      description_.metadata.Erase(kFramesPerSecond);
      return;
    }
    description_.metadata.Set(
        FramesPerSecondAttribute(timing.delayDenominator, timing.delayNumerator));
  }

  ImageDescription description_;
  std::unique_ptr<png::AnimatedPngReader> frames_;
  int frame_ = 0;
};

std::unique_ptr<PixelSource> OpenPng(const std::string& path) {
  try {
    const std::optional<png::PngInfo> info = png::ReadPngInfo(path);
    if (!info) return nullptr;
    if (info->animationFrames && *info->animationFrames > 1) {
      std::unique_ptr<png::AnimatedPngReader> frames = png::AnimatedPngReader::Open(path);
      if (!frames) {
        RefuseInput(path,
                    "an animated PNG whose layout (a palette, fewer than 8 bits, "
                    "interlacing or a transparent colour) the tool does not read as frames");
      }
      if (!frames->complaint().empty()) {
        RefuseInput(path, "a damaged animated PNG (" + frames->complaint() + ")");
      }
      return std::make_unique<AnimatedPngSource>(DescriptionOf(*info), std::move(frames));
    }
    if (!ReadsAlike(*info)) return nullptr;
    auto rows = png::PngRowDecoder::Open(path, png::LayoutOf(*info));
    if (!rows) return nullptr;
    return std::make_unique<PngSource>(DescriptionOf(*info), std::move(rows));
  } catch (const std::system_error& error) {
    FailForDescriptors(path, error.code().value());
  }
}

void AddPngMetadataTheLibraryLeaves(const std::string& path, Metadata& metadata) {
  std::vector<png::PngText> texts;
  std::optional<png::PngInfo> info;
  try {
    texts = png::TextAfterPixels(path);
    info = png::ReadPngInfo(path);
  } catch (const std::system_error& error) {
    FailForDescriptors(path, error.code().value());
  }
  for (const png::PngText& text : texts) {
    const std::string name = AttributeOfPngKeyword(text.keyword);
    if (metadata.Find(name) == nullptr) metadata.SetText(name, text.text);
  }
  if (!info) return;
  // The library's reader rounds the gamma to hundredths and drops the sRGB
  // intent; a PNG written from this file keeps them as they were.
  if (info->gamma && metadata.Find(kPngGamma) == nullptr) {
    metadata.SetInt(kPngGamma, static_cast<int>(*info->gamma));
  }
  if (info->srgbIntent && metadata.Find(kPngSrgbIntent) == nullptr) {
    metadata.SetInt(kPngSrgbIntent, *info->srgbIntent);
  }
  if (info->chromaticities && metadata.Find(kChromaticities) == nullptr) {
    Attribute chromaticities{
        kChromaticities, kChromaticitiesType, 1, {}, std::vector<std::byte>(8 * sizeof(float))};
    for (std::size_t i = 0; i < 8; ++i) {
      const float value = static_cast<float>((*info->chromaticities)[i]) / 100000.0f;
      std::memcpy(chromaticities.bytes.data() + i * sizeof value, &value, sizeof value);
    }
    metadata.Add(std::move(chromaticities));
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
    const int intent = attributes.GetInt(kPngSrgbIntent, 0);
    metadata.srgbIntent = intent >= 0 && intent <= 3 ? intent : 0;
  } else if (gamma > 0) {
    metadata.gamma = 1.0 / gamma;
    // The file's own gAMA, where the gamma said is still the one it rounds to.
    const int exact = attributes.GetInt(kPngGamma, 0);
    if (exact >= 16 &&
        std::round(100.0f * static_cast<float>(1.0 / (exact / 100000.0))) / 100.0f == gamma) {
      metadata.gamma = exact / 100000.0;
    }
  }
  if (const Attribute* chromaticities = attributes.Find(kChromaticities);
      chromaticities && chromaticities->type == kChromaticitiesType &&
      chromaticities->bytes.size() == 8 * sizeof(float)) {
    std::array<double, 8> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
      float value = 0;
      std::memcpy(&value, chromaticities->bytes.data() + i * sizeof value, sizeof value);
      values[i] = value;
    }
    // cHRM holds only positive numbers: chromaticities outside (such as a
    // wide gamut's negative y) are left out rather than failing the file.
    if (std::all_of(values.begin(), values.end(), [](double v) { return v > 0 && v < 21474.0; })) {
      metadata.chromaticities = values;
    }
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

namespace {

int PngBitsOf(const ImageDescription& description, const std::string& shownName) {
  if (description.type != SampleType::kUInt8 && description.type != SampleType::kUInt16) {
    RefuseOutput(shownName,
                 "PNG stores 8 or 16 bits a sample, not " + SampleTypeName(description.type));
  }
  return description.type == SampleType::kUInt16 ? 16 : 8;
}

// The file at `path` open for the codec to write, and its failures told as
// the image's: a limit named, a frame PNG cannot hold an output refusal.
class PngOutputFile {
 public:
  PngOutputFile(const std::string& path, const std::string& shownName) : shownName_(shownName) {
    descriptor_ = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor_ < 0) {
      const int error = errno;
      FailWrite(shownName,
                std::string("cannot write: ") + std::strerror(error) + util::LimitNoteOf(error));
    }
  }
  ~PngOutputFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  PngOutputFile(const PngOutputFile&) = delete;
  PngOutputFile& operator=(const PngOutputFile&) = delete;
  int descriptor() const { return descriptor_; }

  // Runs `write`, telling what it throws as a failure of this file.
  template <typename Write>
  void Run(Write&& write) {
    try {
      write();
    } catch (const std::system_error& error) {
      FailWrite(shownName_, "cannot write: " + error.code().message() +
                                util::LimitNoteOf(error.code().value()));
    } catch (const std::invalid_argument& error) {
      RefuseOutput(shownName_, std::string("cannot write as PNG: ") + error.what());
    } catch (const std::runtime_error& error) {
      if (dynamic_cast<const ImageError*>(&error)) throw;
      FailWrite(shownName_, std::string("cannot write: ") + error.what());
    }
  }

  // A file system may report a failed write only when the file is closed.
  void Close() {
    const bool closed = close(descriptor_) == 0;
    const int closeError = errno;
    descriptor_ = -1;
    if (!closed) {
      FailWrite(shownName_, std::string("cannot write: ") + std::strerror(closeError) +
                                util::LimitNoteOf(closeError));
    }
  }

 private:
  std::string shownName_;
  int descriptor_ = -1;
};

// A frame's delay from its frames a second, the other way up; in
// thousandths of a second where the ratio does not fit PNG's 16 bits.
png::AnimationFrameTiming TimingOf(const Metadata& metadata) {
  const std::optional<std::pair<int, int>> rate = FramesPerSecondOf(metadata);
  if (!rate) return {0, 100};
  const auto [frames, seconds] = *rate;
  if (frames <= 65535 && seconds <= 65535) {
    return {static_cast<uint16_t>(seconds), static_cast<uint16_t>(frames)};
  }
  const double milliseconds = 1000.0 * seconds / frames;
  return {static_cast<uint16_t>(std::clamp(milliseconds + 0.5, 0.0, 65535.0)), 1000};
}

class ApngWriter : public AnimationWriter {
 public:
  ApngWriter(const std::string& path, const std::string& shownName, int frames, int compression,
             util::ThreadPool* pool)
      : file_(path, shownName),
        shownName_(shownName),
        frames_(frames),
        compression_(compression),
        pool_(pool) {}

  void Add(const EncodableFrame& frame) override {
    const ImageDescription& description = frame.description;
    const int bits = PngBitsOf(description, shownName_);
    StopIfInterrupted(shownName_);
    file_.Run([&] {
      if (!writer_) {
        // The canvas, the play count and the metadata are the first frame's.
        writer_.emplace(
            file_.descriptor(),
            png::PngLayout{description.width, description.height, description.channels, bits},
            frames_, std::max(0, description.metadata.GetInt(kLoopCount, 0)),
            PngMetadataOf(description.metadata), compression_, pool_);
      }
      writer_->AddFrame(frame.fillRows, TimingOf(description.metadata));
    });
  }

  void Finish() override {
    file_.Run([&] {
      if (!writer_) throw std::invalid_argument("an animation of no frames");
      writer_->Finish();
    });
    file_.Close();
    StopIfInterrupted(shownName_);
  }

 private:
  PngOutputFile file_;
  std::string shownName_;
  int frames_;
  int compression_;
  util::ThreadPool* pool_;
  std::optional<png::AnimatedPngWriter> writer_;
};

}  // namespace

void EncodePng(const EncodableFrame& frame, int compression, util::ThreadPool* pool,
               const std::string& path, const std::string& shownName) {
  const ImageDescription& description = frame.description;
  const png::PngPixels pixels{description.width, description.height, description.channels,
                              PngBitsOf(description, shownName), frame.fillRows};
  // A frame takes tens of milliseconds here, so the run is asked whether to
  // stop before it and once it is done rather than between its bands.
  StopIfInterrupted(shownName);
  PngOutputFile file(path, shownName);
  file.Run([&] {
    png::WritePng(file.descriptor(), pixels, PngMetadataOf(description.metadata), compression,
                  pool);
  });
  file.Close();
  StopIfInterrupted(shownName);
}

std::unique_ptr<AnimationWriter> WriteApng(const std::string& path, const std::string& shownName,
                                           int frames, int compression, util::ThreadPool* pool) {
  return std::make_unique<ApngWriter>(path, shownName, frames, compression, pool);
}

}  // namespace facetta::imageio
