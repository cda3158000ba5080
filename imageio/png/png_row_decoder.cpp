#include "imageio/png/png_row_decoder.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "imageio/png/png_chunks.h"
#include "imageio/png/png_pixel_stream.h"
#include "util/resource_limits.h"

namespace facetta::png {

namespace {

// Compressed bytes read from the file at a time.
constexpr std::size_t kInputBytes = std::size_t{256} << 10;

}  // namespace

struct PngRowDecoder::State final : PngDataChunks {
  int descriptor = -1;
  // The file, read through `input`; `unread` bytes of the IDAT being read
  // are still in the file, its CRC so far in `crc`.
  std::vector<uint8_t> input = std::vector<uint8_t>(kInputBytes);
  std::size_t buffered = 0;  // bytes of `input` from `next` on
  std::size_t next = 0;
  uint32_t unread = 0;
  uint32_t crc = 0;
  bool inPixelData = false;  // between the first IDAT and the chunk after the last

  std::unique_ptr<PngPixelStream> pixels;

  ~State() override {
    if (descriptor >= 0) close(descriptor);
  }

  // Up to `size` bytes of the file into `into`; fewer only at its end.
  std::size_t ReadFile(uint8_t* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = read(descriptor, into + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  // More of the file into the buffer once it is used up; false at the end.
  bool Buffered() {
    if (next < buffered) return true;
    next = 0;
    buffered = ReadFile(input.data(), input.size());
    return buffered > 0;
  }

  // Exactly `size` bytes, through the buffer.
  bool Take(uint8_t* into, std::size_t size) {
    while (size > 0) {
      if (!Buffered()) return false;
      const std::size_t part = std::min(size, buffered - next);
      if (into) {
        std::memcpy(into, input.data() + next, part);
        into += part;
      }
      next += part;
      size -= part;
    }
    return true;
  }

  // A chunk's length and type.
  bool TakeChunkHead(uint32_t& length, std::array<uint8_t, 4>& type) {
    std::array<uint8_t, 8> head{};
    if (!Take(head.data(), head.size())) return false;
    length = ReadBigEndian32(head.data());
    std::memcpy(type.data(), head.data() + 4, 4);
    return length <= kLargestPngNumber;
  }

  bool EndOfPixelData() {
    inPixelData = false;
    return false;
  }

  // An IDAT chunk whose head has been read.
  void BeginIdat(uint32_t length, const std::array<uint8_t, 4>& type) {
    unread = length;
    crc = crc32_gzip_refl(0, type.data(), type.size());
    inPixelData = true;
  }

  // The next compressed bytes, across the IDAT chunks; each chunk's CRC is
  // checked as it ends.
  bool Next(const uint8_t*& bytes, uint32_t& size, std::string& complaint) override {
    while (inPixelData && unread == 0) {
      std::array<uint8_t, 4> stored{};
      if (!Take(stored.data(), stored.size())) return EndOfPixelData();
      if (ReadBigEndian32(stored.data()) != crc) {
        complaint = "an IDAT chunk's CRC is wrong";
        return EndOfPixelData();
      }
      uint32_t length = 0;
      std::array<uint8_t, 4> type{};
      if (!TakeChunkHead(length, type) || !IsChunkType(type.data(), "IDAT"))
        return EndOfPixelData();
      BeginIdat(length, type);
    }
    if (!inPixelData) return false;
    if (!Buffered()) return EndOfPixelData();
    const auto part = static_cast<uint32_t>(std::min<std::size_t>(unread, buffered - next));
    crc = crc32_gzip_refl(crc, input.data() + next, part);
    bytes = input.data() + next;
    size = part;
    next += part;
    unread -= part;
    return true;
  }

  bool FinishChunk(std::string& complaint) override {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    while (unread > 0 && Next(bytes, size, complaint)) {
    }
    if (!inPixelData) return complaint.empty();
    std::array<uint8_t, 4> stored{};
    if (Take(stored.data(), stored.size()) && ReadBigEndian32(stored.data()) != crc) {
      complaint = "an IDAT chunk's CRC is wrong";
    }
    inPixelData = false;
    return complaint.empty();
  }
};

std::unique_ptr<PngRowDecoder> PngRowDecoder::Open(const std::string& path,
                                                   const PngLayout& expected) {
  auto state = std::make_unique<State>();
  state->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (state->descriptor < 0) {
    // No descriptor is no verdict on the file: another reader would fail too.
    if (util::IsOutOfDescriptors(errno))
      throw std::system_error(errno, std::generic_category(), path);
    return nullptr;
  }
  std::array<uint8_t, 8> signature{};
  if (!state->Take(signature.data(), signature.size()) || signature != kPngSignature)
    return nullptr;

  uint32_t length = 0;
  std::array<uint8_t, 4> type{};
  std::array<uint8_t, 13> header{};
  if (!state->TakeChunkHead(length, type) || !IsChunkType(type.data(), "IHDR") || length != 13 ||
      !state->Take(header.data(), header.size()) || !state->Take(nullptr, 4)) {
    return nullptr;
  }
  const uint32_t width = ReadBigEndian32(header.data());
  const uint32_t height = ReadBigEndian32(header.data() + 4);
  const uint8_t depth = header[8];
  // Palettes and transparent colours the image library expands, and the bit
  // depths below 8 it unpacks.
  const int channels = PngChannelsOfColourType(header[9]);
  const bool plain = header[10] == 0 && header[11] == 0 && header[12] == 0;
  if (!plain || (depth != 8 && depth != 16) || channels == 0 || channels != expected.channels ||
      static_cast<int64_t>(width) != expected.width ||
      static_cast<int64_t>(height) != expected.height || depth != expected.bitsPerSample) {
    return nullptr;
  }

  // Up to the first IDAT; a transparent colour makes the image library add
  // an alpha channel, which is its to fill.
  while (true) {
    if (!state->TakeChunkHead(length, type)) return nullptr;
    if (IsChunkType(type.data(), "IDAT")) break;
    if (IsChunkType(type.data(), "tRNS")) return nullptr;
    if (!state->Take(nullptr, std::size_t{length} + 4)) return nullptr;
  }
  state->BeginIdat(length, type);

  const int pixelBytes = channels * (depth / 8);
  state->pixels = std::make_unique<PngPixelStream>(
      *state,
      PngRowShape{expected.height, std::size_t{width} * static_cast<std::size_t>(pixelBytes),
                  pixelBytes, depth == 16});
  return std::unique_ptr<PngRowDecoder>(new PngRowDecoder(std::move(state)));
}

PngRowDecoder::PngRowDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

PngRowDecoder::~PngRowDecoder() = default;

const std::string& PngRowDecoder::complaint() const { return state_->pixels->complaint(); }

bool PngRowDecoder::InflateRows(int rows, std::vector<uint8_t>& filtered) {
  return state_->pixels->InflateRows(rows, filtered);
}

bool PngRowDecoder::UnfilterRows(int rows, std::vector<uint8_t>& filtered, std::byte* out) {
  return state_->pixels->UnfilterRows(rows, filtered, out);
}

bool PngRowDecoder::FinishStream() { return state_->pixels->FinishStream(); }

bool PngRowDecoder::ReadRows(int rows, std::byte* out) {
  return state_->pixels->ReadRows(rows, out);
}

}  // namespace facetta::png
