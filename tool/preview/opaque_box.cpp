/*
 * Finds the bounds of an image's non-transparent pixels by scanning bands of rows on the pool.
 * Each band gathers its own box without locking and merges it into the shared one at the end.
 * BandPixels then turns an edge thickness into pixels of such a box.
 */
#include "tool/preview/opaque_box.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace facetta::preview {

namespace {

constexpr int64_t kRowsPerTask = 64;

}  // namespace

std::optional<OpaqueBox> FindOpaqueBox(const refhost::Image& image, util::ThreadPool& pool) {
  const HostRect& extent = image.extent();
  // Inverted bounds, the neutral start for min and max: a band without alpha changes nothing when
  // merged, and an image without alpha still has right below left at the end.
  constexpr OpaqueBox kNone{
      std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
      std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  OpaqueBox found = kNone;
  std::mutex mutex;
  pool.ParallelFor(image.height(), kRowsPerTask, [&](int64_t begin, int64_t end) {
    OpaqueBox part = kNone;
    for (int64_t row = begin; row < end; ++row) {
      const int32_t y = extent.top + static_cast<int32_t>(row);
      const Pixel8* pixels = image.row(y);
      int32_t first = 0;
      while (first < image.width() && pixels[first].alpha == 0) ++first;
      if (first == image.width()) continue;
      // This scan needs no bounds check, since the one from the left has already found a pixel
      // with alpha in the row.
      int32_t last = image.width() - 1;
      while (pixels[last].alpha == 0) --last;
      part.left = std::min(part.left, first);
      part.right = std::max(part.right, last);
      // Counted from the image's first row, not in the extent's coordinates that `y` uses to fetch
      // the pixels.
      part.top = std::min(part.top, static_cast<int32_t>(row));
      part.bottom = std::max(part.bottom, static_cast<int32_t>(row));
    }
    std::lock_guard lock(mutex);
    found.left = std::min(found.left, part.left);
    found.right = std::max(found.right, part.right);
    found.top = std::min(found.top, part.top);
    found.bottom = std::max(found.bottom, part.bottom);
  });
  // Bounds are inclusive, so equal sides mean a box one pixel wide or high, which also gives
  // nullopt.
  if (found.right <= found.left || found.bottom <= found.top) return std::nullopt;
  return found;
}

double BandPixels(const OpaqueBox& box, Fixed edgeThickness) {
  const int32_t shorter = std::min(box.right - box.left, box.bottom - box.top);
  // For a box 100 by 50 and a thickness of 16384, this is 16384 / 65536 * 50 = 12.5 pixels.
  return static_cast<double>(edgeThickness) / 65536.0 * shorter;
}

}  // namespace facetta::preview
