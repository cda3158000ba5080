#include "imageio/working_space.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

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

uint8_t NearestStep(double value) {
  if (!(value > 0.0)) return 0;  // NaN too
  if (value >= 1.0) return 255;
  return static_cast<uint8_t>(std::lround(value * 255.0));
}

namespace {

// starts[k - 1]: the least linear value whose step is k or more, found by
// halving the doubles between 0 and 1 (their bit patterns keep their order),
// so that a search among them gives what NearestStep of EncodeSrgb gives.
std::array<double, 255> StepStarts() {
  std::array<double, 255> starts{};
  for (int step = 1; step <= 255; ++step) {
    uint64_t low = std::bit_cast<uint64_t>(0.0);   // below the step
    uint64_t high = std::bit_cast<uint64_t>(1.0);  // at or above it
    while (high - low > 1) {
      const uint64_t middle = low + (high - low) / 2;
      (NearestStep(EncodeSrgb(std::bit_cast<double>(middle))) >= step ? high : low) = middle;
    }
    starts[static_cast<std::size_t>(step - 1)] = std::bit_cast<double>(high);
  }
  return starts;
}

// Where to start looking: the step at the foot of each of 256 slices of each
// binade below 1 that holds a step's start; a slice holds less than one
// step, so the search from there is a comparison or two.
constexpr int kLowestBinade = -14;  // 2^-14 is below the first step's start
constexpr int kSlicesPerBinade = 256;

struct StepSearch {
  std::array<double, 255> starts = StepStarts();
  std::array<uint8_t, -kLowestBinade * kSlicesPerBinade> firstSteps{};

  StepSearch() {
    for (std::size_t slice = 0; slice < firstSteps.size(); ++slice) {
      const int binade = kLowestBinade + static_cast<int>(slice) / kSlicesPerBinade;
      const double foot = std::ldexp(
          1.0 + static_cast<double>(slice % kSlicesPerBinade) / kSlicesPerBinade, binade);
      firstSteps[slice] = static_cast<uint8_t>(
          std::upper_bound(starts.begin(), starts.end(), foot) - starts.begin());
    }
  }
};

}  // namespace

uint8_t EncodeSrgbStep(double linear) {
  static const StepSearch search;
  if (!(linear > 0.0)) return 0;  // NaN too
  if (linear >= 1.0) return 255;
  const uint64_t bits = std::bit_cast<uint64_t>(linear);
  const int binade = static_cast<int>(bits >> 52) - 1023;
  if (binade < kLowestBinade) return 0;
  const std::size_t slice =
      static_cast<std::size_t>(binade - kLowestBinade) * kSlicesPerBinade + ((bits >> 44) & 0xFF);
  int step = search.firstSteps[slice];
  while (step < 255 && linear >= search.starts[static_cast<std::size_t>(step)]) ++step;
  return static_cast<uint8_t>(step);
}

double DecodeSrgbStep(uint8_t step) {
  static const std::array<double, 256> decoded = [] {
    std::array<double, 256> values{};
    for (int k = 0; k < 256; ++k) values[static_cast<std::size_t>(k)] = DecodeSrgb(k / 255.0);
    return values;
  }();
  return decoded[step];
}

}  // namespace facetta::imageio
