/*
 * Jobs wait for a shared counter to reach their index, then take the source, and give it back
 * before passing.
 */
#include "tool/run/frames_in_order.h"

namespace facetta::run {

FramesInOrder::Turn::Turn(FramesInOrder& order, std::size_t index) : order_(order), index_(index) {
  std::unique_lock lock(order_.mutex_);
  order_.turnPassed_.wait(lock, [&] { return order_.turn_ >= index_; });
}

void FramesInOrder::Turn::Pass() {
  // The destructor calls this again; a second pass could set turn_ back behind later jobs.
  if (passed_) return;
  passed_ = true;
  {
    std::lock_guard lock(order_.mutex_);
    order_.turn_ = index_ + 1;
  }
  order_.turnPassed_.notify_all();
}

std::unique_ptr<imageio::PixelSource> FramesInOrder::Turn::TakeSource(int image) {
  std::lock_guard lock(order_.mutex_);
  // A source at image 5 serves 5 or later; for 4 it stays stored.
  if (!order_.source_ || order_.image_ > image) return nullptr;
  return std::move(order_.source_);
}

void FramesInOrder::Turn::GiveBack(std::unique_ptr<imageio::PixelSource> source, int image) {
  std::lock_guard lock(order_.mutex_);
  order_.source_ = std::move(source);
  order_.image_ = image;
}

}  // namespace facetta::run
