/*
 * Splits a PNG into type and data pairs and joins such pairs into a file again, so that a test can
 * alter one part between the two steps. The usual path is PngChunksOf, IdatStream, Inflated, a
 * change to the bytes, Deflated, WithIdatStream and PngOf. Lengths and CRCs are worked out afresh
 * on joining, so edited chunks need no bookkeeping.
 */
#include "tests/support/png_bytes.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace facetta::test {

namespace {

const std::string kSignature{"\x89PNG\r\n\x1a\n", 8};

// Each byte goes through uint8_t first, because a signed char of 0x80 or more would otherwise
// widen to a negative value. The caller ensures four bytes from `at`.
uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  return uint32_t{static_cast<uint8_t>(bytes[at])} << 24 |
         uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16 |
         uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8 |
         uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

}  // namespace

std::string PngNumber(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::vector<PngChunk> PngChunksOf(const std::string& png) {
  if (png.compare(0, kSignature.size(), kSignature) != 0) throw std::runtime_error("not a PNG");
  std::vector<PngChunk> chunks;
  std::size_t at = kSignature.size();
  // Twelve bytes frame each chunk: length, type and CRC, four apiece. A tail shorter than that is
  // ignored, and CRCs are skipped unchecked.
  while (at + 12 <= png.size()) {
    const uint32_t length = BigEndian32(png, at);
    if (at + 12 + length > png.size()) throw std::runtime_error("a chunk runs past the file");
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

std::string PngOf(const std::vector<PngChunk>& chunks) {
  std::string png = kSignature;
  for (const PngChunk& chunk : chunks) {
    // The CRC covers type and data but not the length.
    const std::string typeAndData = chunk.type + chunk.data;
    const auto crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()),
                                    static_cast<uInt>(typeAndData.size())));
    png += PngNumber(static_cast<uint32_t>(chunk.data.size())) + typeAndData + PngNumber(crc);
  }
  return png;
}

std::string IdatStream(const std::vector<PngChunk>& chunks) {
  std::string stream;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == "IDAT") stream += chunk.data;
  }
  return stream;
}

// `size` must not be zero, or the loop would never advance. Ten bytes with size 4 become chunks of
// 4, 4 and 2; an empty stream yields no IDAT.
std::vector<PngChunk> WithIdatStream(const std::vector<PngChunk>& chunks, const std::string& stream,
                                     std::size_t size) {
  std::vector<PngChunk> out;
  bool placed = false;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type != "IDAT") {
      out.push_back(chunk);
    } else if (!placed) {
      for (std::size_t at = 0; at < stream.size(); at += size)
        out.push_back({"IDAT", stream.substr(at, size)});
      placed = true;
    }
  }
  return out;
}

std::string Deflated(const std::string& bytes) {
  // Worst-case room at first; compress then sets `size` to the length really used.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string stream(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(stream.data()), &size,
               reinterpret_cast<const Bytef*>(bytes.data()),
               static_cast<uLong>(bytes.size())) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  stream.resize(size);
  return stream;
}

std::string Inflated(const std::string& stream, std::size_t size) {
  std::string bytes(size, '\0');
  // Capacity going in, bytes written coming out. Data that is longer or shorter than `size`
  // therefore throws.
  uLongf got = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &got,
                 reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK ||
      got != size) {
    throw std::runtime_error("uncompress failed");
  }
  return bytes;
}

}  // namespace facetta::test
