// What the still and the animated PNG writers share: chunks put together,
// the header and metadata chunks, and an image's pixel data filtered and
// deflated in bands on a pool, each band one chunk of the single zlib stream.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/png/png_encoder.h"

namespace facetta::png {

void AppendBigEndian32(uint32_t value, std::vector<uint8_t>& out);
// A chunk's length and type go in front of its data, its CRC behind.
void AppendChunk(const char (&type)[5], const std::vector<uint8_t>& data,
                 std::vector<uint8_t>& out);

// Throws std::invalid_argument for pixels PNG cannot hold (fillRows aside)
// or a compression outside 0 to 9.
void CheckLayout(const PngPixels& pixels, int compression);

// The signature and IHDR.
std::vector<uint8_t> PngFileHead(const PngPixels& pixels);
// The chunks of `metadata`; throws std::invalid_argument for what PNG cannot hold.
void AppendMetadataChunks(const PngMetadata& metadata, std::vector<uint8_t>& out);

// Writes the pixels' data chunks to `descriptor`, their layout and
// compression passed by CheckLayout: IDAT chunks when `sequence` is null,
// else fdAT chunks each opening with a sequence number, the first
// `*sequence`, which is left one past the last written. Throws as WritePng
// does.
void WritePixelChunks(int descriptor, const PngPixels& pixels, int compression,
                      util::ThreadPool* pool, uint32_t* sequence);

// Throws std::system_error with the errno of a write that failed or fell short.
void WriteAll(int descriptor, const std::vector<uint8_t>& bytes);

}  // namespace facetta::png
