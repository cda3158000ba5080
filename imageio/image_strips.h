// Frames are read and written a strip of rows at a time: little memory on
// the way, a file that runs short found within its first strips, and an
// interruption that waits for one strip at most.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace facetta::imageio {

// Large enough that a strip costs far more than its call.
inline constexpr std::size_t kStripBytes = std::size_t{8} << 20;

// Rows per strip for a frame of `rowBytes` per row and `height` rows.
inline int RowsPerStrip(std::size_t rowBytes, int height) {
  return static_cast<int>(std::clamp<std::size_t>(kStripBytes / std::max<std::size_t>(rowBytes, 1),
                                                  1,
                                                  static_cast<std::size_t>(std::max(height, 1))));
}

// Rows of `width` pixels that one pool task converts: about 64 K pixels, so
// that a task costs far more than handing it out.
inline int64_t RowsPerTask(int width) {
  return std::max<int64_t>(1, (int64_t{1} << 16) / std::max(width, 1));
}

}  // namespace facetta::imageio
