#include "imageio/png/png_row_decoder.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "imageio/png/png_chunks.h"
#include "imageio/png/png_row_filters.h"
#include "util/resource_limits.h"

namespace facetta::png {

namespace {

// Compressed bytes read from the file at a time.
constexpr std::size_t kInputBytes = std::size_t{256} << 10;

bool IsType(const uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

}  // namespace

struct PngRowDecoder::State {
  int descriptor = -1;
  int height = 0;
  int pixelBytes = 0;
  bool sixteenBits = false;
  std::size_t rowBytes = 0;

  // The file, read through `input`; `unread` bytes of the IDAT being read
  // are still in the file, its CRC so far in `crc`.
  std::vector<uint8_t> input = std::vector<uint8_t>(kInputBytes);
  std::size_t buffered = 0;  // bytes of `input` from `next` on
  std::size_t next = 0;
  uint32_t unread = 0;
  uint32_t crc = 0;
  bool inPixelData = false;  // between the first IDAT and the chunk after the last

  // Inflating: its state, the rows so far and what stopped it.
  inflate_state inflater{};
  int rowsInflated = 0;
  std::string complaint;
  // Unfiltering, which may run beside the inflating of later rows.
  std::vector<uint8_t> above;  // the last row unfiltered
  int rowsUnfiltered = 0;
  std::string unfilterComplaint;
  // A strip's rows as inflated, each after its filter type, for ReadRows.
  std::vector<uint8_t> filtered;

  ~State() {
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

  // The next compressed bytes into the inflater, across the IDAT chunks;
  // each chunk's CRC is checked as it ends. False at the end of the pixel
  // data (its cause, if damage, in `complaint`).
  bool Refill() {
    while (inPixelData && unread == 0) {
      std::array<uint8_t, 4> stored{};
      if (!Take(stored.data(), stored.size())) return EndOfPixelData();
      if (ReadBigEndian32(stored.data()) != crc) {
        complaint = "an IDAT chunk's CRC is wrong";
        return EndOfPixelData();
      }
      uint32_t length = 0;
      std::array<uint8_t, 4> type{};
      if (!TakeChunkHead(length, type) || !IsType(type.data(), "IDAT")) return EndOfPixelData();
      BeginIdat(length, type);
    }
    if (!inPixelData) return false;
    if (!Buffered()) return EndOfPixelData();
    const auto part = static_cast<uint32_t>(std::min<std::size_t>(unread, buffered - next));
    crc = crc32_gzip_refl(crc, input.data() + next, part);
    inflater.next_in = input.data() + next;
    inflater.avail_in = part;
    next += part;
    unread -= part;
    return true;
  }

  // One call of the inflater. A call that takes no byte and gives none, short
  // of the stream's end, counts as damage, so that no input keeps a loop going.
  int InflateStep() {
    const uint32_t in = inflater.avail_in;
    const uint32_t out = inflater.avail_out;
    const int status = isal_inflate(&inflater);
    const bool stalled = inflater.avail_in == in && inflater.avail_out == out &&
                         inflater.block_state != ISAL_BLOCK_FINISH;
    return status >= 0 && stalled ? ISAL_INVALID_BLOCK : status;
  }

  // The inflater takes in more than it decodes at once, so with its input
  // used up it may still hold the stream's last bytes: a call without input
  // gives them, and only when it gives none is more read.
  bool GaveWithoutInput(int& status) {
    const uint32_t out = inflater.avail_out;
    status = isal_inflate(&inflater);
    return inflater.avail_out != out || inflater.block_state == ISAL_BLOCK_FINISH;
  }

  static bool IsSound(int status) { return status >= 0 && status != ISAL_NEED_DICT; }

  // Inflates until `size` bytes are in `out`.
  bool Inflate(uint8_t* out, std::size_t size) {
    inflater.next_out = out;
    inflater.avail_out = static_cast<uint32_t>(size);
    while (inflater.avail_out > 0) {
      if (inflater.block_state == ISAL_BLOCK_FINISH) {
        complaint = "the compressed pixel data ends at row " + std::to_string(RowsInflated(size));
        return false;
      }
      int status = ISAL_DECOMP_OK;
      if (inflater.avail_in > 0) {
        status = InflateStep();
      } else if (!GaveWithoutInput(status) && IsSound(status) && !Refill()) {
        if (complaint.empty()) complaint = "the pixel data ends early";
        return false;
      }
      if (!IsSound(status)) {
        complaint = status == ISAL_INCORRECT_CHECKSUM ? "the pixel data's checksum is wrong"
                                                      : "the compressed pixel data is damaged";
        return false;
      }
    }
    return true;
  }

  int RowsInflated(std::size_t asked) const {
    return rowsInflated + static_cast<int>((asked - inflater.avail_out) / (rowBytes + 1));
  }

  // After the last row: the stream's end and checksum, and the CRC of the
  // chunk it ends in. A file cut after its last row still has every pixel,
  // so only damage fails it; what follows the rows' data in a stream that
  // goes on is ignored, as libpng does, but not the CRC of its chunk.
  bool Finish() {
    std::array<uint8_t, 64> spare{};
    while (inflater.block_state != ISAL_BLOCK_FINISH) {
      inflater.next_out = spare.data();
      inflater.avail_out = static_cast<uint32_t>(spare.size());
      int status = ISAL_DECOMP_OK;
      if (inflater.avail_in > 0) {
        status = InflateStep();
      } else if (!GaveWithoutInput(status) && IsSound(status) && !Refill()) {
        return complaint.empty();
      }
      if (status == ISAL_INCORRECT_CHECKSUM) {
        complaint = "the pixel data's checksum is wrong";
        return false;
      }
      if (!IsSound(status)) break;
    }
    // Through the rest of that chunk to its CRC, which the next refill checks.
    do {
      inflater.avail_in = 0;
    } while (unread > 0 && Refill());
    Refill();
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
  if (!state->TakeChunkHead(length, type) || !IsType(type.data(), "IHDR") || length != 13 ||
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
    if (IsType(type.data(), "IDAT")) break;
    if (IsType(type.data(), "tRNS")) return nullptr;
    if (!state->Take(nullptr, std::size_t{length} + 4)) return nullptr;
  }
  state->BeginIdat(length, type);

  state->height = expected.height;
  state->sixteenBits = depth == 16;
  state->pixelBytes = channels * (depth / 8);
  state->rowBytes = std::size_t{width} * static_cast<std::size_t>(state->pixelBytes);
  state->above.assign(state->rowBytes, 0);
  isal_inflate_init(&state->inflater);
  state->inflater.crc_flag = ISAL_ZLIB;
  return std::unique_ptr<PngRowDecoder>(new PngRowDecoder(std::move(state)));
}

PngRowDecoder::PngRowDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

PngRowDecoder::~PngRowDecoder() = default;

const std::string& PngRowDecoder::complaint() const {
  // Rows are unfiltered only once inflated, so a failed unfiltering is the
  // earlier rows'.
  return state_->unfilterComplaint.empty() ? state_->complaint : state_->unfilterComplaint;
}

bool PngRowDecoder::InflateRows(int rows, std::vector<uint8_t>& filtered) {
  State& s = *state_;
  if (!s.complaint.empty()) return false;
  if (rows <= 0 || rows > s.height - s.rowsInflated) {
    s.complaint = "rows asked past the image";
    return false;
  }
  filtered.resize((s.rowBytes + 1) * static_cast<std::size_t>(rows));
  if (!s.Inflate(filtered.data(), filtered.size())) return false;
  s.rowsInflated += rows;
  return true;
}

bool PngRowDecoder::UnfilterRows(int rows, std::vector<uint8_t>& filtered, std::byte* out) {
  State& s = *state_;
  if (!s.unfilterComplaint.empty()) return false;
  const std::size_t stride = s.rowBytes + 1;
  // Inflating may be going on: nothing of its state is read here.
  if (rows <= 0 || rows > s.height - s.rowsUnfiltered ||
      filtered.size() < stride * static_cast<std::size_t>(rows)) {
    s.unfilterComplaint = "rows asked that were not inflated";
    return false;
  }
  const uint8_t* above = s.above.data();
  auto* into = reinterpret_cast<uint8_t*>(out);
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = filtered.data() + stride * static_cast<std::size_t>(r);
    if (row[0] > static_cast<uint8_t>(PngFilter::kPaeth)) {
      s.unfilterComplaint = "row " + std::to_string(s.rowsUnfiltered + r) +
                            " has the unknown filter type " + std::to_string(row[0]);
      return false;
    }
    UnfilterRow(static_cast<PngFilter>(row[0]), row + 1, above, s.rowBytes, s.pixelBytes);
    above = row + 1;
    if (s.sixteenBits && std::endian::native == std::endian::little) {
      for (std::size_t i = 0; i < s.rowBytes; i += 2) {
        into[i] = row[1 + i + 1];
        into[i + 1] = row[1 + i];
      }
    } else {
      std::memcpy(into, row + 1, s.rowBytes);
    }
    into += s.rowBytes;
  }
  std::memcpy(s.above.data(), above, s.rowBytes);
  s.rowsUnfiltered += rows;
  return true;
}

bool PngRowDecoder::FinishStream() {
  State& s = *state_;
  if (!s.complaint.empty()) return false;
  if (s.rowsInflated < s.height) {
    s.complaint = "the stream checked before its last row";
    return false;
  }
  return s.Finish();
}

bool PngRowDecoder::ReadRows(int rows, std::byte* out) {
  State& s = *state_;
  if (!InflateRows(rows, s.filtered) || !UnfilterRows(rows, s.filtered, out)) return false;
  return s.rowsUnfiltered < s.height || FinishStream();
}

}  // namespace facetta::png
