// Files from WritePng read by libpng, which checks every CRC, the zlib stream
// and its checksum, and the place and contents of each chunk.
#include "imageio/png/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/png/codec_fixtures.h"
#include "util/thread_pool.h"

namespace facetta::test {
namespace {

using png::PngMetadata;
using png::PngResolution;

struct LibpngText {
  std::string keyword;
  std::string text;
  int compression;
  bool operator==(const LibpngText&) const = default;
};

// What libpng makes of a file read to its end.
struct LibpngView {
  std::string complaint;  // the first error or warning: a sound file has none
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colourType = -1;
  std::vector<uint8_t> rows;
  std::string iccName;
  std::vector<uint8_t> iccProfile;
  std::optional<int> srgbIntent;
  std::optional<png_fixed_point> gamma;
  std::optional<std::array<png_fixed_point, 8>> chromaticities;
  std::optional<std::array<png_uint_32, 3>> resolution;  // x, y and the unit
  std::vector<LibpngText> texts;
};

struct MemoryInput {
  const std::vector<uint8_t>* bytes;
  std::size_t at = 0;
  LibpngView* view;
};

void OnError(png_structp png, png_const_charp message) {
  auto* input = static_cast<MemoryInput*>(png_get_error_ptr(png));
  if (input->view->complaint.empty()) input->view->complaint = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
  auto* input = static_cast<MemoryInput*>(png_get_error_ptr(png));
  if (input->view->complaint.empty()) input->view->complaint = std::string("warning: ") + message;
}

void OnRead(png_structp png, png_bytep into, png_size_t size) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (size > input->bytes->size() - input->at) png_error(png, "read past the end");
  std::memcpy(into, input->bytes->data() + input->at, size);
  input->at += size;
}

void ReadMetadata(png_structp png, png_infop info, LibpngView& view) {
  png_charp name = nullptr;
  int method = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &method, &profile, &length)) {
    view.iccName = name;
    view.iccProfile.assign(profile, profile + length);
  }
  int intent = 0;
  if (png_get_sRGB(png, info, &intent)) view.srgbIntent = intent;
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(png, info, &gamma)) view.gamma = gamma;
  std::array<png_fixed_point, 8> xy{};
  if (png_get_cHRM_fixed(png, info, &xy[0], &xy[1], &xy[2], &xy[3], &xy[4], &xy[5], &xy[6],
                         &xy[7])) {
    view.chromaticities = xy;
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) {
    view.resolution = {x, y, static_cast<png_uint_32>(unit)};
  }
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::size_t size = texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length;
    view.texts.push_back({texts[i].key, std::string(texts[i].text, size), texts[i].compression});
  }
}

LibpngView ReadWithLibpng(const std::vector<uint8_t>& bytes) {
  LibpngView view;
  MemoryInput input{&bytes, 0, &view};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = png_create_info_struct(png);
  std::vector<png_bytep> rowPointers;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &input, OnRead);
    png_read_info(png, info);
    view.width = static_cast<int>(png_get_image_width(png, info));
    view.height = static_cast<int>(png_get_image_height(png, info));
    view.bitDepth = png_get_bit_depth(png, info);
    view.colourType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    view.rows.resize(rowBytes * static_cast<std::size_t>(view.height));
    for (int y = 0; y < view.height; ++y) {
      rowPointers.push_back(view.rows.data() + rowBytes * static_cast<std::size_t>(y));
    }
    png_read_image(png, rowPointers.data());
    // The stream's checksum and the chunks after it are read only here.
    png_read_end(png, endInfo);
    ReadMetadata(png, info, view);
  }
  png_destroy_read_struct(&png, &info, &endInfo);
  return view;
}

int CountOf(const std::vector<ChunkSpan>& chunks, const std::string& type) {
  return static_cast<int>(std::count_if(
      chunks.begin(), chunks.end(), [&](const ChunkSpan& chunk) { return chunk.type == type; }));
}

TEST(PngEncoder, EveryLayoutReadsBackInLibpngAndTheSameOnAnyThreads) {
  static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                     PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  util::ThreadPool one(1);
  util::ThreadPool four(4);
  for (const FrameCase& c : FrameCases()) {
    SCOPED_TRACE(c.label);
    const Frame frame = MakeFrame(c.width, c.height, c.channels, c.bits);
    const std::vector<uint8_t> png = EncodedPng(frame, {}, c.compression, &four);

    const LibpngView view = ReadWithLibpng(png);
    ASSERT_EQ(view.complaint, "");
    EXPECT_EQ(view.width, c.width);
    EXPECT_EQ(view.height, c.height);
    EXPECT_EQ(view.bitDepth, c.bits);
    EXPECT_EQ(view.colourType, kColourTypes[c.channels - 1]);
    EXPECT_TRUE(view.rows == frame.FileOrder());
    // The band seams are what this frame is here for; the closing IDAT
    // holds the stream's end alone.
    EXPECT_EQ(CountOf(ChunksOf(png), "IDAT"), c.bands + 1);

    EXPECT_TRUE(EncodedPng(frame, {}, c.compression, &one) == png);
    EXPECT_TRUE(EncodedPng(frame, {}, c.compression, nullptr) == png);
  }
}

// The shortest profile libpng takes for RGB: a display header with an XYZ
// connection space under D50 and no tags, then `padding` bytes of noise.
std::vector<uint8_t> RgbProfile(std::size_t padding) {
  std::vector<uint8_t> profile(132 + padding, 0);
  const auto put32 = [&](std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
      profile[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  const auto put4 = [&](std::size_t at, const char* text) { std::memcpy(&profile[at], text, 4); };
  put32(0, static_cast<uint32_t>(profile.size()));
  put32(8, 0x02100000);
  put4(12, "mntr");
  put4(16, "RGB ");
  put4(20, "XYZ ");
  put4(36, "acsp");
  put32(68, 0x0000F6D6);  // D50 in 16.16 fixed point
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  std::mt19937 random(7);
  for (std::size_t i = 132; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(random());
  return profile;
}

TEST(PngEncoder, MetadataReadsBackInLibpng) {
  PngMetadata everything;
  // Packs so small that it is stored, so that libpng still finds the profile.
  everything.iccProfile = RgbProfile(0);
  everything.iccName = "Display P3";
  everything.srgbIntent = 0;  // a profile says it more exactly: left out
  everything.gamma = 1 / 2.2;
  everything.chromaticities =
      std::array<double, 8>{0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
  everything.resolution = PngResolution{11811, 5906, true};
  everything.texts = {{"Title", "plain ASCII"},
                      {"Comment", "Fête de l'été ✓"},
                      {"Creation Time", ""},
                      {"Title", "a second one, kept"}};

  PngMetadata srgb;
  srgb.srgbIntent = 3;
  srgb.gamma = 1 / 2.2;  // what sRGB means, or libpng complains
  srgb.resolution = PngResolution{2, 1, false};

  PngMetadata packedProfile;
  packedProfile.iccProfile = RgbProfile(2048);

  // ASCII goes into Latin-1 text, anything else into international text.
  constexpr int kLatin1 = PNG_TEXT_COMPRESSION_NONE;
  constexpr int kInternational = PNG_ITXT_COMPRESSION_NONE;
  struct Case {
    const char* label;
    PngMetadata metadata;
    std::vector<int> textKinds;
  };
  const Case cases[] = {{"every chunk", everything, {kLatin1, kInternational, kLatin1, kLatin1}},
                        {"sRGB and an aspect", srgb, {}},
                        {"a profile deflated", packedProfile, {}}};
  const Frame frame = MakeFrame(5, 3, 3, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PngMetadata& m = c.metadata;
    const std::vector<uint8_t> png = EncodedPng(frame, m, 6, nullptr);
    const LibpngView view = ReadWithLibpng(png);
    ASSERT_EQ(view.complaint, "");
    EXPECT_TRUE(view.rows == frame.samples);

    EXPECT_TRUE(view.iccProfile == m.iccProfile);
    if (!m.iccProfile.empty()) {
      EXPECT_EQ(view.iccName, m.iccName);
    }
    const std::optional<int> srgbIntent = m.iccProfile.empty() ? m.srgbIntent : std::nullopt;
    EXPECT_EQ(view.srgbIntent, srgbIntent);
    // libpng fills in gamma and chromaticities for sRGB, so the chunks
    // themselves are counted.
    const std::vector<ChunkSpan> chunks = ChunksOf(png);
    EXPECT_EQ(CountOf(chunks, "iCCP"), m.iccProfile.empty() ? 0 : 1);
    EXPECT_EQ(CountOf(chunks, "sRGB"), srgbIntent ? 1 : 0);
    EXPECT_EQ(CountOf(chunks, "gAMA"), m.gamma ? 1 : 0);
    EXPECT_EQ(CountOf(chunks, "cHRM"), m.chromaticities ? 1 : 0);
    if (m.gamma) {
      EXPECT_EQ(view.gamma, 45455);
    }
    if (m.chromaticities) {
      EXPECT_EQ(view.chromaticities, (std::array<png_fixed_point, 8>{31270, 32900, 64000, 33000,
                                                                     30000, 60000, 15000, 6000}));
    }
    std::optional<std::array<png_uint_32, 3>> resolution;
    if (m.resolution) {
      resolution = {m.resolution->x, m.resolution->y,
                    static_cast<png_uint_32>(m.resolution->perMetre ? PNG_RESOLUTION_METER
                                                                    : PNG_RESOLUTION_UNKNOWN)};
    }
    EXPECT_EQ(view.resolution, resolution);
    std::vector<LibpngText> texts;
    for (std::size_t i = 0; i < m.texts.size(); ++i) {
      texts.push_back({m.texts[i].keyword, m.texts[i].text, c.textKinds[i]});
    }
    EXPECT_EQ(view.texts, texts);
  }
}

}  // namespace
}  // namespace facetta::test
