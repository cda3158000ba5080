// frei0r's parameter values and the effect's: a double in 0..1 stands for a
// Fixed on a declared range, and a frei0r colour for a Pixel8.
#pragma once

#include "frei0r/frei0r_api.h"
#include "host/host_interface.h"
#include "refhost/parameter_slots.h"

namespace facetta::frei0r {

// Fixed user range that frei0r's 0..1 maps onto.
using refhost::FixedRange;

// A full turn of degrees, centred on 0: an angle has no declared range.
inline constexpr FixedRange kAngleRange{-180 * 65536, 180 * 65536};

// frei0r's values held to the 0..1 it allows; NaN becomes 0.
double HeldToUnit(double value);
f0r_param_color_t HeldToUnit(const f0r_param_color_t& color);

// low + unit * (high - low), rounded to nearest; unit is held to 0..1 first.
Fixed FixedFromUnit(double unit, const FixedRange& range);
// Where `value` lies on the range, as 0..1; maps back to `value` exactly.
double UnitFromFixed(Fixed value, const FixedRange& range);

// Each channel held to 0..1 and rounded to a byte; alpha is not frei0r's and
// is given by the caller.
Pixel8 ColorFromFrei0r(const f0r_param_color_t& color, uint8_t alpha);
f0r_param_color_t Frei0rFromColor(const Pixel8& color);

}  // namespace facetta::frei0r
