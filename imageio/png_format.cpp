#include "imageio/png_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "imageio/image_errors.h"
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

void AddTextAfterPixels(const std::string& path, OIIO::ImageSpec& spec) {
  for (const png::PngText& text : png::TextAfterPixels(path)) {
    const std::string name = AttributeOfPngKeyword(text.keyword);
    if (spec.find_attribute(name) == nullptr) spec.attribute(name, text.text);
  }
}

png::PngMetadata PngMetadataOf(const OIIO::ImageSpec& spec) {
  png::PngMetadata metadata;
  if (const OIIO::ParamValue* profile = spec.find_attribute("ICCProfile");
      profile && profile->type().basetype == OIIO::TypeDesc::UINT8) {
    const auto* bytes = static_cast<const uint8_t*>(profile->data());
    metadata.iccProfile.assign(bytes, bytes + profile->type().numelements() * profile->nvalues());
  }
  const std::string colourSpace = spec.get_string_attribute("oiio:ColorSpace");
  const float gamma = spec.get_float_attribute("oiio:Gamma", 0.0f);
  if (colourSpace == "sRGB") {
    metadata.srgbIntent = 0;
  } else if (gamma > 0) {
    metadata.gamma = 1.0 / gamma;
  }
  const float x = spec.get_float_attribute("XResolution", 0.0f);
  const float y = spec.get_float_attribute("YResolution", 0.0f);
  if (x > 0 && y > 0) {
    const std::string unit = spec.get_string_attribute("ResolutionUnit");
    const double perMetre = unit == "cm" ? 100.0 : unit == "in" || unit == "inch" ? 39.37007874 : 0;
    const double scale = perMetre > 0 ? perMetre : 1.0;
    metadata.resolution = png::PngResolution{static_cast<uint32_t>(x * scale + 0.5),
                                             static_cast<uint32_t>(y * scale + 0.5), perMetre > 0};
  }
  for (const OIIO::ParamValue& attribute : spec.extra_attribs) {
    const std::string name = attribute.name().string();
    if (attribute.type() != OIIO::TypeDesc::STRING || WrittenOtherwise(name)) continue;
    const std::string keyword = KeywordFor(name);
    if (!png::IsPngKeyword(keyword)) continue;
    metadata.texts.push_back({keyword, attribute.get_string()});
  }
  return metadata;
}

void EncodePng(const EncodableFrame& frame, const std::string& /*formatName*/,
               const std::string& path, const std::string& shownName) {
  const OIIO::ImageSpec& spec = frame.spec;
  const int bits = spec.format == OIIO::TypeDesc::UINT16 ? 16 : 8;
  if (std::find(kPngSampleTypes.begin(), kPngSampleTypes.end(), spec.format) ==
      kPngSampleTypes.end()) {
    RefuseOutput(shownName,
                 "PNG stores 8 or 16 bits a sample, not " + std::string(spec.format.c_str()));
  }
  const png::PngPixels pixels{spec.width, spec.height, spec.nchannels, bits, frame.fillRows};
  // A frame takes tens of milliseconds here, so the run is asked whether to
  // stop before it and once it is done rather than between its bands.
  StopIfInterrupted(shownName);
  const int descriptor = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor < 0) FailWrite(shownName, std::string("cannot write: ") + std::strerror(errno));
  try {
    png::WritePng(descriptor, pixels, PngMetadataOf(spec), frame.pngCompression, frame.pool);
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
