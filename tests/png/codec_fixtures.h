// PNG files walked chunk by chunk, and chunks put together, for the codec's
// tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace facetta::test {

// A chunk where it stands in a file: `at` is its length field.
struct ChunkSpan {
  std::size_t at;
  uint32_t length;
  std::string type;
  std::size_t dataAt() const { return at + 8; }
  std::size_t end() const { return at + 12 + length; }
};
// The chunks of a whole, sound file after its signature.
std::vector<ChunkSpan> ChunksOf(const std::vector<uint8_t>& png);
// A chunk as a file holds it, its CRC made by zlib.
std::vector<uint8_t> ChunkBytes(const std::string& type, const std::string& data);

}  // namespace facetta::test
