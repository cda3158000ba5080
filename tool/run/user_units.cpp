#include "tool/run/user_units.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tool/run/color_names.h"

namespace facetta::run {

namespace {

// Unsigned parsing, so that no sign slips into a channel.
std::optional<uint8_t> ParseChannel(std::string_view text, int base) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  if (value > 255) return {};
  return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  if (!std::isfinite(value)) return {};
  return value;
}

std::optional<Pixel8> ParseColor(std::string_view text) {
  std::string_view parts[3];
  int base = 10;
  if (text.find(',') != std::string_view::npos) {
    for (std::string_view& part : parts) {
      const std::size_t comma = text.find(',');
      part = text.substr(0, comma);
      text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
      if (comma == std::string_view::npos && &part != &parts[2]) return {};
    }
    if (!text.empty()) return {};
  } else {
    if (const std::optional<Pixel8> named = NamedColor(text)) return named;
    if (text.starts_with('#')) {
      text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
      text.remove_prefix(2);
    }
    if (text.size() != 6) return {};
    for (std::size_t i = 0; i < 3; ++i) parts[i] = text.substr(2 * i, 2);
    base = 16;
  }
  std::optional<uint8_t> channels[3];
  for (std::size_t i = 0; i < 3; ++i) {
    channels[i] = ParseChannel(parts[i], base);
    if (!channels[i]) return {};
  }
  return Pixel8{255, *channels[0], *channels[1], *channels[2]};
}

std::string ColorText(const Pixel8& color) {
  char text[40];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", color.red, color.green, color.blue);
  std::string result = text;
  if (color.alpha != 255) result += " (alpha " + std::to_string(color.alpha) + ")";
  return result;
}

}  // namespace facetta::run
