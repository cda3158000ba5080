#include "imageio/png/png_pixel_stream.h"

#include <array>
#include <bit>
#include <cstring>

#include "imageio/png/png_row_filters.h"

namespace facetta::png {

namespace {

bool IsSound(int status) { return status >= 0 && status != ISAL_NEED_DICT; }

}  // namespace

PngPixelStream::PngPixelStream(PngDataChunks& chunks, const PngRowShape& shape)
    : chunks_(chunks), shape_(shape), above_(shape.rowBytes, 0) {
  isal_inflate_init(&inflater_);
  inflater_.crc_flag = ISAL_ZLIB;
}

const std::string& PngPixelStream::complaint() const {
  // Rows are unfiltered only once inflated, so a failed unfiltering is the
  // earlier rows'.
  return unfilterComplaint_.empty() ? complaint_ : unfilterComplaint_;
}

bool PngPixelStream::Refill() {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (!chunks_.Next(bytes, size, complaint_)) return false;
  inflater_.next_in = const_cast<uint8_t*>(bytes);
  inflater_.avail_in = size;
  return true;
}

// One call of the inflater. A call that takes no byte and gives none, short
// of the stream's end, counts as damage, so that no input keeps a loop going.
int PngPixelStream::InflateStep() {
  const uint32_t in = inflater_.avail_in;
  const uint32_t out = inflater_.avail_out;
  const int status = isal_inflate(&inflater_);
  const bool stalled = inflater_.avail_in == in && inflater_.avail_out == out &&
                       inflater_.block_state != ISAL_BLOCK_FINISH;
  return status >= 0 && stalled ? ISAL_INVALID_BLOCK : status;
}

// The inflater takes in more than it decodes at once, so with its input used
// up it may still hold the stream's last bytes: a call without input gives
// them, and only when it gives none is more read.
bool PngPixelStream::GaveWithoutInput(int& status) {
  const uint32_t out = inflater_.avail_out;
  status = isal_inflate(&inflater_);
  return inflater_.avail_out != out || inflater_.block_state == ISAL_BLOCK_FINISH;
}

bool PngPixelStream::Inflate(uint8_t* out, std::size_t size) {
  inflater_.next_out = out;
  inflater_.avail_out = static_cast<uint32_t>(size);
  while (inflater_.avail_out > 0) {
    if (inflater_.block_state == ISAL_BLOCK_FINISH) {
      complaint_ = "the compressed pixel data ends at row " + std::to_string(RowsInflated(size));
      return false;
    }
    int status = ISAL_DECOMP_OK;
    if (inflater_.avail_in > 0) {
      status = InflateStep();
    } else if (!GaveWithoutInput(status) && IsSound(status) && !Refill()) {
      if (complaint_.empty()) complaint_ = "the pixel data ends early";
      return false;
    }
    if (!IsSound(status)) {
      complaint_ = status == ISAL_INCORRECT_CHECKSUM ? "the pixel data's checksum is wrong"
                                                     : "the compressed pixel data is damaged";
      return false;
    }
  }
  return true;
}

int PngPixelStream::RowsInflated(std::size_t asked) const {
  return rowsInflated_ + static_cast<int>((asked - inflater_.avail_out) / (shape_.rowBytes + 1));
}

// After the last row: the stream's end and checksum, and the CRC of the chunk
// it ends in. Data cut after the last row still has every pixel, so only
// damage fails it; what follows the rows' data in a stream that goes on is
// ignored, as libpng does, but not the CRC of its chunk.
bool PngPixelStream::Finish() {
  std::array<uint8_t, 64> spare{};
  while (inflater_.block_state != ISAL_BLOCK_FINISH) {
    inflater_.next_out = spare.data();
    inflater_.avail_out = static_cast<uint32_t>(spare.size());
    int status = ISAL_DECOMP_OK;
    if (inflater_.avail_in > 0) {
      status = InflateStep();
    } else if (!GaveWithoutInput(status) && IsSound(status) && !Refill()) {
      return complaint_.empty();
    }
    if (status == ISAL_INCORRECT_CHECKSUM) {
      complaint_ = "the pixel data's checksum is wrong";
      return false;
    }
    if (!IsSound(status)) break;
  }
  inflater_.avail_in = 0;
  return chunks_.FinishChunk(complaint_);
}

bool PngPixelStream::InflateRows(int rows, std::vector<uint8_t>& filtered) {
  if (!complaint_.empty()) return false;
  if (rows <= 0 || rows > shape_.height - rowsInflated_) {
    complaint_ = "rows asked past the image";
    return false;
  }
  filtered.resize((shape_.rowBytes + 1) * static_cast<std::size_t>(rows));
  if (!Inflate(filtered.data(), filtered.size())) return false;
  rowsInflated_ += rows;
  return true;
}

bool PngPixelStream::UnfilterRows(int rows, std::vector<uint8_t>& filtered, std::byte* out) {
  if (!unfilterComplaint_.empty()) return false;
  const std::size_t rowBytes = shape_.rowBytes;
  const std::size_t stride = rowBytes + 1;
  // Inflating may be going on: nothing of its state is read here.
  if (rows <= 0 || rows > shape_.height - rowsUnfiltered_ ||
      filtered.size() < stride * static_cast<std::size_t>(rows)) {
    unfilterComplaint_ = "rows asked that were not inflated";
    return false;
  }
  const uint8_t* above = above_.data();
  auto* into = reinterpret_cast<uint8_t*>(out);
  for (int r = 0; r < rows; ++r) {
    uint8_t* row = filtered.data() + stride * static_cast<std::size_t>(r);
    if (row[0] > static_cast<uint8_t>(PngFilter::kPaeth)) {
      unfilterComplaint_ = "row " + std::to_string(rowsUnfiltered_ + r) +
                           " has the unknown filter type " + std::to_string(row[0]);
      return false;
    }
    UnfilterRow(static_cast<PngFilter>(row[0]), row + 1, above, rowBytes, shape_.pixelBytes);
    above = row + 1;
    if (shape_.sixteenBits && std::endian::native == std::endian::little) {
      for (std::size_t i = 0; i < rowBytes; i += 2) {
        into[i] = row[1 + i + 1];
        into[i + 1] = row[1 + i];
      }
    } else {
      std::memcpy(into, row + 1, rowBytes);
    }
    into += rowBytes;
  }
  std::memcpy(above_.data(), above, rowBytes);
  rowsUnfiltered_ += rows;
  return true;
}

bool PngPixelStream::FinishStream() {
  if (!complaint_.empty()) return false;
  if (rowsInflated_ < shape_.height) {
    complaint_ = "the stream checked before its last row";
    return false;
  }
  return Finish();
}

bool PngPixelStream::ReadRows(int rows, std::byte* out) {
  if (!InflateRows(rows, filtered_) || !UnfilterRows(rows, filtered_, out)) return false;
  return rowsUnfiltered_ < shape_.height || FinishStream();
}

}  // namespace facetta::png
