#include "imageio/working_space.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

namespace facetta::imageio {

std::optional<WorkingSpaceChoice> ParseWorkingSpace(const std::string& name) {
  if (name == "srgb") return WorkingSpaceChoice::kSrgb;
  if (name == "linear") return WorkingSpaceChoice::kLinear;
  return std::nullopt;
}

WorkingSpace WorkingSpaceOf(const ImageDescription& description,
                            std::optional<WorkingSpaceChoice> choice) {
  const bool floating = description.type == SampleType::kHalf ||
                        description.type == SampleType::kFloat ||
                        description.type == SampleType::kDouble;
  if (!floating || choice == WorkingSpaceChoice::kLinear) return WorkingSpace::kAsStored;
  const std::string space = description.metadata.GetText("oiio:ColorSpace");
  std::string lower(space.size(), '\0');
  std::transform(space.begin(), space.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool linear = space.empty() || lower.find("linear") != std::string::npos;
  return linear || choice == WorkingSpaceChoice::kSrgb ? WorkingSpace::kSrgb
                                                       : WorkingSpace::kAsStored;
}

double EncodeSrgb(double linear) {
  if (!(linear > 0.0)) return 0.0;  // NaN too
  if (linear >= 1.0) return 1.0;
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

double DecodeSrgb(double encoded) {
  if (!(encoded > 0.0)) return 0.0;
  if (encoded >= 1.0) return 1.0;
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

}  // namespace facetta::imageio
