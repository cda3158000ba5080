/*
 * Makes the preview's token, checks a request's token and Host header, and writes an address in
 * URL form. The functions share no state, so the caller keeps the token from NewToken and passes
 * it to SameToken.
 */
#include "tool/preview/request_guard.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace facetta::preview {

namespace {

constexpr int kDefaultHttpPort = 80;

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // Given both ends, std::equal also rejects texts of different lengths, so a mere prefix does not
  // match.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string NewToken() {
  uint8_t bytes[16];
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on until the array is full;
  // an error throws before any token is built.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) throw std::runtime_error("no random bytes for the preview's token");
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const uint8_t byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xF];
  }
  return token;
}

bool SameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Differing bits are gathered with no early exit, so the loop runs its full length wherever
    // the mismatch is.
    difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(token[i]);
  }
  return difference == 0;
}

bool HostAllowed(std::string_view host, std::string_view boundAddress, int port) {
  std::string_view name = host;
  std::string_view portText;
  const std::size_t colon = host.rfind(':');
  const std::size_t bracket = host.rfind(']');
  // Only a colon after the closing bracket starts a port: "[::1]:8080" splits into "[::1]" and
  // "8080", while "[::1]" stays whole.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    name = host.substr(0, colon);
    portText = host.substr(colon + 1);
  }
  const bool portMatches =
      portText.empty() ? port == kDefaultHttpPort : portText == std::to_string(port);
  if (!portMatches) return false;
  // The brackets go because boundAddress is compared in its bare form.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return SameTextIgnoringCase(name, "localhost") || SameTextIgnoringCase(name, boundAddress);
}

std::string UrlHost(const std::string& address) {
  return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

}  // namespace facetta::preview
