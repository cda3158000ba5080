#include "imageio/sample_conversion.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

// A half's value as a float, which holds every half exactly: sign, exponent
// rebased, fraction widened; subnormal halves made normal, infinities and
// NaNs (their payload kept) as such.
float FloatOfHalf(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t fraction = half & 0x3FF;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (fraction << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 127 - 15) << 23) | (fraction << 13);
  } else if (fraction == 0) {
    bits = sign;
  } else {
    // Subnormal: shift the fraction up until its leading one is the implicit bit.
    exponent = 127 - 15 + 1;
    while ((fraction & 0x400) == 0) {
      fraction <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((fraction & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

// Halves to doubles exactly, as the library's conversion (through float)
// gives them, without a call into it per row.
void HalvesToDoubles(const uint16_t* halves, double* values, std::size_t count) {
  static const std::vector<float> kFloats = [] {
    std::vector<float> floats(1 << 16);
    for (uint32_t half = 0; half < floats.size(); ++half) {
      floats[half] = FloatOfHalf(static_cast<uint16_t>(half));
    }
    return floats;
  }();
  for (std::size_t i = 0; i < count; ++i) values[i] = kFloats[halves[i]];
}

}  // namespace

void SamplesToDoubles(SampleType type, const void* samples, double* values, std::size_t count) {
  switch (type) {
    case SampleType::kUInt8:
      return ToDoubles(static_cast<const uint8_t*>(samples), values, count);
    case SampleType::kUInt16:
      return ToDoubles(static_cast<const uint16_t*>(samples), values, count);
    case SampleType::kHalf:
      return HalvesToDoubles(static_cast<const uint16_t*>(samples), values, count);
    case SampleType::kFloat: {
      const float* floats = static_cast<const float*>(samples);
      for (std::size_t i = 0; i < count; ++i) values[i] = floats[i];
      return;
    }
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
