// The units a person types on the command line and the ones the plug-in
// takes: decimal numbers and degrees become Fixed (through
// refhost::NearestFixed, shown back by refhost::FixedText), colours Pixel8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host_interface.h"

namespace facetta::run {

// `text` without the blanks (spaces and tabs) around it.
std::string_view Trimmed(std::string_view text);

// A plain decimal number ("0.25", "-450", "+1e-2"); nothing else, no inf or nan.
std::optional<double> ParseNumber(std::string_view text);

// "RRGGBB", "#RRGGBB", "#RGB" (each digit twice), "0xRRGGBB", "R,G,B" or
// "rgb(R,G,B)" with 0 to 255 each, or a CSS/X11 colour name ("orange"); the
// colour is opaque.
std::optional<Pixel8> ParseColor(std::string_view text);

// "#RRGGBB", with the alpha named when it is not 255.
std::string ColorText(const Pixel8& color);

}  // namespace facetta::run
