#include "imageio/png/deflate_segments.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace facetta::png {

namespace {

// The largest stored block deflate allows.
constexpr std::size_t kStoredBlockBytes = 65535;

[[noreturn]] void Refused(const char* engine, int code) {
  throw std::runtime_error(std::string(engine) + " failed (code " + std::to_string(code) + ")");
}

void AppendStored(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
  for (std::size_t at = 0; at < size; at += kStoredBlockBytes) {
    const auto length = static_cast<uint16_t>(std::min(kStoredBlockBytes, size - at));
    // Not final, stored; the three header bits are padded to the byte.
    const uint8_t header[] = {0x00, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)};
    out.insert(out.end(), std::begin(header), std::end(header));
    out.insert(out.end(), data + at, data + at + length);
  }
}

std::size_t QuickLevelBufferBytes(int level) {
  switch (level) {
    case 1:
      return ISAL_DEF_LVL1_DEFAULT;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    case 3:
      return ISAL_DEF_LVL3_DEFAULT;
    default:
      return 0;
  }
}

// Both compressors keep state and hash tables that are costly to set up;
// each thread keeps its own across segments rather than making them a band.
struct QuickCompressor {
  isal_zstream stream;
  std::vector<uint8_t> levelBuffer;
};

struct ThoroughCompressor {
  ThoroughCompressor() = default;
  ThoroughCompressor(const ThoroughCompressor&) = delete;
  ThoroughCompressor& operator=(const ThoroughCompressor&) = delete;
  ~ThoroughCompressor() {
    if (level > 0) deflateEnd(&stream);
  }
  z_stream stream{};
  int level = 0;
};

// Runs `step` until all input is in and the flush is out, growing `out`
// whenever the compressor fills it. `step` takes the room it is given and
// says how much input and room are left.
template <typename Step>
void DeflateInto(std::size_t size, std::vector<uint8_t>& out, Step step) {
  const std::size_t start = out.size();
  std::size_t written = 0;
  out.resize(start + size + size / 8 + 1024);
  for (;;) {
    const std::size_t room = std::min<std::size_t>(out.size() - start - written, UINT32_MAX);
    const auto [inputLeft, roomLeft] = step(out.data() + start + written, room);
    written += room - roomLeft;
    if (inputLeft == 0 && roomLeft > 0) break;
    if (roomLeft == 0) out.resize(out.size() + out.size() / 2);
  }
  out.resize(start + written);
}

void AppendQuick(const uint8_t* data, std::size_t size, int level, std::vector<uint8_t>& out) {
  thread_local std::unique_ptr<QuickCompressor> compressor;
  if (!compressor) compressor = std::make_unique<QuickCompressor>();
  const std::size_t levelBytes = QuickLevelBufferBytes(level);
  if (compressor->levelBuffer.size() < levelBytes) compressor->levelBuffer.resize(levelBytes);
  isal_zstream& stream = compressor->stream;
  isal_deflate_init(&stream);
  stream.level = static_cast<uint32_t>(level);
  stream.level_buf = compressor->levelBuffer.data();
  stream.level_buf_size = static_cast<uint32_t>(levelBytes);
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.end_of_stream = 0;
  stream.flush = SYNC_FLUSH;
  stream.next_in = const_cast<uint8_t*>(data);
  stream.avail_in = static_cast<uint32_t>(size);
  DeflateInto(size, out, [&](uint8_t* room, std::size_t roomBytes) {
    stream.next_out = room;
    stream.avail_out = static_cast<uint32_t>(roomBytes);
    const int result = isal_deflate(&stream);
    if (result != COMP_OK) Refused("deflate", result);
    return std::pair<std::size_t, std::size_t>{stream.avail_in, stream.avail_out};
  });
}

void AppendThorough(const uint8_t* data, std::size_t size, int level, std::vector<uint8_t>& out) {
  thread_local std::unique_ptr<ThoroughCompressor> compressor;
  if (!compressor) compressor = std::make_unique<ThoroughCompressor>();
  z_stream& stream = compressor->stream;
  if (compressor->level != level) {
    if (compressor->level > 0) deflateEnd(&stream);
    compressor->level = 0;
    stream = z_stream{};
    // Raw deflate: the segments carry no zlib header or checksum of their own.
    const int result = deflateInit2(&stream, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    if (result != Z_OK) Refused("zlib", result);
    compressor->level = level;
  } else {
    deflateReset(&stream);
  }
  stream.next_in = const_cast<uint8_t*>(data);
  stream.avail_in = static_cast<uInt>(size);
  DeflateInto(size, out, [&](uint8_t* room, std::size_t roomBytes) {
    stream.next_out = room;
    stream.avail_out = static_cast<uInt>(roomBytes);
    const int result = deflate(&stream, Z_SYNC_FLUSH);
    if (result != Z_OK && result != Z_BUF_ERROR) Refused("zlib", result);
    return std::pair<std::size_t, std::size_t>{stream.avail_in, stream.avail_out};
  });
}

}  // namespace

void AppendDeflateSegment(const uint8_t* data, std::size_t size, DeflateEffort effort,
                          std::vector<uint8_t>& out) {
  // Both compressors count in 32 bits; a band is far smaller.
  if (size > UINT32_MAX / 2) throw std::invalid_argument("a deflate segment over 2 GiB");
  switch (effort.engine) {
    case DeflateEngine::kStored:
      AppendStored(data, size, out);
      return;
    case DeflateEngine::kQuick:
      AppendQuick(data, size, effort.level, out);
      return;
    case DeflateEngine::kThorough:
      AppendThorough(data, size, effort.level, out);
      return;
  }
}

std::array<uint8_t, 2> ZlibStreamHeader(DeflateEffort effort) {
  // Deflate with a 32 KiB window; the level hint is fastest, fast, default
  // or most, and the check bits make the pair a multiple of 31.
  if (effort.engine == DeflateEngine::kThorough) {
    return effort.level >= 7 ? std::array<uint8_t, 2>{0x78, 0xDA}
                             : std::array<uint8_t, 2>{0x78, 0x9C};
  }
  if (effort.engine == DeflateEngine::kQuick && effort.level > 0) return {0x78, 0x5E};
  return {0x78, 0x01};
}

std::array<uint8_t, 6> ZlibStreamEnd(uint32_t adler32) {
  // 0x03 0x00: a final block of fixed codes holding only its end code.
  return {0x03,
          0x00,
          static_cast<uint8_t>(adler32 >> 24),
          static_cast<uint8_t>(adler32 >> 16),
          static_cast<uint8_t>(adler32 >> 8),
          static_cast<uint8_t>(adler32)};
}

uint32_t Adler32(const uint8_t* data, std::size_t size) { return isal_adler32(1, data, size); }

uint32_t CombineAdler32(uint32_t first, uint32_t second, std::size_t secondSize) {
  return static_cast<uint32_t>(
      adler32_combine64(first, second, static_cast<z_off64_t>(secondSize)));
}

std::vector<uint8_t> ZlibCompress(const uint8_t* data, std::size_t size, int level) {
  // zlib's stream calls rather than its one-call compress2, which the tool's
  // process answers with another deflater: the bytes stay the same in every
  // process that writes the file.
  if (size > UINT32_MAX / 2) throw std::invalid_argument("a zlib stream over 2 GiB");
  z_stream stream{};
  const int opened = deflateInit(&stream, level);
  if (opened == Z_MEM_ERROR) throw std::bad_alloc();
  if (opened != Z_OK) Refused("zlib", opened);
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(size)));
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) Refused("zlib", result);
  out.resize(stream.total_out);
  return out;
}

}  // namespace facetta::png
