#include "render/bounds_scan.h"

#include <algorithm>
#include <atomic>

#include "render/bevel_shading.h"

namespace facetta {

namespace {

// Bounds only move when a pixel lies outside them, so the common case only
// reads the bounds as they stand; the compare-exchange keeps a slot that two
// threads share exact, and a bound read while another thread moves it is at
// worst too tight, which sends the pixel here to be looked at again.
void LowerBound(int16_t& bound, int16_t value) {
  std::atomic_ref<int16_t> ref(bound);
  int16_t current = ref.load(std::memory_order_relaxed);
  while (value < current && !ref.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

void RaiseBound(int16_t& bound, int16_t value) {
  std::atomic_ref<int16_t> ref(bound);
  int16_t current = ref.load(std::memory_order_relaxed);
  while (value > current && !ref.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

[[gnu::noinline, gnu::cold]] void GrowBox(OpaqueBox& box, int16_t column, int16_t row) {
  LowerBound(box.left, column);
  RaiseBound(box.right, column);
  LowerBound(box.top, row);
  RaiseBound(box.bottom, row);
}

int16_t Bound(const int16_t& bound) {
  return std::atomic_ref<const int16_t>(bound).load(std::memory_order_relaxed);
}

// Spreads thread pointers, which lie a stack apart, over the slots
// (Fibonacci hashing: the top bits of the product by 2^64 / golden ratio).
[[gnu::always_inline]] inline OpaqueBox& BoxOfThisThread(BoundsScan& scan) {
#if __has_builtin(__builtin_thread_pointer)
  const auto self = reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#else
  // A thread's stack lies in a region of its own.
  const char here = 0;
  const auto self = reinterpret_cast<uintptr_t>(&here) >> 16;
#endif
  return scan.slots[(self * 0x9E3779B97F4A7C15u) >> (64 - kScanSlotBits)].box;
}

}  // namespace

void SeedBoundsScan(BoundsScan& scan, const HostRect& extent) {
  const OpaqueBox seed{static_cast<int16_t>(extent.bottom), static_cast<int16_t>(extent.right),
                       static_cast<int16_t>(extent.top), static_cast<int16_t>(extent.left)};
  for (ScanSlot& slot : scan.slots) slot.box = seed;
}

// The scan runs only over extents within 16 bits, so the differences below
// are exact. A pixel outside the box makes one of them negative: one test of
// their sign bits, where four compares would each be a branch.
int32_t ScanOpaqueBounds(void* context, int32_t x, int32_t y, const Pixel8* /*source*/,
                         Pixel8* destination) {
  if (destination->alpha == 0) return 0;
  OpaqueBox& box = BoxOfThisThread(static_cast<BevelContext*>(context)->scan);
  const int32_t outside = (x - Bound(box.left)) | (Bound(box.right) - x) | (y - Bound(box.top)) |
                          (Bound(box.bottom) - y);
  if (outside < 0) [[unlikely]] {
    GrowBox(box, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
  return 0;
}

OpaqueBox ScannedBox(const BoundsScan& scan) {
  OpaqueBox merged = scan.slots[0].box;
  for (const ScanSlot& slot : scan.slots) {
    merged.top = std::min(merged.top, Bound(slot.box.top));
    merged.left = std::min(merged.left, Bound(slot.box.left));
    merged.bottom = std::max(merged.bottom, Bound(slot.box.bottom));
    merged.right = std::max(merged.right, Bound(slot.box.right));
  }
  return merged;
}

}  // namespace facetta
