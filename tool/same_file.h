// Whether two paths name one file, by any spelling: links, "..", hard links.
#pragma once

#include <string>

namespace facetta_tool {

bool SameFile(const std::string& first, const std::string& second);

}  // namespace facetta_tool
