// What the tool would read of an image file, as `facetta info FILE` prints
// it: format, size, channels, sample type, alpha convention, what the effect
// works on, and the metadata an output of the same format keeps; as text for
// a person or JSON for scripts. Nothing but the header is decoded.
#pragma once

#include <string>

namespace facetta::tool {

// Throws an input ImageError naming `path` when the tool would refuse it.
std::string FileReport(const std::string& path);
std::string FileJson(const std::string& path);

}  // namespace facetta::tool
