// One zlib stream deflated in segments apart, so that bands of an image
// compress on several threads at once: each segment is a run of deflate
// blocks that ends on a byte boundary without being the last, segments are
// laid end to end after the stream's header, and an empty final block with
// the Adler-32 of all input closes the stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace facetta::png {

// Stored keeps bytes as they are. Quick is a compressor built for speed
// (levels 0 to 3), which on images packs as tight as zlib's best; thorough
// is zlib itself (levels 1 to 9), slower, and tighter on flat graphics.
enum class DeflateEngine { kStored, kQuick, kThorough };

struct DeflateEffort {
  DeflateEngine engine = DeflateEngine::kQuick;
  int level = 1;
};

// Appends the segment for `size` bytes of `data` to `out`. Throws
// std::bad_alloc, or std::runtime_error when the library refuses.
void AppendDeflateSegment(const uint8_t* data, std::size_t size, DeflateEffort effort,
                          std::vector<uint8_t>& out);

// The two bytes that open the stream, telling readers how hard it was packed.
std::array<uint8_t, 2> ZlibStreamHeader(DeflateEffort effort);
// The bytes after the last segment: the empty final block and the checksum.
std::array<uint8_t, 6> ZlibStreamEnd(uint32_t adler32);

uint32_t Adler32(const uint8_t* data, std::size_t size);
// The Adler-32 of two runs of bytes laid end to end, from theirs.
uint32_t CombineAdler32(uint32_t first, uint32_t second, std::size_t secondSize);

// A whole zlib stream at once at zlib's `level` (0 stores), for small
// payloads such as a colour profile.
std::vector<uint8_t> ZlibCompress(const uint8_t* data, std::size_t size, int level);

}  // namespace facetta::png
