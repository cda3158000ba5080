// The colour names a person brings from CSS and X11: the 148 named colours of
// CSS, which are X11's list with the web's values where the two differ (gray,
// green, maroon, purple).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_interface.h"

namespace facetta::run {

// The opaque colour of `name`, any case, with spaces, '-' and '_' ignored
// ("Light Gray", "light-gray", "LightGray"); nullopt for any other word.
std::optional<Pixel8> NamedColor(std::string_view name);

// `name` as the names are kept: lower case, without spaces, '-' and '_'.
std::string ColorKey(std::string_view name);
// Every name, in that form.
std::vector<std::string> ColorNames();

}  // namespace facetta::run
