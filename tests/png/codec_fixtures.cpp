/*
 * Splits PNG bytes into chunks and builds single chunks, so that tests can edit or assemble files.
 * The walk reads each big-endian length to find the next chunk. The builder writes length, type
 * and data, then a CRC from zlib.
 */
#include "tests/png/codec_fixtures.h"

#include <zlib.h>

#include <cstring>

namespace facetta::test {

namespace {

// Read and written here, not with the codec's own helpers, so that a fault in
// those is not mirrored.
uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void PutBigEndian32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

std::vector<ChunkSpan> ChunksOf(const std::vector<uint8_t>& png) {
  std::vector<ChunkSpan> chunks;
  // Starts after the 8-byte signature. A chunk takes at least 12 bytes, so a shorter tail ends the
  // walk. An IHDR of 13 bytes at 8 ends at 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    ChunkSpan chunk{at, BigEndian32(&png[at]),
                    std::string(reinterpret_cast<const char*>(&png[at + 4]), 4)};
    chunks.push_back(chunk);
    at = chunk.end();
  }
  return chunks;
}

std::vector<uint8_t> ChunkBytes(const std::string& type, const std::string& data) {
  std::vector<uint8_t> bytes(12 + data.size());
  PutBigEndian32(static_cast<uint32_t>(data.size()), bytes.data());
  std::memcpy(&bytes[4], type.data(), 4);
  std::memcpy(&bytes[8], data.data(), data.size());
  // The CRC covers type and data, not the length.
  const auto crc = static_cast<uint32_t>(crc32(0, &bytes[4], static_cast<uInt>(4 + data.size())));
  PutBigEndian32(crc, &bytes[8 + data.size()]);
  return bytes;
}

}  // namespace facetta::test
