// The name a person most likely meant when they mistyped one: an option, a
// command, a colour. Only a close match is offered, so a word that is
// nothing like any name gets no guess.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facetta::run {

// The one name of `names` nearest to `typed`, any case: the nearest within a
// few typing mistakes (a letter wrong, missing, extra, or two swapped; one
// for a short word, more for a longer one), else the only name that has
// `typed` as one or more whole '-'-separated parts of it ("angle" in
// "light-angle"). nullopt when no name is close, or two are equally so.
std::optional<std::string> NearestName(std::string_view typed,
                                       const std::vector<std::string>& names);

// "; did you mean NAME?" for the nearest name, or nothing.
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& names);

}  // namespace facetta::run
