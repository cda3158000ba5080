#include "render/bounds_scan.h"

#include <algorithm>
#include <atomic>

#include "render/bevel_shading.h"
#include "render/fixed_point.h"

namespace facetta {

namespace {

// Bounds only move when a pixel lies outside them, so the common case only
// reads the bounds as they stand; the compare-exchange keeps a slot that two
// threads share exact, and a bound read while another thread moves it is at
// worst too tight, which sends the pixel here to be looked at again.
void LowerBound(int32_t& bound, int32_t value) {
  std::atomic_ref<int32_t> ref(bound);
  int32_t current = ref.load(std::memory_order_relaxed);
  while (value < current && !ref.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

void RaiseBound(int32_t& bound, int32_t value) {
  std::atomic_ref<int32_t> ref(bound);
  int32_t current = ref.load(std::memory_order_relaxed);
  while (value > current && !ref.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
  }
}

[[gnu::noinline, gnu::cold]] void GrowBox(ScanSlot& box, int32_t column, int32_t row) {
  LowerBound(box.left, column);
  RaiseBound(box.right, column);
  LowerBound(box.top, row);
  RaiseBound(box.bottom, row);
}

int32_t Bound(const int32_t& bound) {
  return std::atomic_ref<const int32_t>(bound).load(std::memory_order_relaxed);
}

// Spreads thread pointers, which lie a stack apart, over the slots
// (Fibonacci hashing: the top bits of the product by 2^32 / golden ratio; the
// low 32 bits of the pointers tell the threads of a process apart).
[[gnu::always_inline]] inline ScanSlot& SlotOfThisThread(BoundsScan& scan) {
#if __has_builtin(__builtin_thread_pointer)
  const auto self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_thread_pointer()));
#else
  // A thread's stack lies in a region of its own.
  const char here = 0;
  const auto self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&here) >> 16);
#endif
  return scan.slots[(self * 0x9E3779B1u) >> (32 - kScanSlotBits)];
}

}  // namespace

void SeedBoundsScan(BoundsScan& scan, const HostRect& extent) {
  // Cut to 16 bits as the box's fields are.
  const ScanSlot seed{static_cast<int16_t>(extent.bottom), static_cast<int16_t>(extent.right),
                      static_cast<int16_t>(extent.top), static_cast<int16_t>(extent.left)};
  for (ScanSlot& slot : scan.slots) {
    slot.top = seed.top;
    slot.left = seed.left;
    slot.bottom = seed.bottom;
    slot.right = seed.right;
  }
}

// The scan runs only over extents within 16 bits, so for the pixels of the
// pass the differences below are exact (they wrap, never overflow, for
// anything else a host may hand). A pixel outside the box makes one of them
// negative: one test of their sign bits, where four compares would each be a
// branch. The alpha joins the same test rather than a branch of its own:
// negated, any alpha but 0 sets the sign bit, so only an opaque pixel outside
// the box leaves it set. Every pixel then costs the same few instructions and
// no taken branch, which measures faster than skipping the transparent ones.
int32_t ScanOpaqueBounds(void* context, int32_t x, int32_t y, const Pixel8* /*source*/,
                         Pixel8* destination) {
  ScanSlot& box = SlotOfThisThread(static_cast<BevelContext*>(context)->scan);
  const int32_t outside = WrappingSub(x, Bound(box.left)) | WrappingSub(Bound(box.right), x) |
                          WrappingSub(y, Bound(box.top)) | WrappingSub(Bound(box.bottom), y);
  const int32_t opaque = -int32_t{destination->alpha};
  if ((outside & opaque) < 0) [[unlikely]] {
    GrowBox(box, x, y);
  }
  return 0;
}

OpaqueBox ScannedBox(const BoundsScan& scan) {
  int32_t top = INT32_MAX;
  int32_t left = INT32_MAX;
  int32_t bottom = INT32_MIN;
  int32_t right = INT32_MIN;
  for (const ScanSlot& slot : scan.slots) {
    top = std::min(top, Bound(slot.top));
    left = std::min(left, Bound(slot.left));
    bottom = std::max(bottom, Bound(slot.bottom));
    right = std::max(right, Bound(slot.right));
  }
  return {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
          static_cast<int16_t>(right)};
}

}  // namespace facetta
