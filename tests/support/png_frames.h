// What the PNG encoder is tested on: frames of samples with flat runs,
// gradients and noise so that every filter wins somewhere, the layouts and
// the metadata that libpng, the codec's own decoder and other programs are
// all tried on, and the whole file the encoder makes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/png/png_encoder.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::test {

// Samples in the machine's byte order, as the encoder takes them and the row
// decoder gives them back.
struct Frame {
  int width = 0;
  int height = 0;
  int channels = 0;
  int bits = 8;
  std::vector<uint8_t> samples;

  std::size_t rowBytes() const;
  png::PngPixels pixels() const;
  // As the file stores them, and its readers give them: 16 bits high byte
  // first.
  std::vector<uint8_t> FileOrder() const;
};

Frame MakeFrame(int width, int height, int channels, int bits);

// The frames the encoder and the decoder are tried on: each layout in 8 and
// 16 bits, one pixel, odd widths, one column, frames of several bands, every
// plan of compression.
struct FrameCase {
  const char* label;
  int width, height, channels, bits, compression;
  int bands;           // the IDAT chunks of rows, each filtered and deflated apart
  bool otherPrograms;  // ImageMagick and ffmpeg read it too, not only the libraries
};
const std::vector<FrameCase>& FrameCases();

// Metadata for every chunk the encoder writes, alone and together.
struct MetadataCase {
  const char* label;
  png::PngMetadata metadata;
  // The chunk each text goes into, in order: "tEXt" for plain ASCII,
  // "iTXt" for anything else.
  std::vector<std::string> textChunks;
};
const std::vector<MetadataCase>& MetadataCases();

// The whole file WritePng makes. Throws what it throws.
std::vector<uint8_t> EncodedPng(const Frame& frame, const png::PngMetadata& metadata,
                                int compression, util::ThreadPool* pool);

}  // namespace facetta::test
