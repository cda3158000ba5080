// The memory that frames leave in as RGBA bytes, 8 MB at 1080p and 33 MB at
// 4K. Fresh blocks that large come from the kernel page by page, and
// faulting them in cost more than the render itself; so a few are kept and
// handed out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace facetta_preview {

struct RgbaBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

class RgbaBuffers {
 public:
  // At least `size` bytes, contents undefined; the buffer comes back here
  // when the last copy of the pointer goes, even after this object.
  std::shared_ptr<RgbaBuffer> Take(std::size_t size);

 private:
  struct Kept {
    std::mutex mutex;
    std::vector<std::unique_ptr<RgbaBuffer>> buffers;
  };
  std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

}  // namespace facetta_preview
