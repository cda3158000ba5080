// An owned 8-bit ARGB buffer with an extent anywhere in the coordinate plane
// and a row stride of its own, viewed by the host as a WorldRecord.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_interface.h"
#include "util/frame_memory.h"

namespace facetta::refhost {

class Image {
 public:
  Image() = default;
  // Pixels start all zero. paddingPixels widens every row beyond the extent,
  // so code that assumes rows are packed shows up.
  explicit Image(const HostRect& extent, int32_t paddingPixels = 0);
  // Pixels not set, for a frame whose every pixel is written before any is
  // read: its memory is then touched once, not zeroed first.
  static Image Unset(const HostRect& extent);

  Image(const Image& other);
  Image& operator=(const Image& other);
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;

  const HostRect& extent() const { return world_.extent; }
  int32_t width() const { return world_.extent.right - world_.extent.left; }
  int32_t height() const { return world_.extent.bottom - world_.extent.top; }
  std::ptrdiff_t rowBytes() const { return rowBytes_; }

  // Absolute coordinates, inside the extent; row(y) points at the row's pixel
  // at extent().left.
  Pixel8& at(int32_t x, int32_t y);
  const Pixel8& at(int32_t x, int32_t y) const;
  Pixel8* row(int32_t y);
  const Pixel8* row(int32_t y) const;

  WorldRecord& world() { return world_; }
  const WorldRecord& world() const { return world_; }

  // Same extent and same pixel values; row padding is not compared.
  bool SamePixels(const Image& other) const;

 private:
  Image(const HostRect& extent, int32_t paddingPixels, bool zeroed);
  void Attach();

  std::vector<Pixel8, util::FrameAllocator<Pixel8>> storage_;
  std::ptrdiff_t rowBytes_ = 0;
  WorldRecord world_{};
};

}  // namespace facetta::refhost
