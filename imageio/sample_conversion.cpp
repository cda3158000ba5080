#include "imageio/sample_conversion.h"

#include <cmath>
#include <limits>

#include "imageio/image_library.h"

namespace facetta::imageio {

namespace {

// The image library goes through float both ways: an integer sample is
// scaled by the float reciprocal of its largest value; a float is scaled by
// that value and, four samples at a time, rounded to the nearest (ties away
// from zero) and clamped, the last count % 4 of a call clamped with 0.5
// added and cut. The same arithmetic here gives the same bytes.
template <typename Sample>
void ToDoubles(const Sample* samples, double* values, std::size_t count) {
  constexpr float kScale = 1.0f / static_cast<float>(std::numeric_limits<Sample>::max());
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = static_cast<double>(static_cast<float>(samples[i]) * kScale);
  }
}

template <typename Sample>
void FromDoubles(const double* values, Sample* samples, std::size_t count) {
  constexpr float kLargest = static_cast<float>(std::numeric_limits<Sample>::max());
  const std::size_t whole = count - count % 4;
  for (std::size_t i = 0; i < whole; ++i) {
    const float scaled = std::round(static_cast<float>(values[i]) * kLargest);
    // NaN, held to neither bound by the comparisons, is held to 0 as the
    // library's four-at-a-time clamp holds it.
    const float clamped = scaled > 0.0f ? (scaled < kLargest ? scaled : kLargest) : 0.0f;
    samples[i] = static_cast<Sample>(clamped);
  }
  for (std::size_t i = whole; i < count; ++i) {
    const float scaled = static_cast<float>(values[i]) * kLargest + 0.5f;
    const float clamped = scaled < 0.0f ? 0.0f : (scaled > kLargest ? kLargest : scaled);
    samples[i] = std::isnan(clamped) ? Sample{0} : static_cast<Sample>(clamped);
  }
}

}  // namespace

void SamplesToDoubles(SampleType type, const void* samples, double* values, std::size_t count) {
  switch (type) {
    case SampleType::kUInt8:
      return ToDoubles(static_cast<const uint8_t*>(samples), values, count);
    case SampleType::kUInt16:
      return ToDoubles(static_cast<const uint16_t*>(samples), values, count);
    default:
      return TheImageLibrary().ToDoubles(type, samples, values, count);
  }
}

void DoublesToSamples(const double* values, SampleType type, void* samples, std::size_t count) {
  switch (type) {
    case SampleType::kUInt8:
      return FromDoubles(values, static_cast<uint8_t*>(samples), count);
    case SampleType::kUInt16:
      return FromDoubles(values, static_cast<uint16_t*>(samples), count);
    default:
      return TheImageLibrary().FromDoubles(values, type, samples, count);
  }
}

}  // namespace facetta::imageio
