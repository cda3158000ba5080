// A request the preview refuses as the client's mistake: answered 400 with
// the reason on one line, which the page shows; the server keeps running.
#pragma once

#include <stdexcept>
#include <string>

namespace facetta::preview {

class BadRequest : public std::runtime_error {
 public:
  explicit BadRequest(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace facetta::preview
