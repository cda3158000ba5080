/*
 * Walks a PNG file chunk by chunk and collects the text chunks that come after the first IDAT.
 * TextAfterPixels owns the descriptor, and TextsAfterPixels reads through it at explicit offsets.
 * Just the eight-byte header of a chunk is read unless it is a text to keep, whose checksum must
 * match before PngTextOfChunk parses it.
 */
#include "imageio/png/png_trailing_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "imageio/png/png_chunks.h"
#include "imageio/png/png_text.h"
#include "util/resource_limits.h"

namespace facetta::png {

namespace {

using Text = PngText;

std::vector<Text> TextsAfterPixels(int descriptor) {
  std::vector<Text> texts;
  std::array<uint8_t, 8> signature{};
  if (!ReadAt(descriptor, 0, signature.data(), signature.size()) || signature != kPngSignature)
    return texts;
  uint64_t offset = signature.size();
  bool pastPixels = false;
  std::array<uint8_t, 8> header{};
  // A failed header read ends the walk, so a file cut short before IEND still yields the texts
  // found so far.
  while (ReadAt(descriptor, offset, header.data(), header.size())) {
    const uint32_t length = ReadBigEndian32(header.data());
    // A view into `header`, valid until the next header is read; the chunk body therefore goes
    // into a buffer of its own.
    const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (length > kLargestPngNumber || type == "IEND") break;
    if (type == "IDAT") pastPixels = true;
    const bool text = type == "tEXt" || type == "zTXt" || type == "iTXt";
    // The length comes from the file, so it is bounded before it sizes an allocation.
    if (pastPixels && text && length <= kLargestPngText) {
      // The type, the data and the checksum, which covers the first two.
      std::vector<uint8_t> chunk(4 + std::size_t{length} + 4);
      if (!ReadAt(descriptor, offset + 4, chunk.data(), chunk.size())) break;
      const uint32_t expected = ReadBigEndian32(chunk.data() + 4 + length);
      const auto actual = PngChunkCrc(chunk.data(), 4 + std::size_t{length});
      if (actual == expected) {
        const std::string_view data(reinterpret_cast<const char*>(chunk.data() + 4), length);
        if (std::optional<Text> found = PngTextOfChunk(type, data))
          texts.push_back(std::move(*found));
      }
    }
    // Length, type and checksum take 4 bytes each: a chunk with 10 bytes of data moves the offset
    // by 22. A chunk with a bad checksum is stepped over the same way.
    offset += 12 + uint64_t{length};
  }
  return texts;
}

}  // namespace

std::vector<PngText> TextAfterPixels(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    // No descriptor is no verdict on the file: the output would lack its text.
    if (util::IsOutOfDescriptors(errno))
      throw std::system_error(errno, std::generic_category(), path);
    return {};  // the pixels were read; only their comments are missed
  }
  std::vector<PngText> texts = TextsAfterPixels(descriptor);
  close(descriptor);
  return texts;
}

}  // namespace facetta::png
