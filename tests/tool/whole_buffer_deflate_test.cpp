// The tool's answer to zlib's one-call functions, against zlib itself: its
// streams unpack with zlib, zlib's unpack with it, and its return codes and
// sizes are zlib's wherever a caller can tell.
#include "tool/whole_buffer_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace facetta::tool {
namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Random bytes
// hardly compress, which tests the output bound and makes too small a buffer certain to overflow.
std::vector<uint8_t> Noise(std::size_t size) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Runs of 64 equal bytes that wrap after 256 values, so the pattern repeats every 16384 bytes and
// packs very well. 300000 bytes hold about 18 such rounds.
std::vector<uint8_t> Ramp(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i / 64);
  return bytes;
}

std::vector<uint8_t> ZlibPacked(const std::vector<uint8_t>& data) {
  // `size` is the room on the way in and the stream's length on the way out, hence the resize
  // after the call.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, data.data(), data.size(), 6), Z_OK);
  packed.resize(size);
  return packed;
}

TEST(WholeBufferDeflate, StreamsGoBothWaysWithZlibAtEveryLevel) {
  const struct {
    std::string name;
    std::vector<uint8_t> data;
  } contents[] = {{"empty", {}}, {"noise", Noise(100000)}, {"ramp", Ramp(300000)}};
  for (const auto& content : contents) {
    // -1 asks for zlib's default level and 0 stores the data without compressing it; 9 is zlib's
    // highest.
    for (const int level : {-1, 0, 1, 4, 6, 9}) {
      SCOPED_TRACE(content.name + " at level " + std::to_string(level));
      // zlib's own bound is all a caller of compress2 allocates.
      unsigned long packedSize = compressBound(static_cast<uLong>(content.data.size()));
      std::vector<uint8_t> packed(packedSize);
      ASSERT_EQ(PackWholeBuffer(packed.data(), &packedSize, content.data.data(),
                                content.data.size(), level),
                Z_OK);
      // One byte more than the content, so even the empty content gives zlib a buffer with room.
      // The resize below then drops what was not filled.
      uLongf unpackedSize = content.data.size() + 1;
      std::vector<uint8_t> unpacked(unpackedSize);
      ASSERT_EQ(uncompress(unpacked.data(), &unpackedSize, packed.data(), packedSize), Z_OK);
      unpacked.resize(unpackedSize);
      EXPECT_EQ(unpacked, content.data);
    }
    const std::vector<uint8_t> zlibPacked = ZlibPacked(content.data);
    // Here the room is exactly the content's size. For the empty content that is 0 bytes, and the
    // call must still answer Z_OK.
    unsigned long size = content.data.size();
    std::vector<uint8_t> unpacked(size);
    ASSERT_EQ(UnpackWholeBuffer(unpacked.data(), &size, zlibPacked.data(), zlibPacked.size()),
              Z_OK);
    EXPECT_EQ(size, content.data.size());
    EXPECT_EQ(unpacked, content.data);
  }
}

TEST(WholeBufferDeflate, RefusesAsZlibDoes) {
  const std::vector<uint8_t> data = Ramp(50000);
  const std::vector<uint8_t> packed = ZlibPacked(data);
  std::vector<uint8_t> corrupt = packed;
  // A byte in the middle lies in the compressed data, away from the header and the checksum at the
  // end.
  corrupt[corrupt.size() / 2] ^= 0x55;
  const std::vector<uint8_t> cut(packed.begin(), packed.begin() + packed.size() / 2);
  std::vector<uint8_t> badChecksum = packed;
  // A zlib stream ends in an Adler-32 checksum of the unpacked data. With its last byte changed
  // everything still unpacks, and the checksum alone gives the stream away.
  badChecksum.back() ^= 1;
  const struct {
    std::string name;
    std::vector<uint8_t> stream;
    std::size_t room;
    std::optional<int> code;  // none: Z_DATA_ERROR or Z_BUF_ERROR
  } unpacks[] = {{"too little room", packed, data.size() - 1, Z_BUF_ERROR},
                 // Flipped bits may read as codes that unpack to more bytes.
                 {"corrupt", corrupt, data.size(), std::nullopt},
                 {"cut short", cut, data.size(), Z_DATA_ERROR},
                 {"wrong checksum", badChecksum, data.size(), Z_DATA_ERROR},
                 {"no stream at all", {}, data.size(), Z_DATA_ERROR}};
  for (const auto& unpack : unpacks) {
    SCOPED_TRACE(unpack.name);
    // Both libraries unpack into this buffer in turn, but each has its own size variable, since
    // the call may write a new length to it.
    std::vector<uint8_t> out(unpack.room);
    unsigned long size = unpack.room;
    uLongf zlibSize = unpack.room;
    const int code =
        UnpackWholeBuffer(out.data(), &size, unpack.stream.data(), unpack.stream.size());
    if (unpack.code) {
      EXPECT_EQ(code, *unpack.code);
    } else {
      EXPECT_TRUE(code == Z_DATA_ERROR || code == Z_BUF_ERROR) << code;
    }
    // zlib is asked only to refuse the same stream; its code is not compared with the tool's.
    const int zlibCode =
        uncompress(out.data(), &zlibSize, unpack.stream.data(), unpack.stream.size());
    // zlib says Z_BUF_ERROR for a stream that ends early; either way it is refused.
    EXPECT_NE(zlibCode, Z_OK);
  }

  const std::vector<uint8_t> noise = Noise(10000);
  std::vector<uint8_t> out(noise.size());
  // 5000 bytes of room for 10000 bytes of noise, which cannot be packed to half their size.
  unsigned long tooSmall = noise.size() / 2;
  EXPECT_EQ(PackWholeBuffer(out.data(), &tooSmall, noise.data(), noise.size(), 6), Z_BUF_ERROR);
  unsigned long room = out.size();
  // 10 and -2 lie just outside the levels -1 to 9. The room would be too small for the noise as
  // well, so these also expect a bad level to be reported ahead of a full buffer.
  EXPECT_EQ(PackWholeBuffer(out.data(), &room, noise.data(), noise.size(), 10), Z_STREAM_ERROR);
  EXPECT_EQ(PackWholeBuffer(out.data(), &room, noise.data(), noise.size(), -2), Z_STREAM_ERROR);
}

}  // namespace
}  // namespace facetta::tool
