/*
 * Splits a form-encoded string at '&' and '=', decodes each name and value, and keeps them in a
 * map. Callers take the fields they know, which removes them, and then call Finish, which refuses
 * whatever is left; calling it earlier would refuse valid fields.
 */
#include "tool/preview/form_fields.h"

#include "tool/preview/bad_request.h"

namespace facetta::preview {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '+') {
      decoded += ' ';
    } else if (c != '%') {
      decoded += c;
    } else {
      // Both digits must lie inside the text: "%41" has size 3, so 0 + 2 < 3 holds and it gives 4
      // * 16 + 1 = 65, 'A'; "%4" fails the test and is refused.
      const bool whole = at + 2 < text.size();
      const int high = whole ? HexDigit(text[at + 1]) : -1;
      const int low = whole ? HexDigit(text[at + 2]) : -1;
      if (high < 0 || low < 0) {
        throw BadRequest("malformed request: a '%' not followed by two hex digits");
      }
      decoded += static_cast<char>(high * 16 + low);
      // Skips the two digits; the loop's own step passes the '%'.
      at += 2;
    }
  }
  return decoded;
}

}  // namespace

FormFields::FormFields(std::string_view encoded) {
  while (!encoded.empty()) {
    const std::size_t end = encoded.find('&');
    const std::string_view field = encoded.substr(0, end);
    // A single trailing '&' leaves nothing and ends the loop, while "a=1&&b=2" yields an empty
    // field, refused below for its missing name.
    encoded = end == std::string_view::npos ? std::string_view() : encoded.substr(end + 1);
    const std::size_t equals = field.find('=');
    // Splitting comes before decoding, so an escaped '&' or '=' stays data. Only the first '='
    // divides: "a=b=c" has the value "b=c".
    const std::string name = Decoded(field.substr(0, equals));
    if (name.empty()) throw BadRequest("malformed request: a field without a name");
    const std::string value =
        equals == std::string_view::npos ? std::string() : Decoded(field.substr(equals + 1));
    // Names are compared decoded, so "a" and "%61" count as the same field.
    if (!fields_.emplace(name, value).second) {
      throw BadRequest("malformed request: the field '" + name + "' comes twice");
    }
  }
}

std::optional<std::string> FormFields::Take(const std::string& name) {
  const auto found = fields_.find(name);
  if (found == fields_.end()) return std::nullopt;
  std::string value = std::move(found->second);
  fields_.erase(found);
  return value;
}

void FormFields::Finish() const {
  if (!fields_.empty()) throw BadRequest("unknown field '" + fields_.begin()->first + "'");
}

}  // namespace facetta::preview
