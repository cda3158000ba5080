#include "imageio/png/png_chunks.h"

#include <isa-l/crc.h>

namespace facetta::png {

namespace {

// Indexed by the number of channels less one.
constexpr uint8_t kColourTypes[] = {0, 4, 2, 6};

}  // namespace

uint32_t PngChunkCrc(const uint8_t* typeAndData, std::size_t size) {
  return crc32_gzip_refl(0, typeAndData, size);
}

uint8_t PngColourTypeOf(int channels) { return kColourTypes[channels - 1]; }

int PngChannelsOfColourType(uint8_t colourType) {
  for (int channels = 1; channels <= 4; ++channels) {
    if (kColourTypes[channels - 1] == colourType) return channels;
  }
  return 0;
}

}  // namespace facetta::png
