// Fixed values as decimal text, the way every host of this library shows
// them to a person.
#pragma once

#include <optional>
#include <string>

#include "host/host_interface.h"

namespace facetta::refhost {

// The nearest Fixed, halves away from zero; nullopt when it does not fit.
std::optional<Fixed> NearestFixed(double value);

// At most `decimals` decimals, trailing zeros and point cut; never "-0".
std::string DecimalText(double value, int decimals);

// The shortest decimal text that NearestFixed turns back into `value`, so a
// default shown to a user and typed back is the default itself.
std::string FixedText(Fixed value);

}  // namespace facetta::refhost
