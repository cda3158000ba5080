/*
 * Builds repeatable inputs for the PNG encoder and captures what it writes. MakeFrame fills a
 * Frame with generated samples, Frame::pixels hands them to the encoder as a row callback, and
 * EncodedPng runs WritePng on a temporary file and reads the bytes back. FileOrder gives the
 * samples to compare with what a reader returns. The two case tables are built on first use and
 * then shared, and the noise comes from fixed seeds, so runs see the same input.
 */
#include "tests/support/png_frames.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

namespace facetta::test {

namespace {

// The shortest profile PNG readers take for RGB: a v2 display header with an
// XYZ connection space under D50 and no tags, then `padding` bytes of noise.
std::vector<uint8_t> RgbProfile(std::size_t padding) {
  // 132 is the 128-byte ICC header plus a four-byte tag count, which stays zero.
  std::vector<uint8_t> profile(132 + padding, 0);
  // ICC numbers are stored most significant byte first, whatever the machine's order.
  const auto put32 = [&](std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
      profile[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  const auto put4 = [&](std::size_t at, const char* text) { std::memcpy(&profile[at], text, 4); };
  // The profile's first field is its own total length, so it has to include the padding.
  put32(0, static_cast<uint32_t>(profile.size()));
  put32(8, 0x02100000);
  put4(12, "mntr");
  put4(16, "RGB ");
  put4(20, "XYZ ");
  put4(36, "acsp");
  put32(68, 0x0000F6D6);  // D50 in 16.16 fixed point
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  // The fixed seed gives the same bytes each run. Noise hardly compresses, so the padding also
  // keeps the packed profile large.
  std::mt19937 random(7);
  for (std::size_t i = 132; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(random());
  return profile;
}

}  // namespace

// A row without a filter byte or padding: 200 RGB pixels of 16 bits take 200 * 3 * 2 = 1200 bytes.
std::size_t Frame::rowBytes() const {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
         static_cast<std::size_t>(bits / 8);
}

// The callback holds a pointer to this Frame, so the frame must stay alive and in place while the
// result is used. endRow is exclusive: rows 2 to 5 copy three rows.
png::PngPixels Frame::pixels() const {
  return {width, height, channels, bits, [this](int firstRow, int endRow, std::byte* rows) {
            std::memcpy(rows, samples.data() + rowBytes() * static_cast<std::size_t>(firstRow),
                        rowBytes() * static_cast<std::size_t>(endRow - firstRow));
          }};
}

std::vector<uint8_t> Frame::FileOrder() const {
  if (bits == 8) return samples;
  std::vector<uint8_t> out(samples.size());
  // Shifting the value instead of swapping bytes gives the right order on any machine: 0x1234
  // becomes 0x12, 0x34.
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    uint16_t sample;
    std::memcpy(&sample, &samples[i], 2);
    out[i] = static_cast<uint8_t>(sample >> 8);
    out[i + 1] = static_cast<uint8_t>(sample);
  }
  return out;
}

// Fills samples row by row, with the channels of a pixel side by side. Equal arguments give equal
// frames.
Frame MakeFrame(int width, int height, int channels, int bits) {
  Frame frame{width, height, channels, bits, {}};
  frame.samples.resize(frame.rowBytes() * static_cast<std::size_t>(height));
  uint32_t noise = 2463534242u;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // A xorshift step, which needs a nonzero state since zero would stay zero. It also runs in
        // flat rows, so the noise depends only on the sample's position in the sequence.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // Rows go in groups of four, one flat and two sloped: 0 to 3 are flat, 4 to 11 are not, 12
        // to 15 are flat again.
        const bool flat = (y / 4) % 3 == 0;
        const uint32_t level = flat ? 40u * static_cast<uint32_t>(c + 1)
                                    : static_cast<uint32_t>(x * 3 + y * 2 + c * 50) + (noise >> 29);
        if (bits == 8) {
          // The gradient wraps at 256: x = 100, y = 4, c = 0 gives 308 plus noise of 0 to 7,
          // stored as 52 to 59.
          frame.samples[at++] = static_cast<uint8_t>(level);
        } else {
          // Times 257 repeats a byte in both halves, so level 40 becomes 0x2828. The added 0 to
          // 255 varies the low bits in flat rows too, and sums past 65535 wrap.
          const auto sample = static_cast<uint16_t>(level * 257u + (noise >> 24));
          std::memcpy(&frame.samples[at], &sample, 2);
          at += 2;
        }
      }
    }
  }
  return frame;
}

// The band counts must follow the dimensions. A 300 by 700 RGBA frame of 8 bits has filtered rows
// of 1201 bytes, 840700 in all, which is more than three bands of 262144 and so needs four.
const std::vector<FrameCase>& FrameCases() {
  // Bands are 256 KiB of filtered rows, so only the larger frames have more
  // than one.
  static const std::vector<FrameCase> cases = {
      {"grey 8, one pixel", 1, 1, 1, 8, 6, 1, false},
      {"grey 8", 301, 200, 1, 8, 6, 1, true},
      {"grey and alpha 8, odd width", 7, 5, 2, 8, 2, 1, false},
      {"grey and alpha 8", 97, 600, 2, 8, 6, 1, true},
      {"RGB 8, one column", 1, 64, 3, 8, 4, 1, false},
      {"RGB 8, one long column", 1, 3000, 3, 8, 6, 1, false},
      {"RGB 8, stored", 171, 1100, 3, 8, 0, 3, false},
      {"RGB 8", 300, 700, 3, 8, 6, 3, true},
      {"RGBA 8, one pixel", 1, 1, 4, 8, 6, 1, true},
      {"RGBA 8, odd width", 257, 600, 4, 8, 6, 3, false},
      {"RGBA 8", 300, 700, 4, 8, 6, 4, true},
      {"RGBA 8, stored", 300, 700, 4, 8, 0, 4, true},
      {"RGBA 8, fastest", 300, 700, 4, 8, 1, 4, true},
      {"RGBA 8, fast", 300, 700, 4, 8, 2, 4, false},
      {"RGBA 8, Paeth", 300, 700, 4, 8, 3, 4, false},
      {"RGBA 8, thorough", 300, 700, 4, 8, 7, 4, false},
      {"RGBA 8, smallest", 300, 700, 4, 8, 9, 4, true},
      {"grey 16, one pixel", 1, 1, 1, 16, 9, 1, false},
      {"grey 16", 200, 300, 1, 16, 6, 1, true},
      {"grey and alpha 16, odd width", 33, 9, 2, 16, 1, 1, false},
      {"grey and alpha 16", 129, 400, 2, 16, 6, 1, true},
      {"RGB 16, thorough", 101, 500, 3, 16, 7, 2, false},
      {"RGB 16", 200, 400, 3, 16, 6, 2, true},
      {"RGB 16, smallest", 200, 400, 3, 16, 9, 2, false},
      {"RGBA 16, Paeth, odd width", 13, 40, 4, 16, 3, 1, false},
      {"RGBA 16", 200, 400, 4, 16, 6, 3, true},
      {"RGBA 16, stored", 200, 400, 4, 16, 0, 3, false},
  };
  return cases;
}

const std::vector<MetadataCase>& MetadataCases() {
  static const std::vector<MetadataCase> cases = [] {
    // Packs so small that it is stored, so that libpng still finds it.
    const std::vector<uint8_t> profile = RgbProfile(0);
    // The base for the next case, which copies it; a change here alters both.
    png::PngMetadata everything;
    everything.iccProfile = profile;
    everything.iccName = "Display P3";
    everything.gamma = 1 / 2.2;
    everything.chromaticities =
        std::array<double, 8>{0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
    everything.resolution = png::PngResolution{11811, 5906, true};
    everything.texts = {{"Comment", "bevelled by facetta"}, {"Description", "Fête de l'été ✓"}};

    png::PngMetadata overridden = everything;
    overridden.srgbIntent = 0;  // the profile says it more exactly: left out
    overridden.texts = {{"Title", "plain ASCII"},
                        {"Comment", "Fête de l'été ✓"},
                        {"Creation Time", ""},
                        {"Title", "a second one, kept"}};

    png::PngMetadata srgb;
    srgb.srgbIntent = 1;
    srgb.resolution = png::PngResolution{2, 1, false};

    png::PngMetadata srgbGamma;
    srgbGamma.srgbIntent = 3;
    srgbGamma.gamma = 1 / 2.2;  // what sRGB means, or libpng complains
    srgbGamma.resolution = png::PngResolution{2, 1, false};

    // Keeps the intent and resolution of the sRGB case, so that the profile is the only difference
    // between the two.
    png::PngMetadata profileOverSrgb = srgb;
    profileOverSrgb.iccProfile = profile;

    png::PngMetadata packedProfile;
    // 132 + 2048 = 2180 bytes, mostly noise, in contrast to the bare profile used above.
    packedProfile.iccProfile = RgbProfile(2048);

    return std::vector<MetadataCase>{
        {"every chunk", everything, {"tEXt", "iTXt"}},
        {"every chunk, an intent, empty and repeated texts",
         overridden,
         {"tEXt", "iTXt", "tEXt", "tEXt"}},
        {"sRGB and an aspect", srgb, {}},
        {"sRGB, its gamma and an aspect", srgbGamma, {}},
        {"a profile wins over sRGB", profileOverSrgb, {}},
        {"a profile deflated", packedProfile, {}},
    };
  }();
  return cases;
}

// Goes through a real file because WritePng writes to a descriptor. The temporary file is closed,
// and thereby deleted, on each way out, exceptions included.
std::vector<uint8_t> EncodedPng(const Frame& frame, const png::PngMetadata& metadata,
                                int compression, util::ThreadPool* pool) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  if (!file) throw std::system_error(errno, std::generic_category(), "tmpfile");
  const int descriptor = fileno(file.get());
  png::WritePng(descriptor, frame.pixels(), metadata, compression, pool);
  // The file starts empty, so the offset after writing is its length. This relies on WritePng
  // leaving the offset at the end of its output.
  const off_t size = lseek(descriptor, 0, SEEK_CUR);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  // Reads from offset 0 without a seek back. A short read counts as a failure too, so a partly
  // filled buffer is never returned.
  if (pread(descriptor, bytes.data(), bytes.size(), 0) != size) {
    throw std::system_error(errno, std::generic_category(), "pread");
  }
  return bytes;
}

}  // namespace facetta::test
