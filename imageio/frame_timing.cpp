/*
 * Packs a frame rate into an attribute as two 32-bit ints and reads it back, so that a rate such
 * as 30000/1001 stays exact.
 */
#include "imageio/frame_timing.h"

#include <cstdint>
#include <cstring>

namespace facetta::imageio {

Attribute FramesPerSecondAttribute(int numerator, int denominator) {
  Attribute attribute;
  attribute.name = kFramesPerSecond;
  attribute.type = kRationalAttribute;
  const int32_t values[2] = {numerator, denominator};
  attribute.bytes.resize(sizeof values);
  std::memcpy(attribute.bytes.data(), values, sizeof values);
  return attribute;
}

std::optional<std::pair<int, int>> FramesPerSecondOf(const Metadata& metadata) {
  const Attribute* attribute = metadata.Find(kFramesPerSecond);
  if (!attribute) return std::nullopt;
  // A rational as the library gives it; a plain number as the frames a second.
  if (attribute->type == kRationalAttribute && attribute->bytes.size() >= 2 * sizeof(int32_t)) {
    int32_t values[2];
    std::memcpy(values, attribute->bytes.data(), sizeof values);
    // Callers divide by either half to get a rate or a delay, so a zero or negative one counts as
    // no rate.
    if (values[0] > 0 && values[1] > 0) return std::pair<int, int>{values[0], values[1]};
    return std::nullopt;
  }
  const std::optional<double> number = NumberOf(*attribute, 0);
  // Written as !(x > 0) so that NaN is turned away too.
  if (!number || !(*number > 0) || *number > 1000) return std::nullopt;
  // Kept to thousandths, rounded: 12.5 becomes 12500/1000.
  return std::pair<int, int>{static_cast<int>(*number * 1000 + 0.5), 1000};
}

}  // namespace facetta::imageio
