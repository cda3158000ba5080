// PNG's file layout, as the tool's encoder writes it and its reader of the
// text after the pixels walks it: the signature, then chunks of a big-endian
// length, a four-letter type, the data and a CRC over type and data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace facetta::png {

inline constexpr std::array<uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The largest chunk length, and four-byte number, PNG allows.
inline constexpr uint32_t kLargestPngNumber = 0x7FFFFFFF;

inline uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

inline void PutBigEndian32(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Whether a chunk's four-letter type is `name`.
inline bool IsChunkType(const uint8_t* type, const char (&name)[5]) {
  return std::memcmp(type, name, 4) == 0;
}

// Exactly `size` bytes at `offset` of the file open as `descriptor`, read
// again where a signal cut a read short; false where the file ends first
// or a read fails.
bool ReadAt(int descriptor, uint64_t offset, void* into, std::size_t size);

// A chunk's CRC, over its type and data.
uint32_t PngChunkCrc(const uint8_t* typeAndData, std::size_t size);

// The colour types whose samples are a pixel's channels: grey (0), grey and
// alpha (4), RGB (2) and RGBA (6), for 1 to 4 channels. Palettes are not
// among them: their samples are indices.
uint8_t PngColourTypeOf(int channels);
// The channels of one of those colour types; 0 for any other.
int PngChannelsOfColourType(uint8_t colourType);

}  // namespace facetta::png
