/*
 * Keeps one table of the formats handled by the tool's own code, PNG and WebP, and finds entries
 * in it by name, by path or extension, or by whether a frame can be encoded natively. Opening a
 * file tries the table's readers in order, then falls back to the image library. Lookups return
 * null when nothing fits, so callers need another route for that case.
 */
#include "imageio/native_formats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "imageio/png/png_encoder.h"
#include "imageio/png_format.h"
#include "imageio/webp_format.h"

namespace facetta::imageio {

namespace {

const std::vector<NativeFormat>& Table() {
  // Built on the first call and never changed after, so the pointers to its entries that the
  // lookups return stay valid and are not the caller's to free.
  static const std::vector<NativeFormat> kFormats{
      {
          "png",
          {".png"},
          {SampleType::kUInt8, SampleType::kUInt16},
          {"png", true, true, false, false, false, false, true},
          kPngCompressionSetting,
          png::kFastestPngCompression,
          png::kSmallestPngCompression,
          png::kDefaultPngCompression,
          OpenPng,
          AddPngMetadataTheLibraryLeaves,
          nullptr,
          EncodePng,
          WriteApng,
      },
      {
          "webp",
          {".webp"},
          {SampleType::kUInt8},
          {"webp", true, true, false, false, false},
          nullptr,
          0,
          0,
          0,
          OpenWebp,
          nullptr,
          WritesWebpHere,
          EncodeLosslessWebp,
          nullptr,
      }};
  return kFormats;
}

std::string Lower(std::string text) {
  // Taken as unsigned char because std::tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

int CompressionOf(const NativeFormat& format, const FormatSettings& settings) {
  // WebP's setting name is null and must not reach find; end() then leads to the default.
  const auto setting =
      format.compressionSetting ? settings.find(format.compressionSetting) : settings.end();
  return setting != settings.end() ? setting->second : format.defaultCompression;
}

const NativeFormat* NativeFormatNamed(const std::string& name) {
  for (const NativeFormat& format : Table()) {
    if (name == format.name) return &format;
  }
  return nullptr;
}

const NativeFormat* NativeFormatFor(const std::string& pathOrFormat) {
  // A name, an extension with or without its dot, or a path ending in one,
  // as the image library takes them.
  const std::string lower = Lower(pathOrFormat);
  const std::string extension = Lower(std::filesystem::path(pathOrFormat).extension().string());
  for (const NativeFormat& format : Table()) {
    for (const std::string& known : format.extensions) {
      // std::filesystem sees no extension in a bare ".png", so the whole text is compared too;
      // "a/B.PNG" matches by its extension.
      if (lower == format.name || lower == known || lower == known.substr(1) ||
          extension == known) {
        return &format;
      }
    }
  }
  return nullptr;
}

const NativeFormat* NativeEncoderFor(const std::string& formatName, const EncodableFrame& frame) {
  const NativeFormat* native = NativeFormatNamed(formatName);
  // A null writesHere, as PNG has, means no frame is turned down.
  if (!native || (native->writesHere && !native->writesHere(frame))) return nullptr;
  return native;
}

std::unique_ptr<PixelSource> OpenSource(const std::string& path, std::string& error) {
  for (const NativeFormat& format : Table()) {
    if (!format.open) continue;
    // A null source passes the file on; an exception from a reader ends the search.
    if (std::unique_ptr<PixelSource> source = format.open(path)) return source;
  }
  return TheImageLibrary().Open(path, error);
}

}  // namespace facetta::imageio
