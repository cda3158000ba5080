// Text chunks after the pixel data, as some writers place their comments:
// every kind of text chunk in file order, and damaged or malformed ones left
// out without losing those after them.
#include "imageio/png/png_trailing_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/png/codec_fixtures.h"
#include "tests/support/png_frames.h"
#include "tests/support/scratch_folder.h"

namespace facetta::test {
namespace {

using Chunk = std::vector<uint8_t>;
using Texts = std::vector<std::pair<std::string, std::string>>;

// compressBound gives an upper limit for the packed size, so the string starts at that length.
// compress2 then overwrites size with the length it used, and the resize cuts off the unused tail,
// which would otherwise end up inside the chunk.
std::string Zlib(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  packed.resize(size);
  return packed;
}

// Every byte of `data`, the NULs that separate fields included.
template <std::size_t kSize>
std::string Field(const char (&data)[kSize]) {
  // kSize counts the terminator the compiler adds, so it is taken off again. Field("Label\0\0") is
  // 7 bytes: the keyword, its closing NUL and the compression method 0.
  return std::string(data, kSize - 1);
}

// A PNG chunk ends with its CRC, so flipping a bit of the last byte spoils the checksum and leaves
// the data intact. The chunk is taken by value, so the caller's stays usable.
Chunk WithWrongCrc(Chunk chunk) {
  chunk.back() ^= 0x01;
  return chunk;
}

TEST(PngTrailingText, TextAfterThePixelsInFileOrderLeavingOutWhatIsDamaged) {
  const Chunk latin1 = ChunkBytes("tEXt", Field("Comment\0caf\xE9"));
  // These bytes are already UTF-8 and are expected back unchanged, whereas the lone 0xE9 above is
  // expected as the pair C3 A9.
  const Chunk utf8InLatin1 = ChunkBytes("tEXt", Field("Author\0Ren\xC3\xA9"));
  const Chunk compressed = ChunkBytes("zTXt", Field("Label\0\0") + Zlib("deflated"));
  // After the keyword's NUL come the compression flag 0, the method 0, the language, the
  // translated keyword and the text. The next chunk sets the flag to 1 and leaves both middle
  // fields empty.
  const Chunk international = ChunkBytes("iTXt", Field("Title\0\0\0fr\0Titre\0F\xC3\xAAte"));
  const Chunk internationalPacked =
      ChunkBytes("iTXt", Field("Note\0\1\0\0\0") + Zlib("packed \xE2\x9C\x93"));
  const Chunk time = ChunkBytes("tIME", Field("\x07\xE9\x06\x0B\x0C\x00\x00"));
  const Chunk end = ChunkBytes("IEND", "");

  struct Case {
    const char* label;
    std::vector<Chunk> afterPixels;  // between the last IDAT and IEND, or past it
    Texts expected;
  };
  // The malformed chunks are, in order: no NUL after the keyword, an empty keyword, compression
  // method 1, data that does not inflate, and text that is not UTF-8. A good chunk comes last, so
  // a reader that gives up early fails the case.
  const Case cases[] = {
      {"every kind, in order",
       {latin1, time, compressed, international, internationalPacked, utf8InLatin1},
       {{"Comment", "caf\xC3\xA9"},
        {"Label", "deflated"},
        {"Title", "F\xC3\xAAte"},
        {"Note", "packed \xE2\x9C\x93"},
        {"Author", "Ren\xC3\xA9"}}},
      {"a wrong CRC",
       {WithWrongCrc(latin1), compressed, WithWrongCrc(international), utf8InLatin1},
       {{"Label", "deflated"}, {"Author", "Ren\xC3\xA9"}}},
      {"malformed",
       {ChunkBytes("tEXt", "no keyword's end"), ChunkBytes("tEXt", Field("\0no keyword")),
        ChunkBytes("zTXt", Field("Label\0\1") + Zlib("not deflate")),
        ChunkBytes("zTXt", Field("Label\0\0not a zlib stream")),
        ChunkBytes("iTXt", Field("Title\0\0\0\0\0\xFF\xFE")), compressed},
       {{"Label", "deflated"}}},
      {"nothing past the end", {compressed, end, latin1}, {{"Label", "deflated"}}},
  };
  // Text before the pixels is the image library's to read.
  png::PngMetadata before;
  // This text is in no expected list, so returning it would fail all the cases.
  before.texts = {{"Comment", "before the pixels"}};
  const std::vector<uint8_t> png = EncodedPng(MakeFrame(3, 2, 3, 8), before, 6, nullptr);
  // The encoded file is cut where its last chunk, IEND, starts. Each case's chunks then follow the
  // pixel data directly, and a new IEND closes the file.
  const std::size_t endAt = ChunksOf(png).back().at;
  ScratchFolder folder;
  const std::string path = folder / "text.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> file(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(endAt));
    for (const Chunk& chunk : c.afterPixels) file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), end.begin(), end.end());
    PutFile(path, file);
    Texts found;
    for (png::PngText& text : png::TextAfterPixels(path)) {
      found.emplace_back(std::move(text.keyword), std::move(text.text));
    }
    EXPECT_EQ(found, c.expected);
  }
}

}  // namespace
}  // namespace facetta::test
