/*
 * Keeps a block of pixels together with the world record that describes it to an effect. The
 * record refers to the storage, so construction, copy and move each call Attach to tie it to this
 * object's own pixels. Coordinates are those of the extent, which need not start at zero. Rows may
 * carry padding, which row() steps over and SamePixels ignores.
 */
#include "refhost/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "refhost/world.h"

namespace facetta::refhost {

namespace {

// An inverted extent holds no pixels, like an empty one.
int32_t Span(int32_t low, int32_t high) {
  // Low 5 and high 3 give 0, not -2, which would turn into a huge size once cast to size_t.
  return high > low ? static_cast<int32_t>(static_cast<int64_t>(high) - low) : 0;
}

}  // namespace

Image::Image(const HostRect& extent, int32_t paddingPixels) : Image(extent, paddingPixels, true) {}

Image Image::Unset(const HostRect& extent) { return Image(extent, 0, false); }

Image::Image(const HostRect& extent, int32_t paddingPixels, bool zeroed) {
  const int64_t width = Span(extent.left, extent.right);
  const int64_t height = Span(extent.top, extent.bottom);
  const int64_t stride = width + std::max<int32_t>(paddingPixels, 0);
  // A pixel takes four bytes: a width of 10 with 2 pixels of padding gives rows of 48 bytes.
  rowBytes_ = static_cast<std::ptrdiff_t>(stride * 4);
  const auto pixels = static_cast<std::size_t>(stride * height);
  if (zeroed) {
    storage_.assign(pixels, Pixel8{});
  } else {
    storage_.resize(pixels);
  }
  world_.extent = extent;
  Attach();
}

Image::Image(const Image& other)
    : storage_(other.storage_), rowBytes_(other.rowBytes_), world_(other.world_) {
  // Until this runs, the copied record still describes the other image's pixels.
  Attach();
}

Image& Image::operator=(const Image& other) {
  if (this != &other) {
    storage_ = other.storage_;
    rowBytes_ = other.rowBytes_;
    world_ = other.world_;
    Attach();
  }
  return *this;
}

Image::Image(Image&& other) noexcept
    : storage_(std::move(other.storage_)), rowBytes_(other.rowBytes_), world_(other.world_) {
  Attach();
  // The source is left an empty image, so that its record no longer refers to pixels this one now
  // owns.
  other.storage_.clear();
  other.rowBytes_ = 0;
  other.world_ = WorldRecord{};
}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    storage_ = std::move(other.storage_);
    rowBytes_ = other.rowBytes_;
    world_ = other.world_;
    Attach();
    other.storage_.clear();
    other.rowBytes_ = 0;
    other.world_ = WorldRecord{};
  }
  return *this;
}

Pixel8* Image::row(int32_t y) {
  // With top at -2 and rows of 48 bytes, y = 0 starts 2 * 12 = 24 pixels in. The caller must keep
  // y within the extent.
  return storage_.data() + static_cast<std::ptrdiff_t>(y - world_.extent.top) * (rowBytes_ / 4);
}

const Pixel8* Image::row(int32_t y) const {
  return storage_.data() + static_cast<std::ptrdiff_t>(y - world_.extent.top) * (rowBytes_ / 4);
}

Pixel8& Image::at(int32_t x, int32_t y) { return row(y)[x - world_.extent.left]; }

const Pixel8& Image::at(int32_t x, int32_t y) const { return row(y)[x - world_.extent.left]; }

bool Image::SamePixels(const Image& other) const {
  const HostRect& a = extent();
  const HostRect& b = other.extent();
  if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) {
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>(Span(a.left, a.right)) * sizeof(Pixel8);
  // Without width the storage can be empty, so this returns before memcmp could be handed null
  // rows.
  if (bytes == 0) return true;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    if (std::memcmp(row(y), other.row(y), bytes) != 0) return false;
  }
  return true;
}

void Image::Attach() {
  AttachPixels(world_, world_.extent, storage_.empty() ? nullptr : storage_.data(), rowBytes_);
}

}  // namespace facetta::refhost
