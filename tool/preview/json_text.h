// JSON as the preview's endpoints answer it: written by hand, since the
// answers are few and small and the server reads no JSON.
#pragma once

#include <string>
#include <string_view>

namespace facetta::preview {

// `text` as a JSON string, quotes included; bytes from 0x80 up pass as they
// are (UTF-8).
std::string JsonString(std::string_view text);

}  // namespace facetta::preview
