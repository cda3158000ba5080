// The colour names a person brings from CSS and X11: the 148 named colours of
// CSS, which are X11's list with the web's values where the two differ (gray,
// green, maroon, purple).
#pragma once

#include <optional>
#include <string_view>

#include "host/host_interface.h"

namespace facetta::run {

// The opaque colour of `name`, any case, with spaces, '-' and '_' ignored
// ("Light Gray", "light-gray", "LightGray"); nullopt for any other word.
std::optional<Pixel8> NamedColor(std::string_view name);

}  // namespace facetta::run
