/*
 * Computes a PNG chunk's checksum with ISA-L's reflected gzip CRC-32.
 */
#include "tool/png_chunks.h"

#include <isa-l/crc.h>

namespace facetta_tool {

uint32_t PngChunkCrc(const uint8_t* typeAndData, std::size_t size) {
  // The 0 seed starts a fresh checksum, so type and data must lie together in one block.
  return crc32_gzip_refl(0, typeAndData, size);
}

}  // namespace facetta_tool
