// Blocks of a frame's size, handed out again rather than taken afresh: the
// rendered frame (16 bytes a pixel with its copy, 33 MB at 4K) and the RGBA
// bytes it leaves in. Fresh blocks that large come from the kernel page by
// page, and faulting them in costs more than the render itself; so a few are
// kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace facetta::preview {

template <class Buffer>
class KeptBuffers {
 public:
  // A kept buffer for which `fits` holds, else the one `make` gives; contents
  // are what its last user left. It comes back here when the last copy of
  // the pointer goes, even after this object.
  template <class Fits, class Make>
  std::shared_ptr<Buffer> Take(const Fits& fits, const Make& make) {
    std::unique_ptr<Buffer> buffer;
    {
      std::lock_guard lock(kept_->mutex);
      auto& buffers = kept_->buffers;
      const auto found = std::find_if(buffers.begin(), buffers.end(),
                                      [&fits](const auto& kept) { return fits(*kept); });
      if (found != buffers.end()) {
        buffer = std::move(*found);
        buffers.erase(found);
      }
    }
    if (!buffer) buffer = make();
    return std::shared_ptr<Buffer>(buffer.release(), [kept = kept_](Buffer* returned) {
      std::unique_ptr<Buffer> owned(returned);
      std::lock_guard lock(kept->mutex);
      if (kept->buffers.size() < kBuffersKept) kept->buffers.push_back(std::move(owned));
    });
  }

 private:
  // One frame of each tab that is rendering or sending at once, for a few tabs.
  static constexpr std::size_t kBuffersKept = 4;
  struct Kept {
    std::mutex mutex;
    std::vector<std::unique_ptr<Buffer>> buffers;
  };
  std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

struct RgbaBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

}  // namespace facetta::preview
