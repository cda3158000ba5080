// Frames, files and chunks for the codec's tests: samples with flat runs,
// gradients and noise so that every filter wins somewhere, the frames the
// tests share, and PNG files walked chunk by chunk.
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
  // As the file stores them, and libpng gives them: 16 bits high byte first.
  std::vector<uint8_t> FileOrder() const;
};

Frame MakeFrame(int width, int height, int channels, int bits);

// The frames both directions are tried on: each layout in 8 and 16 bits, one
// pixel, odd widths, one column, frames of several bands, every plan of
// compression.
struct FrameCase {
  const char* label;
  int width, height, channels, bits, compression;
  int bands;  // the IDAT chunks of rows, each filtered and deflated apart
};
const std::vector<FrameCase>& FrameCases();

// The whole file WritePng makes. Throws what it throws.
std::vector<uint8_t> EncodedPng(const Frame& frame, const png::PngMetadata& metadata,
                                int compression, util::ThreadPool* pool);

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

// A folder of its own for a test's files, removed with them.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace facetta::test
