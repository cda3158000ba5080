#include "effect/about_format.h"

#include <cstring>

#include "effect/utf8.h"

namespace facetta {

namespace {

// The version numbers are single digits, so each conversion prints one byte.
constexpr int kVersionConversions = 2;

}  // namespace

void MakeAboutFormat(const char* text, char* format) {
  constexpr std::size_t kMaxPrinted = kMessageTextSize - 1;
  std::size_t written = 0;   // bytes of format
  std::size_t printed = 0;   // bytes the host will print
  std::size_t boundary = 0;  // format length before the last character begun
  int conversions = 0;
  const char* p = text;
  for (; *p != '\0' && printed < kMaxPrinted; ++p, ++printed) {
    if (!IsContinuationByte(*p)) boundary = written;
    if (*p != '%') {
      format[written++] = *p;
    } else if (std::strncmp(p, "%ld", 3) == 0 && conversions < kVersionConversions) {
      std::memcpy(format + written, "%ld", 3);
      written += 3;
      p += 2;
      ++conversions;
    } else {
      // "%%" prints one '%', and so does a lone '%' once escaped.
      std::memcpy(format + written, "%%", 2);
      written += 2;
      if (p[1] == '%') ++p;
    }
  }
  // A text cut short must not end inside a multi-byte character.
  if (*p != '\0' && IsContinuationByte(*p)) written = boundary;
  format[written] = '\0';
}

}  // namespace facetta
