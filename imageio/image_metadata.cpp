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

void CarryMetadata(const Metadata& input, const std::string& inputFormat,
                   const std::string& outputFormat, bool sameType, Metadata& output) {
  const bool sameFormat = inputFormat == outputFormat;
  const std::string ownPrefix = inputFormat + ":";
  for (const Attribute& attribute : input.attributes()) {
    const std::string_view name = attribute.name;
    if (name == "oiio:BitsPerSample") {
      if (sameType) output.Set(attribute);
      continue;
    }
    if (IsLayout(name)) continue;
    if (!sameFormat) {
      // A format's own settings mean nothing to another format's writer.
      if (name.starts_with(ownPrefix) || name == "compression" || name == "CompressionQuality")
        continue;
    }
    output.Add(attribute);
  }
}

void CarryPlacement(const ImageDescription& input, const WriterTraits& writer,
                    ImageDescription& output) {
  const bool negative = input.x < 0 || input.y < 0;
  if (!writer.origin || (negative && !writer.negativeOrigin)) return;
  output.x = input.x;
  output.y = input.y;
  if (writer.displayWindow) {
    output.fullX = input.fullX;
    output.fullY = input.fullY;
    output.fullWidth = input.fullWidth;
    output.fullHeight = input.fullHeight;
  }
}

}  // namespace facetta::imageio
