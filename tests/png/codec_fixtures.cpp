#include "tests/png/codec_fixtures.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace facetta::test {

namespace {

// Read and written here, not with the codec's own helpers, so that a fault in
// those is not mirrored.
uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void PutBigEndian32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

std::size_t Frame::rowBytes() const {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
         static_cast<std::size_t>(bits / 8);
}

png::PngPixels Frame::pixels() const {
  return {width, height, channels, bits, [this](int firstRow, int endRow, std::byte* rows) {
            std::memcpy(rows, samples.data() + rowBytes() * static_cast<std::size_t>(firstRow),
                        rowBytes() * static_cast<std::size_t>(endRow - firstRow));
          }};
}

std::vector<uint8_t> Frame::FileOrder() const {
  if (bits == 8) return samples;
  std::vector<uint8_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    uint16_t sample;
    std::memcpy(&sample, &samples[i], 2);
    out[i] = static_cast<uint8_t>(sample >> 8);
    out[i + 1] = static_cast<uint8_t>(sample);
  }
  return out;
}

Frame MakeFrame(int width, int height, int channels, int bits) {
  Frame frame{width, height, channels, bits, {}};
  frame.samples.resize(frame.rowBytes() * static_cast<std::size_t>(height));
  uint32_t noise = 2463534242u;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const bool flat = (y / 4) % 3 == 0;
        const uint32_t level = flat ? 40u * static_cast<uint32_t>(c + 1)
                                    : static_cast<uint32_t>(x * 3 + y * 2 + c * 50) + (noise >> 29);
        if (bits == 8) {
          frame.samples[at++] = static_cast<uint8_t>(level);
        } else {
          const auto sample = static_cast<uint16_t>(level * 257u + (noise >> 24));
          std::memcpy(&frame.samples[at], &sample, 2);
          at += 2;
        }
      }
    }
  }
  return frame;
}

const std::vector<FrameCase>& FrameCases() {
  // Bands are 256 KiB of filtered rows, so only the larger frames have more
  // than one.
  static const std::vector<FrameCase> cases = {
      {"grey 8, one pixel", 1, 1, 1, 8, 6, 1},
      {"grey and alpha 8, odd width", 7, 5, 2, 8, 2, 1},
      {"RGB 8, one column", 1, 64, 3, 8, 4, 1},
      {"RGB 8, stored", 171, 1100, 3, 8, 0, 3},
      {"RGBA 8", 257, 600, 4, 8, 6, 3},
      {"grey 16, one pixel", 1, 1, 1, 16, 9, 1},
      {"grey and alpha 16, odd width", 33, 9, 2, 16, 1, 1},
      {"RGB 16, thorough", 101, 500, 3, 16, 7, 2},
      {"RGBA 16, Paeth, odd width", 13, 40, 4, 16, 3, 1},
  };
  return cases;
}

std::vector<uint8_t> EncodedPng(const Frame& frame, const png::PngMetadata& metadata,
                                int compression, util::ThreadPool* pool) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  if (!file) throw std::system_error(errno, std::generic_category(), "tmpfile");
  const int descriptor = fileno(file.get());
  png::WritePng(descriptor, frame.pixels(), metadata, compression, pool);
  const off_t size = lseek(descriptor, 0, SEEK_CUR);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (pread(descriptor, bytes.data(), bytes.size(), 0) != size) {
    throw std::system_error(errno, std::generic_category(), "pread");
  }
  return bytes;
}

std::vector<ChunkSpan> ChunksOf(const std::vector<uint8_t>& png) {
  std::vector<ChunkSpan> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    ChunkSpan chunk{at, BigEndian32(&png[at]),
                    std::string(reinterpret_cast<const char*>(&png[at + 4]), 4)};
    chunks.push_back(chunk);
    at = chunk.end();
  }
  return chunks;
}

std::vector<uint8_t> ChunkBytes(const std::string& type, const std::string& data) {
  std::vector<uint8_t> bytes(12 + data.size());
  PutBigEndian32(static_cast<uint32_t>(data.size()), bytes.data());
  std::memcpy(&bytes[4], type.data(), 4);
  std::memcpy(&bytes[8], data.data(), data.size());
  const auto crc = static_cast<uint32_t>(crc32(0, &bytes[4], static_cast<uInt>(4 + data.size())));
  PutBigEndian32(crc, &bytes[8 + data.size()]);
  return bytes;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "facetta-png-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace facetta::test
