// Files from WritePng read by libpng, which checks every CRC, the zlib stream
// and its checksum, and the place and contents of each chunk; the same bytes
// on any number of threads; pixels and metadata PNG cannot hold refused, and
// writes that fail reported.
#include "imageio/png/png_encoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/png/codec_fixtures.h"
#include "tests/support/png_frames.h"
#include "tests/support/scratch_folder.h"
#include "util/thread_pool.h"

namespace facetta::test {
namespace {

using png::PngMetadata;
using png::PngPixels;
using png::PngText;
using png::WritePng;

// One text chunk as libpng reports it. The defaulted comparison lets whole lists be compared at
// once, so a difference in order, wording or chunk kind counts as a mismatch.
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
  // Greyscale is colour type 0, so the start value is -1: a read that fails before the header
  // cannot pass for a grey image.
  int colourType = -1;
  std::vector<uint8_t> rows;
  std::string iccName;
  std::vector<uint8_t> iccProfile;
  // Intent 0 is a real rendering intent, so absence needs an optional rather than a zero. The same
  // goes for the other optional fields, where zero could be mistaken for a value that was read.
  std::optional<int> srgbIntent;
  std::optional<png_fixed_point> gamma;
  std::optional<std::array<png_fixed_point, 8>> chromaticities;
  std::optional<std::array<png_uint_32, 3>> resolution;  // x, y and the unit
  std::vector<LibpngText> texts;
};

// Shared state for the libpng callbacks, handed over both as the error pointer and as the read
// pointer. It owns neither the bytes nor the view, so both must outlive the read.
struct MemoryInput {
  const std::vector<uint8_t>* bytes;
  std::size_t at = 0;
  LibpngView* view;
};

// libpng requires that an error handler never return, so this one jumps back to the setjmp in
// ReadWithLibpng. The first message is kept because a warning before the error is usually nearer
// the cause.
void OnError(png_structp png, png_const_charp message) {
  auto* input = static_cast<MemoryInput*>(png_get_error_ptr(png));
  if (input->view->complaint.empty()) input->view->complaint = message;
  png_longjmp(png, 1);
}

// Unlike OnError this returns, so reading goes on after a warning and the view may still be
// filled. The complaint is set all the same, which makes a mere warning fail the tests that expect
// an empty one.
void OnWarning(png_structp png, png_const_charp message) {
  auto* input = static_cast<MemoryInput*>(png_get_error_ptr(png));
  if (input->view->complaint.empty()) input->view->complaint = std::string("warning: ") + message;
}

void OnRead(png_structp png, png_bytep into, png_size_t size) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  // Since at never passes the size, the subtraction cannot wrap, whereas at + size could.
  // png_error does not return, so the copy below runs only when enough bytes are left.
  if (size > input->bytes->size() - input->at) png_error(png, "read past the end");
  std::memcpy(into, input->bytes->data() + input->at, size);
  input->at += size;
}

// The name, profile and text pointers libpng hands out belong to the info struct, so all is copied
// into the view before ReadWithLibpng destroys that struct.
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
  // The fixed-point getters give the value times 100000 as an integer, so the tests can compare
  // exactly, without floating-point tolerance.
  if (png_get_gAMA_fixed(png, info, &gamma)) view.gamma = gamma;
  std::array<png_fixed_point, 8> xy{};
  // The eight values come as x, y pairs in the order white, red, green, blue.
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
  // Only texts stored before the pixel data are found here: those after it go into endInfo, which
  // is not looked at.
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    // libpng puts the length of an iTXt text in itxt_length and leaves text_length zero, and the
    // reverse for the other kinds. An empty text has both zero and gives an empty string.
    const std::size_t size = texts[i].itxt_length ? texts[i].itxt_length : texts[i].text_length;
    view.texts.push_back({texts[i].key, std::string(texts[i].text, size), texts[i].compression});
  }
}

LibpngView ReadWithLibpng(const std::vector<uint8_t>& bytes) {
  LibpngView view;
  MemoryInput input{&bytes, 0, &view};
  // The input is passed as the error pointer here, before any reading, so that both handlers can
  // reach the view from the first call on.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnError, OnWarning);
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = png_create_info_struct(png);
  std::vector<png_bytep> rowPointers;
  // setjmp gives 0 on the first pass; after an error the jump lands here again with 1, and the
  // block is skipped. The row pointers are declared above so that such a jump does not bypass
  // their destructor.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &input, OnRead);
    png_read_info(png, info);
    view.width = static_cast<int>(png_get_image_width(png, info));
    view.height = static_cast<int>(png_get_image_height(png, info));
    view.bitDepth = png_get_bit_depth(png, info);
    view.colourType = png_get_color_type(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    // The buffer gets its full size before pointers into it are taken, as a later resize could
    // move it and leave them dangling.
    view.rows.resize(rowBytes * static_cast<std::size_t>(view.height));
    for (int y = 0; y < view.height; ++y) {
      rowPointers.push_back(view.rows.data() + rowBytes * static_cast<std::size_t>(y));
    }
    png_read_image(png, rowPointers.data());
    // The stream's checksum and the chunks after it are read only here.
    png_read_end(png, endInfo);
    ReadMetadata(png, info, view);
  }
  // Reached after success and after an error alike, so the libpng structs are freed on both paths.
  png_destroy_read_struct(&png, &info, &endInfo);
  return view;
}

int CountOf(const std::vector<ChunkSpan>& chunks, const std::string& type) {
  return static_cast<int>(std::count_if(
      chunks.begin(), chunks.end(), [&](const ChunkSpan& chunk) { return chunk.type == type; }));
}

TEST(PngEncoder, EveryLayoutReadsBackInLibpngAndTheSameOnAnyThreads) {
  // Indexed by channel count less one: 3 channels give entry 2, RGB.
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
    // No byte swapping is asked of libpng, so 16-bit samples arrive high byte first, as they lie
    // in the file. That is why the comparison is with FileOrder() and not with the samples.
    EXPECT_TRUE(view.rows == frame.FileOrder());
    // The band seams are what this frame is here for; the closing IDAT
    // holds the stream's end alone.
    EXPECT_EQ(CountOf(ChunksOf(png), "IDAT"), c.bands + 1);

    // The file made with four threads must be matched byte for byte by one thread and by no pool
    // at all.
    EXPECT_TRUE(EncodedPng(frame, {}, c.compression, &one) == png);
    EXPECT_TRUE(EncodedPng(frame, {}, c.compression, nullptr) == png);
  }
}

// At the default levels a band the quick engine packs well (gradients, flat
// graphics, an empty border) is packed again by zlib and comes out as small
// as at level 7; a band of grain is left as level 4 packs it, so costs
// nothing more; every file still reads back in libpng.
TEST(PngEncoder, SmoothBandsPackTightAndGrainIsLeftAsItIs) {
  constexpr int kWidth = 512;
  constexpr int kHeight = 768;  // several bands
  // Builds an 8-bit RGBA frame by calling value(x, y, c) row by row, then pixel by pixel, then
  // channel by channel. The order matters for the grain below, whose function carries state from
  // one call to the next.
  const auto picture = [&](const auto& value) {
    Frame frame{kWidth, kHeight, 4, 8, {}};
    frame.samples.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 4; ++c) {
          frame.samples[(static_cast<std::size_t>(y) * kWidth + x) * 4 + c] = value(x, y, c);
        }
      }
    }
    return frame;
  };
  // A fixed seed makes the grain the same on every run, so a size or byte mismatch can be
  // reproduced.
  uint32_t noise = 12345;
  const struct {
    const char* label;
    Frame frame;
    bool smooth;
  } rows[] = {
      {"a gradient", picture([](int x, int y, int c) {
         // The cast wraps modulo 256: at x = 511, y = 767 the first channel is 2812 / 5 = 562,
         // stored as 50. The gradient thus has a few sharp edges among its slow slopes.
         return static_cast<uint8_t>(c == 3 ? 255 : (x * (c + 1) + y * (3 - c)) / 5);
       }),
       true},
      {"a small shape in a transparent frame", picture([](int x, int y, int c) {
         // The strict bounds make the shape 59 by 29 pixels, coloured 20, 80, 140 and opaque;
         // everything else is zero in all four channels.
         const bool inside = x > 200 && x < 260 && y > 300 && y < 330;
         return static_cast<uint8_t>(inside ? (c == 3 ? 255 : 60 * c + 20) : 0);
       }),
       true},
      {"grain", picture([&](int, int, int) {
         noise = noise * 1103515245u + 12345u;
         // The top byte is taken because the low bits of such a generator repeat after short
         // periods, which a compressor could exploit.
         return static_cast<uint8_t>(noise >> 24);
       }),
       false},
  };
  util::ThreadPool pool(4);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::vector<uint8_t> fastest = EncodedPng(row.frame, {}, 4, &pool);
    const std::vector<uint8_t> standard =
        EncodedPng(row.frame, {}, png::kDefaultPngCompression, &pool);
    const std::vector<uint8_t> thorough = EncodedPng(row.frame, {}, 7, &pool);
    const LibpngView view = ReadWithLibpng(standard);
    ASSERT_EQ(view.complaint, "");
    EXPECT_TRUE(view.rows == row.frame.FileOrder());
    if (row.smooth) {
      // Allows 2% over level 7: if that takes 10000 bytes, up to 10200 pass.
      EXPECT_LE(standard.size(), thorough.size() + thorough.size() / 50);
      EXPECT_LT(standard.size(), fastest.size());
    } else {
      EXPECT_TRUE(standard == fastest);
    }
  }
}

TEST(PngEncoder, MetadataReadsBackInLibpng) {
  const Frame frame = MakeFrame(16, 8, 3, 8);
  for (const MetadataCase& c : MetadataCases()) {
    SCOPED_TRACE(c.label);
    const PngMetadata& m = c.metadata;
    const std::vector<uint8_t> png = EncodedPng(frame, m, 6, nullptr);
    const LibpngView view = ReadWithLibpng(png);
    ASSERT_EQ(view.complaint, "");
    // With 8 bits a sample is one byte, so there is no byte order to allow for.
    EXPECT_TRUE(view.rows == frame.samples);

    EXPECT_TRUE(view.iccProfile == m.iccProfile);
    if (!m.iccProfile.empty()) {
      EXPECT_EQ(view.iccName, m.iccName);
    }
    // A profile takes precedence over an intent: when the metadata holds both, only the iCCP chunk
    // is expected.
    const std::optional<int> srgbIntent = m.iccProfile.empty() ? m.srgbIntent : std::nullopt;
    EXPECT_EQ(view.srgbIntent, srgbIntent);
    // libpng fills in gamma and chromaticities for sRGB, so the chunks
    // themselves are counted.
    const std::vector<ChunkSpan> chunks = ChunksOf(png);
    EXPECT_EQ(CountOf(chunks, "iCCP"), m.iccProfile.empty() ? 0 : 1);
    EXPECT_EQ(CountOf(chunks, "sRGB"), srgbIntent ? 1 : 0);
    EXPECT_EQ(CountOf(chunks, "gAMA"), m.gamma ? 1 : 0);
    EXPECT_EQ(CountOf(chunks, "cHRM"), m.chromaticities ? 1 : 0);
    // Whatever describes the pixels comes before them.
    const auto firstData = std::find_if(
        chunks.begin(), chunks.end(), [](const ChunkSpan& chunk) { return chunk.type == "IDAT"; });
    ASSERT_NE(firstData, chunks.end());
    // The range stops before the last chunk, so the IDAT chunks must follow one another without a
    // break, with only IEND after them.
    EXPECT_TRUE(std::all_of(firstData, chunks.end() - 1,
                            [](const ChunkSpan& chunk) { return chunk.type == "IDAT"; }));
    EXPECT_EQ(chunks.back().type, "IEND");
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
    // Must hold before the loop, which indexes textChunks by the position of each text.
    ASSERT_EQ(c.textChunks.size(), m.texts.size());
    std::vector<LibpngText> texts;
    for (std::size_t i = 0; i < m.texts.size(); ++i) {
      const int kind =
          c.textChunks[i] == "iTXt" ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
      texts.push_back({m.texts[i].keyword, m.texts[i].text, kind});
    }
    EXPECT_EQ(view.texts, texts);
  }
}

TEST(PngEncoder, RefusesWhatPngCannotHoldAndReportsWritesThatFail) {
  const Frame rgb = MakeFrame(8, 8, 3, 8);
  // Changes only the declared shape; the row source is still that of the 8 by 8 RGB frame. Such
  // pixels suit only calls that are refused before a row is asked for.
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
  // PNG defines intents 0 to 3, so 4 is the first value out of range.
  badIntent.srgbIntent = 4;
  PngMetadata badGamma;
  badGamma.gamma = 0;
  struct Case {
    const char* label;
    PngPixels pixels;
    PngMetadata metadata;
    int compression;
  };
  // Each case spoils one thing and leaves the rest valid, so a refusal can be put down to its
  // label. Several sit just past a limit: levels run from 0 to 9, and a keyword has 1 to 79 bytes.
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
  const std::string path = folder / "refused.png";
  for (const Case& c : refused) {
    SCOPED_TRACE(c.label);
    // The file is shared by all cases and not truncated on opening, so bytes written by one case
    // would fail the size check of the later ones too.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_THROW(WritePng(descriptor, c.pixels, c.metadata, c.compression, nullptr),
                 std::invalid_argument);
    close(descriptor);
    // Refused before the first byte.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
  }

  // On Linux /dev/full opens normally but fails each write with ENOSPC, while a descriptor opened
  // read-only fails a write with EBADF. Neither needs a disk that is really full.
  const struct {
    const char* path;
    int flags;
    int error;
  } failing[] = {{"/dev/full", O_WRONLY, ENOSPC}, {"/dev/null", O_RDONLY, EBADF}};
  for (const auto& f : failing) {
    SCOPED_TRACE(f.path);
    const int descriptor = open(f.path, f.flags);
    ASSERT_GE(descriptor, 0);
    // Caught by hand rather than with EXPECT_THROW, because the error code must be checked as well
    // as the type.
    try {
      // The temporary frame lives until the end of this statement, so it outlasts the whole write.
      WritePng(descriptor, MakeFrame(64, 64, 4, 8).pixels(), {}, 6, nullptr);
      ADD_FAILURE() << "the failed write went unnoticed";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), f.error);
    }
    close(descriptor);
  }
}

}  // namespace
}  // namespace facetta::test
