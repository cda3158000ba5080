// What keeps the preview to the person who started it: a random token that
// every request's path begins with, and a Host header that names the address
// the server listens on (or localhost), so that a page from elsewhere, even
// one whose name resolves to this machine, cannot drive the tool.
#pragma once

#include <string>
#include <string_view>

namespace facetta::preview {

// 128 bits from the kernel's random source, as 32 hex digits.
std::string NewToken();

// Compares in time independent of where the texts differ.
bool SameToken(std::string_view given, std::string_view token);

// `host` is the request's Host header: "address:port", "[v6 address]:port",
// either without ":port" when the port is 80, with "localhost" for the address.
bool HostAllowed(std::string_view host, std::string_view boundAddress, int port);

// What a URL writes for `address`: IPv6 addresses go in brackets.
std::string UrlHost(const std::string& address);

}  // namespace facetta::preview
