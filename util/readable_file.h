// Whether a path names an image file the tool can read, decided before it is
// opened: a FIFO would block the read for ever, a device (a link to
// /dev/zero or /dev/urandom) would feed format probing without end.
#pragma once

#include <optional>
#include <string>

namespace facetta::util {

// Why `path` is no regular file that can be read, after following links, in
// words for the user ("a loop of symbolic links", "a FIFO, not an image
// file"); nullopt when it is one.
std::optional<std::string> WhyNotReadable(const std::string& path);

}  // namespace facetta::util
