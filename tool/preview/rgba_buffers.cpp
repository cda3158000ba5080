/*
 * Lends out pixel buffers and takes them back through the shared_ptr's deleter, which holds its
 * own reference to the list of kept ones and frees a buffer when that list is full.
 */
#include "tool/preview/rgba_buffers.h"

namespace facetta_preview {

namespace {

// One frame of each tab that is sending at once, for a few tabs.
constexpr std::size_t kBuffersKept = 4;

}  // namespace

std::shared_ptr<RgbaBuffer> RgbaBuffers::Take(std::size_t size) {
  std::unique_ptr<RgbaBuffer> buffer;
  {
    std::lock_guard lock(kept_->mutex);
    if (!kept_->buffers.empty()) {
      buffer = std::move(kept_->buffers.back());
      kept_->buffers.pop_back();
    }
  }
  // Only the most recently returned buffer is tried; one that is too small is freed and replaced,
  // with the allocation outside the lock.
  if (!buffer || buffer->capacity < size) {
    buffer = std::make_unique<RgbaBuffer>();
    buffer->bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    buffer->capacity = size;
  }
  buffer->size = size;
  return std::shared_ptr<RgbaBuffer>(buffer.release(), [kept = kept_](RgbaBuffer* returned) {
    std::unique_ptr<RgbaBuffer> owned(returned);
    std::lock_guard lock(kept->mutex);
    if (kept->buffers.size() < kBuffersKept) kept->buffers.push_back(std::move(owned));
  });
}

}  // namespace facetta_preview
