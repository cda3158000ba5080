// The bounds scan: the box of a layer's opaque pixels, found by a pixel
// function that the host may call for any pixels in any order on any number
// of threads at once.
#pragma once

#include <cstdint>

#include "host/host_interface.h"

namespace facetta {

// Inclusive bounds: row bottom and column right hold opaque pixels.
struct OpaqueBox {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// A box per slot, each on cache lines of its own, so that threads which grow
// their boxes as they go (every new row moves the bottom of a host visiting
// top to bottom) never take a line from one another. A thread's slot follows
// from its thread pointer; threads that share one still grow it safely, each
// bound with an atomic minimum or maximum, and the boxes merge exactly after
// the pass, since min and max come out the same in any order.
inline constexpr int kScanSlotBits = 6;
inline constexpr int kScanSlots = 1 << kScanSlotBits;

// A slot's bounds are kept in 32 bits, which the scan compares without
// widening; they hold 16-bit values all the same.
struct alignas(128) ScanSlot {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
};

struct BoundsScan {
  ScanSlot slots[kScanSlots];
};

// Every slot's box seeded inverted from the scanned extent (which lies within
// 16 bits), so the first opaque pixel a slot sees becomes its box.
void SeedBoundsScan(BoundsScan& scan, const HostRect& extent);

// The pixel function of the scan, with the frame's BevelContext as its
// context: grows the calling thread's box of the context's scan by every
// pixel whose alpha is not 0.
int32_t ScanOpaqueBounds(void* context, int32_t x, int32_t y, const Pixel8* source,
                         Pixel8* destination);

// The box of every pixel the scan saw, once the pass is over; without opaque
// pixels, the inverted seed.
OpaqueBox ScannedBox(const BoundsScan& scan);

}  // namespace facetta
