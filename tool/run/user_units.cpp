/*
 * Parses the numbers and colours typed by a user and writes colours back as text. The parsers
 * return an empty optional for text they refuse, and they must consume the whole of it, so "12a"
 * is no decimal channel. A colour is split into three parts, decimal or hexadecimal, which then
 * share one channel check.
 */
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
  // from_chars takes any value an unsigned holds, so 256 has to be refused here before the cast
  // would wrap it to 0.
  if (value > 255) return {};
  return static_cast<uint8_t>(value);
}

}  // namespace

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Text of blanks alone ends here; substr() would throw on a start of npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<double> ParseNumber(std::string_view text) {
  // from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  // from_chars reads "inf" and "nan" as valid doubles.
  if (!std::isfinite(value)) return {};
  return value;
}

std::optional<Pixel8> ParseColor(std::string_view text) {
  std::string_view parts[3];
  int base = 10;
  // CSS's functional form, rgb(255,128,64) or rgb(255 128 64), blanks allowed.
  const bool functional = text.size() > 5 && text.ends_with(')') &&
                          (text.starts_with("rgb(") || text.starts_with("RGB("));
  // Drops the four characters of "rgb(" and the closing one: "rgb(1,2,3)" has 10 characters, and
  // the 5 from position 4 are "1,2,3".
  if (functional) text = text.substr(4, text.size() - 5);
  const bool commas = text.find(',') != std::string_view::npos;
  if (commas || functional) {
    const char* const separators = commas ? "," : " \t";
    for (std::string_view& part : parts) {
      const std::size_t end = text.find_first_of(separators);
      part = Trimmed(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      // Several blanks in a row count as one separator, where two commas in a row leave an empty
      // part that ParseChannel refuses.
      if (!commas) text = Trimmed(text);
      // Only the third part may end without a separator, so "1,2" fails here; the "4" left over
      // from "1,2,3,4" fails below.
      if (end == std::string_view::npos && &part != &parts[2]) return {};
    }
    if (!text.empty()) return {};
  } else {
    if (const std::optional<Pixel8> named = NamedColor(text)) return named;
    const bool hash = text.starts_with('#');
    if (hash) {
      text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
      text.remove_prefix(2);
    }
    // CSS's short form: #f80 is #ff8800.
    if (hash && text.size() == 3) {
      std::optional<uint8_t> digits[3];
      for (std::size_t i = 0; i < 3; ++i) {
        digits[i] = ParseChannel(text.substr(i, 1), 16);
        if (!digits[i]) return {};
      }
      // Times 17 doubles a hexadecimal digit: f is 15 and gives 255 (ff), 8 gives 136 (88).
      return Pixel8{255, static_cast<uint8_t>(*digits[0] * 17),
                    static_cast<uint8_t>(*digits[1] * 17), static_cast<uint8_t>(*digits[2] * 17)};
    }
    // The short form needs its "#", so "f80" and "0xf80" are refused here.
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
