/*
 * Reads file bytes by offset, leaving the descriptor's own position alone, computes chunk
 * checksums, and maps channel counts to colour types and back through one table.
 */
#include "imageio/png/png_chunks.h"

#include <isa-l/crc.h>
#include <unistd.h>

#include <cerrno>

namespace facetta::png {

namespace {

// Indexed by the number of channels less one.
constexpr uint8_t kColourTypes[] = {0, 4, 2, 6};

}  // namespace

bool ReadAt(int descriptor, uint64_t offset, void* into, std::size_t size) {
  auto* bytes = static_cast<uint8_t*>(into);
  while (size > 0) {
    const ssize_t got = pread(descriptor, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the end of the file; retrying it would loop forever.
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

uint32_t PngChunkCrc(const uint8_t* typeAndData, std::size_t size) {
  // The ISA-L routine inverts the CRC on entry and exit itself, so the seed is a plain 0.
  return crc32_gzip_refl(0, typeAndData, size);
}

uint8_t PngColourTypeOf(int channels) { return kColourTypes[channels - 1]; }

int PngChannelsOfColourType(uint8_t colourType) {
  for (int channels = 1; channels <= 4; ++channels) {
    // Type 2 sits at index 2, giving 3 channels; type 3 matches nothing and gives 0.
    if (kColourTypes[channels - 1] == colourType) return channels;
  }
  return 0;
}

}  // namespace facetta::png
