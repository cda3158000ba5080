// The one kind of failure a host built on this library reports: a library
// that cannot be loaded, a missing symbol, a refused registration, a session
// that does not start. Every host shows it to its user as one line.
#pragma once

#include <stdexcept>
#include <string>

namespace facetta::refhost {

// The message names the file or the definition that failed.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Library and plug-in messages can run over several lines; a user gets one:
// line breaks become "; ", trailing breaks and blanks go.
std::string OneLine(std::string text);

}  // namespace facetta::refhost
