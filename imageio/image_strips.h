// Frames are read and written a strip of rows at a time: little memory on
// the way, a file that runs short found within its first strips, and an
// interruption that waits for one strip at most.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "util/thread_pool.h"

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

// convertRows(begin, end) over the rows [firstRow, endRow) of a frame
// `width` wide, in tasks of RowsPerTask rows on `pool` when there is one.
inline void ConvertRows(util::ThreadPool* pool, int firstRow, int endRow, int width,
                        const std::function<void(int firstRow, int endRow)>& convertRows) {
  if (!pool) {
    convertRows(firstRow, endRow);
    return;
  }
  pool->ParallelFor(endRow - firstRow, RowsPerTask(width), [&](int64_t begin, int64_t end) {
    convertRows(firstRow + static_cast<int>(begin), firstRow + static_cast<int>(end));
  });
}

}  // namespace facetta::imageio
