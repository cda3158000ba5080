/*
 * Converts parameter values both ways between frei0r's 0..1 and the effect's Fixed and byte
 * values. Inputs are held to 0..1 before scaling and results are rounded to nearest, so a byte
 * turned into a channel comes back as the same byte.
 */
#include "frei0r/value_mapping.h"

#include <algorithm>
#include <cmath>

namespace facetta::frei0r {

// No conversion below is ever given a NaN.
double HeldToUnit(double value) { return value >= 0.0 ? std::min(value, 1.0) : 0.0; }

f0r_param_color_t HeldToUnit(const f0r_param_color_t& color) {
  return f0r_param_color_t{static_cast<float>(HeldToUnit(color.r)),
                           static_cast<float>(HeldToUnit(color.g)),
                           static_cast<float>(HeldToUnit(color.b))};
}

Fixed FixedFromUnit(double unit, const FixedRange& range) {
  const double low = range.low;
  // Subtracting as doubles keeps a wide range from overflowing 32 bits. On -180..180 degrees, 0.75
  // gives -180 + 0.75 * 360 = 90.
  const double span = static_cast<double>(range.high) - low;
  return static_cast<Fixed>(std::lround(low + HeldToUnit(unit) * span));
}

double UnitFromFixed(Fixed value, const FixedRange& range) {
  const double span = static_cast<double>(range.high) - range.low;
  // An empty range has no positions to tell apart and would divide by zero.
  if (span <= 0.0) return 0.0;
  return HeldToUnit((static_cast<double>(value) - range.low) / span);
}

Pixel8 ColorFromFrei0r(const f0r_param_color_t& color, uint8_t alpha) {
  const auto byte = [](float channel) {
    return static_cast<uint8_t>(std::lround(HeldToUnit(channel) * 255.0));
  };
  return Pixel8{alpha, byte(color.r), byte(color.g), byte(color.b)};
}

f0r_param_color_t Frei0rFromColor(const Pixel8& color) {
  return f0r_param_color_t{color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f};
}

}  // namespace facetta::frei0r
