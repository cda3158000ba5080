/*
 * Converts between doubles, Fixed values in steps of 1/65536 and decimal text; FixedText tries
 * ever more decimals and tests each text by reading it back through NearestFixed.
 */
#include "refhost/fixed_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace facetta::refhost {

std::optional<Fixed> NearestFixed(double value) {
  const double scaled = std::round(value * 65536.0);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(scaled >= std::numeric_limits<Fixed>::min() &&
        scaled <= std::numeric_limits<Fixed>::max())) {
    return {};
  }
  return static_cast<Fixed>(scaled);
}

std::string DecimalText(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string trimmed = text;
  // Without this test the whole number "100" would be trimmed to "1".
  if (trimmed.find('.') != std::string::npos) {
    while (trimmed.back() == '0') trimmed.pop_back();
    if (trimmed.back() == '.') trimmed.pop_back();
  }
  return trimmed == "-0" ? "0" : trimmed;
}

std::string FixedText(Fixed value) {
  // Five decimals always tell two Fixed steps (1/65536) apart; fewer often do.
  constexpr int kMostDecimals = 6;
  std::string text;
  // The Fixed 1 is about 0.0000153: up to four decimals give "0", five give "0.00002", which is
  // 1.31 steps and rounds back to 1.
  for (int decimals = 0; decimals <= kMostDecimals; ++decimals) {
    text = DecimalText(value / 65536.0, decimals);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (NearestFixed(back) == value) break;
  }
  return text;
}

}  // namespace facetta::refhost
