#include "imageio/alpha_convention.h"

namespace facetta::imageio {

namespace {

// Asked of a reader, it leaves straight colour as the file holds it; on a
// spec it marks pixels as straight, and a writer then stores them unchanged.
constexpr char kUnassociatedAlpha[] = "oiio:UnassociatedAlpha";
// The TGA extension area's attribute type for premultiplied colour.
constexpr int kTargaPremultiplied = 4;

}  // namespace

AlphaConvention StoredConvention(const std::string& formatName,
                                 const ImageDescription& description) {
  const Metadata& metadata = description.metadata;
  // The TGA reader calls every file straight, whatever its extension area says.
  if (formatName == "targa" && metadata.GetInt("targa:alpha_type", 0) == kTargaPremultiplied)
    return AlphaConvention::kAssociated;
  if (metadata.GetInt(kUnassociatedAlpha, 0) != 0) return AlphaConvention::kStraight;
  if (formatName == "openexr" || formatName == "tiff") return AlphaConvention::kAssociated;
  return AlphaConvention::kStraight;
}

AlphaConvention WrittenConvention(const std::string& formatName, AlphaConvention input) {
  if (formatName == "openexr") return AlphaConvention::kAssociated;
  if (formatName == "tiff") return input;
  return AlphaConvention::kStraight;
}

void MarkConvention(Metadata& metadata, AlphaConvention convention) {
  if (convention == AlphaConvention::kStraight) {
    metadata.SetInt(kUnassociatedAlpha, 1);
  } else {
    metadata.Erase(kUnassociatedAlpha);
  }
}

}  // namespace facetta::imageio
