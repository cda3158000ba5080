// PNG files taken apart and put together byte by byte, with zlib doing the
// checksums and the deflating: inputs that no writer makes, with their pixel
// data split or damaged in one exact place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace facetta::test {

struct PngChunk {
  std::string type;  // four letters
  std::string data;
};

// A four-byte number as PNG stores it, most significant byte first.
std::string PngNumber(uint32_t value);

// The chunks of a PNG file, in order; its signature and CRCs left out.
std::vector<PngChunk> PngChunksOf(const std::string& png);
// A PNG file of these chunks, each with its CRC made anew.
std::string PngOf(const std::vector<PngChunk>& chunks);
// The data of every IDAT chunk, in order: the zlib stream.
std::string IdatStream(const std::vector<PngChunk>& chunks);
// `chunks` with their IDAT chunks replaced by `stream` in chunks of `size`
// bytes, where the first IDAT was.
std::vector<PngChunk> WithIdatStream(const std::vector<PngChunk>& chunks, const std::string& stream,
                                     std::size_t size);

// zlib's compress and uncompress; `size` is the uncompressed size.
std::string Deflated(const std::string& bytes);
std::string Inflated(const std::string& stream, std::size_t size);

}  // namespace facetta::test
