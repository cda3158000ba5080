// PNG files from the tool's own encoder, read by readers no one here wrote:
// libpng (strict about every CRC, the zlib stream and its checksum),
// OpenImageIO, ImageMagick and ffmpeg's own decoder. Every layout, band
// boundaries, every kind of compression and the metadata chunks; the same
// bytes on any number of threads; writes that fail and inputs PNG cannot
// hold; and --compression as the tool takes it.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "imageio/png/png_encoder.h"
#include "tests/support/tool_run.h"
#include "util/thread_pool.h"

namespace facetta::test {
namespace {

using png::PngMetadata;
using png::PngPixels;
using png::PngResolution;
using png::PngText;
using png::WritePng;

// Samples in the machine's order, as the encoder takes them, with a
// gradient, noise and flat runs, so that every filter wins somewhere.
struct Samples {
  int width = 0;
  int height = 0;
  int channels = 0;
  int bits = 8;
  std::vector<uint8_t> bytes;

  std::size_t rowBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) *
           static_cast<std::size_t>(bits / 8);
  }
  PngPixels pixels() const {
    return {width, height, channels, bits, [this](int firstRow, int endRow, std::byte* rows) {
              std::memcpy(rows, bytes.data() + rowBytes() * static_cast<std::size_t>(firstRow),
                          rowBytes() * static_cast<std::size_t>(endRow - firstRow));
            }};
  }

  // As the file stores them: 16-bit samples most significant byte first.
  std::vector<uint8_t> FileOrder() const {
    if (bits == 8) return bytes;
    std::vector<uint8_t> out(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      uint16_t sample;
      std::memcpy(&sample, &bytes[i], 2);
      out[i] = static_cast<uint8_t>(sample >> 8);
      out[i + 1] = static_cast<uint8_t>(sample);
    }
    return out;
  }
};

Samples MakeSamples(int width, int height, int channels, int bits) {
  Samples samples{width, height, channels, bits, {}};
  samples.bytes.resize(samples.rowBytes() * static_cast<std::size_t>(height));
  uint32_t noise = 2463534242u;
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const bool flat = (y / 16) % 3 == 0;
        const uint32_t level = flat ? 40u * static_cast<uint32_t>(c + 1)
                                    : static_cast<uint32_t>(x * 3 + y * 2 + c * 50) + (noise >> 29);
        if (bits == 8) {
          samples.bytes[at++] = static_cast<uint8_t>(level);
        } else {
          const uint16_t sample = static_cast<uint16_t>(level * 257u + (noise >> 24));
          std::memcpy(&samples.bytes[at], &sample, 2);
          at += 2;
        }
      }
    }
  }
  return samples;
}

void WritePngFile(const std::string& path, const Samples& samples, const PngMetadata& metadata,
                  int compression, util::ThreadPool* pool) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(descriptor, 0) << path;
  WritePng(descriptor, samples.pixels(), metadata, compression, pool);
  close(descriptor);
}

// What libpng makes of a file, read to its end: the rows as stored and the
// chunks that describe them.
struct LibpngView {
  std::string error;
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colourType = -1;
  std::vector<uint8_t> rows;
  std::vector<uint8_t> iccProfile;
  std::string iccName;
  std::optional<int> srgbIntent;
  std::optional<png_fixed_point> gamma;
  std::optional<std::array<png_fixed_point, 8>> chromaticities;
  std::optional<std::array<png_uint_32, 2>> resolution;
  int resolutionUnit = -1;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<int> textCompressions;
};

void OnLibpngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}
// Benign complaints count as failures too: a valid file gets none.
void OnLibpngWarning(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error->empty()) *error = std::string("warning: ") + message;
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
  if (png_get_valid(png, info, PNG_INFO_gAMA) && png_get_gAMA_fixed(png, info, &gamma)) {
    view.gamma = gamma;
  }
  std::array<png_fixed_point, 8> xy{};
  if (png_get_valid(png, info, PNG_INFO_cHRM) &&
      png_get_cHRM_fixed(png, info, &xy[0], &xy[1], &xy[2], &xy[3], &xy[4], &xy[5], &xy[6],
                         &xy[7])) {
    view.chromaticities = xy;
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) {
    view.resolution = std::array<png_uint_32, 2>{x, y};
    view.resolutionUnit = unit;
  }
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    view.texts.emplace_back(
        texts[i].key, std::string(texts[i].text, texts[i].itxt_length ? texts[i].itxt_length
                                                                      : texts[i].text_length));
    view.textCompressions.push_back(texts[i].compression);
  }
}

LibpngView ReadWithLibpng(const std::string& path) {
  LibpngView view;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    view.error = "cannot open";
    return view;
  }
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &view.error, OnLibpngError, OnLibpngWarning);
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = png_create_info_struct(png);
  std::vector<png_bytep> rowPointers;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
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
    // To the end: the stream's checksum and IEND are checked only there.
    png_read_end(png, endInfo);
    ReadMetadata(png, info, view);
  }
  png_destroy_read_struct(&png, &info, &endInfo);
  std::fclose(file);
  return view;
}

// The chunk types of a PNG file in their order.
std::vector<std::string> ChunkTypes(const std::string& path) {
  const std::string bytes = FileBytes(path);
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const auto byte = [&](std::size_t i) {
      return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i]));
    };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    types.push_back(bytes.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

// The samples another program decoded, most significant byte first, with
// nothing converted: each reader is asked for the file's own layout.
std::vector<uint8_t> RawFrom(const std::vector<std::string>& command, const std::string& raw,
                             const ScratchFolder& folder) {
  const ToolRun run = RunProgram(command, folder.path());
  EXPECT_EQ(run.exitCode, 0) << command.front() << ": " << run.err;
  const std::string bytes = FileBytes(folder / raw);
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ReadWithImageMagick(const std::string& png, const Samples& samples,
                                         const ScratchFolder& folder) {
  static const char* const kFormats[] = {"gray", "graya", "rgb", "rgba"};
  return RawFrom({"convert", png, "-endian", "MSB", "-depth", std::to_string(samples.bits),
                  std::string(kFormats[samples.channels - 1]) + ":magick.raw"},
                 "magick.raw", folder);
}

std::vector<uint8_t> ReadWithFfmpeg(const std::string& png, const Samples& samples,
                                    const ScratchFolder& folder) {
  static const char* const kFormats8[] = {"gray", "ya8", "rgb24", "rgba"};
  static const char* const kFormats16[] = {"gray16be", "ya16be", "rgb48be", "rgba64be"};
  const char* format = (samples.bits == 8 ? kFormats8 : kFormats16)[samples.channels - 1];
  return RawFrom({"ffmpeg", "-v", "error", "-y", "-i", png, "-f", "rawvideo", "-pix_fmt", format,
                  "ffmpeg.raw"},
                 "ffmpeg.raw", folder);
}

std::vector<uint8_t> ReadWithOpenImageIO(const std::string& png, const Samples& samples) {
  // Straight alpha, as stored: without the hint colour comes back multiplied.
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto input = OIIO::ImageInput::open(png, &config);
  if (!input) {
    ADD_FAILURE() << OIIO::geterror();
    return {};
  }
  const OIIO::ImageSpec& spec = input->spec();
  EXPECT_EQ(spec.nchannels, samples.channels);
  const OIIO::TypeDesc type = samples.bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
  std::vector<uint8_t> native(samples.bytes.size());
  EXPECT_TRUE(input->read_image(0, 0, 0, samples.channels, type, native.data()))
      << input->geterror();
  Samples read = samples;
  read.bytes = native;
  return read.FileOrder();
}

TEST(PngOutput, EveryLayoutAndLevelReadsTheSameInEveryReader) {
  struct Case {
    const char* label;
    int width, height, channels, bits, compression;
    bool otherPrograms;  // ImageMagick and ffmpeg too, not only libpng and OpenImageIO
  };
  // 300 x 700 RGBA is over a dozen bands; 1 x 1 is one band of one row.
  const Case cases[] = {
      {"grey 8", 301, 200, 1, 8, 6, true},   {"grey and alpha 8", 97, 600, 2, 8, 6, true},
      {"RGB 8", 300, 700, 3, 8, 6, true},    {"RGBA 8", 300, 700, 4, 8, 6, true},
      {"grey 16", 200, 300, 1, 16, 6, true}, {"grey and alpha 16", 129, 400, 2, 16, 6, true},
      {"RGB 16", 200, 400, 3, 16, 6, true},  {"RGBA 16", 200, 400, 4, 16, 6, true},
      {"one pixel", 1, 1, 4, 8, 6, true},    {"one column", 1, 3000, 3, 8, 6, false},
      {"stored", 300, 700, 4, 8, 0, true},   {"stored 16", 200, 400, 4, 16, 0, false},
      {"fastest", 300, 700, 4, 8, 1, true},  {"fast", 300, 700, 4, 8, 2, false},
      {"Paeth", 300, 700, 4, 8, 3, false},   {"thorough", 300, 700, 4, 8, 7, false},
      {"smallest", 300, 700, 4, 8, 9, true}, {"smallest 16", 200, 400, 3, 16, 9, false},
  };
  util::ThreadPool pool(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const Samples samples = MakeSamples(c.width, c.height, c.channels, c.bits);
    const std::string png = folder / "out.png";
    WritePngFile(png, samples, {}, c.compression, &pool);
    const std::vector<uint8_t> expected = samples.FileOrder();

    const LibpngView view = ReadWithLibpng(png);
    ASSERT_EQ(view.error, "");
    EXPECT_EQ(view.width, c.width);
    EXPECT_EQ(view.height, c.height);
    EXPECT_EQ(view.bitDepth, c.bits);
    static const int kColourTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                       PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    EXPECT_EQ(view.colourType, kColourTypes[c.channels - 1]);
    EXPECT_TRUE(view.rows == expected);
    EXPECT_TRUE(ReadWithOpenImageIO(png, samples) == expected);
    if (c.otherPrograms) {
      EXPECT_TRUE(ReadWithImageMagick(png, samples, folder) == expected);
      EXPECT_TRUE(ReadWithFfmpeg(png, samples, folder) == expected);
    }

    // A farm gets the same file from any machine's thread count.
    const std::string alone = folder / "alone.png";
    WritePngFile(alone, samples, {}, c.compression, nullptr);
    EXPECT_EQ(FileBytes(alone), FileBytes(png));
  }
}

// The shortest profile PNG readers accept: a v2 display header for RGB with
// an XYZ connection space and the D50 illuminant, and no tags.
std::vector<uint8_t> SmallestRgbProfile() {
  std::vector<uint8_t> profile(132, 0);
  const auto put32 = [&](std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) profile[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  };
  const auto put4 = [&](std::size_t at, const char* text) { std::memcpy(&profile[at], text, 4); };
  put32(0, 132);
  put32(8, 0x02100000);
  put4(12, "mntr");
  put4(16, "RGB ");
  put4(20, "XYZ ");
  put4(36, "acsp");
  put32(68, 0x0000F6D6);  // D50 in 16.16 fixed point
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  return profile;
}

TEST(PngOutput, MetadataChunksSayWhatTheyWereGiven) {
  const std::vector<uint8_t> profile = SmallestRgbProfile();
  PngMetadata everything;
  everything.iccProfile = profile;
  everything.iccName = "Display P3";
  everything.gamma = 1 / 2.2;
  everything.chromaticities =
      std::array<double, 8>{0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06};
  everything.resolution = PngResolution{11811, 5906, true};
  everything.texts = {{"Comment", "bevelled by facetta"}, {"Description", "Fête de l'été ✓"}};
  PngMetadata srgb;
  srgb.srgbIntent = 1;
  srgb.resolution = PngResolution{2, 1, false};
  PngMetadata profileOverSrgb = srgb;
  profileOverSrgb.iccProfile = profile;

  struct Case {
    const char* label;
    PngMetadata metadata;
  };
  const Case cases[] = {{"every chunk", everything},
                        {"sRGB and an aspect", srgb},
                        {"a profile wins", profileOverSrgb}};
  const Samples samples = MakeSamples(16, 8, 3, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    const std::string png = folder / "tagged.png";
    WritePngFile(png, samples, c.metadata, 6, nullptr);
    const LibpngView view = ReadWithLibpng(png);
    ASSERT_EQ(view.error, "");
    EXPECT_TRUE(view.rows == samples.bytes);
    const PngMetadata& m = c.metadata;
    EXPECT_TRUE(view.iccProfile == m.iccProfile);
    if (!m.iccProfile.empty()) {
      EXPECT_EQ(view.iccName, m.iccName);
    }
    EXPECT_EQ(view.srgbIntent, m.iccProfile.empty() ? m.srgbIntent : std::nullopt);
    // libpng makes up gamma and chromaticities for sRGB, so the chunks
    // themselves are counted.
    const std::vector<std::string> chunks = ChunkTypes(png);
    const auto has = [&](const char* type) {
      return std::find(chunks.begin(), chunks.end(), type) != chunks.end();
    };
    EXPECT_EQ(has("gAMA"), m.gamma.has_value());
    EXPECT_EQ(has("cHRM"), m.chromaticities.has_value());
    EXPECT_EQ(has("sRGB"), m.srgbIntent && m.iccProfile.empty());
    // Whatever describes the pixels comes before them.
    const auto firstData = std::find(chunks.begin(), chunks.end(), "IDAT");
    ASSERT_NE(firstData, chunks.end());
    EXPECT_TRUE(std::all_of(firstData, chunks.end() - 1,
                            [](const std::string& type) { return type == "IDAT"; }));
    EXPECT_EQ(chunks.back(), "IEND");
    if (m.gamma) {
      EXPECT_EQ(*view.gamma, 45455);
    }
    if (m.chromaticities) {
      EXPECT_EQ(*view.chromaticities, (std::array<png_fixed_point, 8>{31270, 32900, 64000, 33000,
                                                                      30000, 60000, 15000, 6000}));
    }
    ASSERT_EQ(view.resolution.has_value(), m.resolution.has_value());
    if (m.resolution) {
      EXPECT_EQ((*view.resolution)[0], m.resolution->x);
      EXPECT_EQ((*view.resolution)[1], m.resolution->y);
      EXPECT_EQ(view.resolutionUnit,
                m.resolution->perMetre ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    }
    ASSERT_EQ(view.texts.size(), m.texts.size());
    for (std::size_t i = 0; i < m.texts.size(); ++i) {
      EXPECT_EQ(view.texts[i].first, m.texts[i].keyword);
      EXPECT_EQ(view.texts[i].second, m.texts[i].text);
    }
    if (!m.texts.empty()) {
      // ASCII stays Latin-1 text; anything else is international text.
      EXPECT_EQ(view.textCompressions,
                (std::vector<int>{PNG_TEXT_COMPRESSION_NONE, PNG_ITXT_COMPRESSION_NONE}));
    }
    if (!m.iccProfile.empty()) {
      // ImageMagick takes the profile out whole.
      ASSERT_EQ(RunProgram({"convert", png, "profile.icc"}, folder.path()).exitCode, 0);
      EXPECT_EQ(FileBytes(folder / "profile.icc"), std::string(profile.begin(), profile.end()));
    }
  }
}

TEST(PngOutput, RefusesWhatPngCannotHoldAndReportsWritesThatFail) {
  const Samples rgb = MakeSamples(8, 8, 3, 8);
  const auto shaped = [&rgb](int width, int channels, int bits) {
    PngPixels pixels = rgb.pixels();
    pixels.width = width;
    pixels.channels = channels;
    pixels.bitsPerSample = bits;
    return pixels;
  };
  PngPixels rowless = rgb.pixels();
  rowless.fillRows = nullptr;
  const auto withKeyword = [](const std::string& keyword) {
    PngMetadata metadata;
    metadata.texts = {PngText{keyword, "text"}};
    return metadata;
  };
  PngMetadata badIntent;
  badIntent.srgbIntent = 4;
  PngMetadata badGamma;
  badGamma.gamma = 0;
  struct Case {
    const char* label;
    PngPixels pixels;
    PngMetadata metadata;
    int compression;
  };
  const Case refused[] = {
      {"five channels", shaped(8, 5, 8), {}, 6},
      {"12-bit samples", shaped(8, 3, 12), {}, 6},
      {"no pixels", shaped(0, 3, 8), {}, 6},
      {"no rows", rowless, {}, 6},
      {"level 10", rgb.pixels(), {}, 10},
      {"level -1", rgb.pixels(), {}, -1},
      {"empty keyword", rgb.pixels(), withKeyword(""), 6},
      {"keyword of 80", rgb.pixels(), withKeyword(std::string(80, 'k')), 6},
      {"double space", rgb.pixels(), withKeyword("a  b"), 6},
      {"leading space", rgb.pixels(), withKeyword(" a"), 6},
      {"not Latin-1", rgb.pixels(), withKeyword("caf\xC3\xA9"), 6},
      {"intent 4", rgb.pixels(), badIntent, 6},
      {"gamma 0", rgb.pixels(), badGamma, 6},
  };
  ScratchFolder folder;
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    const int descriptor = open((folder / "refused.png").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_THROW(WritePng(descriptor, c.pixels, c.metadata, c.compression, nullptr),
                 std::invalid_argument);
    close(descriptor);
    // Refused before the first byte.
    EXPECT_EQ(FileBytes(folder / "refused.png"), "");
  }

  const struct {
    const char* path;
    int flags;
    int error;
  } failing[] = {{"/dev/full", O_WRONLY, ENOSPC}, {"/dev/null", O_RDONLY, EBADF}};
  for (const auto& f : failing) {
    SCOPED_TRACE(f.path);
    const int descriptor = open(f.path, f.flags);
    ASSERT_GE(descriptor, 0);
    try {
      WritePng(descriptor, MakeSamples(64, 64, 4, 8).pixels(), {}, 6, nullptr);
      ADD_FAILURE() << "the failed write went unnoticed";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), f.error);
    }
    close(descriptor);
  }
}

TEST(PngOutput, CompressionTradesTimeForSizeAndKeepsThePixels) {
  ScratchFolder folder;
  const Channels input = PatternChannels(200, 120, 4);
  WriteChannels(folder / "in.png", input);
  ASSERT_EQ(RunTool({"render", "in.png", "default.png"}, folder.path()).exitCode, 0);
  const Channels expected = ReadChannels(folder / "default.png");
  const struct {
    const char* level;
    const char* output;
  } levels[] = {
      {"0", "stored.png"}, {"1", "fastest.png"}, {"zip:6", "zip6.png"}, {"9", "smallest.png"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.level);
    const ToolRun run =
        RunTool({"render", "in.png", level.output, "--compression", level.level}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadChannels(folder / level.output).values, expected.values);
  }
  EXPECT_EQ(FileBytes(folder / "zip6.png"), FileBytes(folder / "default.png"));
  // Stored holds every byte of the rows and a filter byte a row.
  EXPECT_GT(FileBytes(folder / "stored.png").size(), 200u * 120u * 4u + 120u);
  EXPECT_LT(FileBytes(folder / "default.png").size(), FileBytes(folder / "stored.png").size());
}

}  // namespace
}  // namespace facetta::test
