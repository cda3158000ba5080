// Fixed-point idioms of the render, named once.
#pragma once

#include <cstdint>

#include "host/host_interface.h"

namespace facetta {

inline constexpr Fixed kFixedOne = 0x10000;

// Whole pixels of a Fixed width, rounded up and down (arithmetic shifts).
constexpr int32_t FixedCeiling(Fixed value) { return (value + 0xFFFF) >> 16; }
constexpr int32_t FixedFloor(Fixed value) { return value >> 16; }

// A channel value computed wider than a byte, clamped into 0..255.
constexpr uint8_t ClampChannel(int64_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Two 16-bit weights summing to 65536; the shift rounds down.
constexpr uint8_t BlendChannel(uint32_t a, uint32_t weightA, uint32_t b, uint32_t weightB) {
  return static_cast<uint8_t>((a * weightA + b * weightB) >> 16);
}

// Whether a value fits the 16-bit fields of the box.
constexpr bool Fits16(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// Subtraction that wraps instead of overflowing, for coordinates a host may
// hand from anywhere in the 32-bit plane.
constexpr int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace facetta
