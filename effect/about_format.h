// The about text is a translation the host hands back, formatted by the host
// into messageText. What reaches formatText is made safe for any printf-like
// host: only the first two "%ld" and "%%" stay conversions, every other '%'
// is escaped, and the formatted text fits the smallest messageText a host
// may have.
#pragma once

#include <cstddef>

#include "host/host_interface.h"

namespace facetta {

// Each printed byte costs at most three format bytes ("%ld" prints one digit
// for the version numbers), plus the terminator.
inline constexpr std::size_t kAboutFormatSize = 3 * (kMessageTextSize - 1) + 1;

// Writes the safe format of `text` into `format` (kAboutFormatSize bytes).
void MakeAboutFormat(const char* text, char* format);

}  // namespace facetta
