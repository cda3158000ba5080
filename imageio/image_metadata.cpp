#include "imageio/image_metadata.h"

#include <array>
#include <string_view>

namespace facetta::imageio {

namespace {

// How the input's bytes were laid out, which the output's writer decides
// anew; passed on, they would make it lay out the wrong channels or alpha.
constexpr std::array<std::string_view, 13> kLayoutAttributes{
    "oiio:UnassociatedAlpha",   "oiio:subimages",
    "tiff:UnassociatedAlpha",   "tiff:PhotometricInterpretation",
    "tiff:PlanarConfiguration", "planarconfig",
    "tiff:RowsPerStrip",        "tiff:Compression",
    "tiff:BitsPerSample",       "dpx:ImageDescriptor",
    "targa:alpha_type",         "openexr:chunkCount",
    "openexr:lineOrder",
};

bool IsLayout(std::string_view name) {
  for (const std::string_view layout : kLayoutAttributes) {
    if (name == layout) return true;
  }
  return false;
}

}  // namespace

void CarryMetadata(const OIIO::ImageSpec& input, const std::string& inputFormat,
                   const std::string& outputFormat, bool sameType, OIIO::ImageSpec& output) {
  const bool sameFormat = inputFormat == outputFormat;
  const std::string ownPrefix = inputFormat + ":";
  for (const OIIO::ParamValue& attribute : input.extra_attribs) {
    const std::string_view name = attribute.name().string();
    if (name == "oiio:BitsPerSample") {
      if (sameType) output.attribute(attribute.name(), attribute.type(), attribute.data());
      continue;
    }
    if (IsLayout(name)) continue;
    if (!sameFormat) {
      // A format's own settings mean nothing to another format's writer.
      if (name.starts_with(ownPrefix) || name == "compression" || name == "CompressionQuality")
        continue;
    }
    output.extra_attribs.push_back(attribute);
  }
}

void CarryPlacement(const OIIO::ImageSpec& input, const OIIO::ImageOutput& writer,
                    OIIO::ImageSpec& output) {
  const bool negative = input.x < 0 || input.y < 0;
  if (!writer.supports("origin") || (negative && !writer.supports("negativeorigin"))) return;
  output.x = input.x;
  output.y = input.y;
  if (writer.supports("displaywindow")) {
    output.full_x = input.full_x;
    output.full_y = input.full_y;
    output.full_width = input.full_width;
    output.full_height = input.full_height;
  }
}

}  // namespace facetta::imageio
