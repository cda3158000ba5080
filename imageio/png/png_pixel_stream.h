// One image's pixel data as PNG stores it: a zlib stream of filtered rows,
// split over chunks. The still decoder reads it from a file's IDAT chunks,
// the animation reader from a frame's IDAT or fdAT chunks; both inflate it
// with ISA-L and unfilter it here.
#pragma once

#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace facetta::png {

// The compressed bytes, handed over in pieces by whoever walks the chunks.
class PngDataChunks {
 public:
  virtual ~PngDataChunks() = default;
  // The next piece, valid until the next call; false at the end of the data,
  // with `complaint` set when that end is damage (a wrong CRC).
  virtual bool Next(const uint8_t*& bytes, uint32_t& size, std::string& complaint) = 0;
  // Once the stream has ended: the rest of the chunk it ended in, through its
  // CRC. False, with `complaint`, when that CRC is wrong.
  virtual bool FinishChunk(std::string& complaint) = 0;
};

// The rows of an image `height` rows of `rowBytes` bytes, `pixelBytes` a
// pixel; 16-bit samples come out in the machine's byte order.
struct PngRowShape {
  int height = 0;
  std::size_t rowBytes = 0;
  int pixelBytes = 0;
  bool sixteenBits = false;
};

class PngPixelStream {
 public:
  PngPixelStream(PngDataChunks& chunks, const PngRowShape& shape);
  PngPixelStream(const PngPixelStream&) = delete;
  PngPixelStream& operator=(const PngPixelStream&) = delete;

  // As PngRowDecoder's steps of the same names: inflating may run beside the
  // unfiltering of earlier rows, no two calls of one step at once.
  bool InflateRows(int rows, std::vector<uint8_t>& filtered);
  bool UnfilterRows(int rows, std::vector<uint8_t>& filtered, std::byte* out);
  bool FinishStream();
  // InflateRows then UnfilterRows, and after the last row FinishStream.
  bool ReadRows(int rows, std::byte* out);
  const std::string& complaint() const;

 private:
  bool Refill();
  int InflateStep();
  bool GaveWithoutInput(int& status);
  bool Inflate(uint8_t* out, std::size_t size);
  int RowsInflated(std::size_t asked) const;
  bool Finish();

  PngDataChunks& chunks_;
  PngRowShape shape_;
  inflate_state inflater_{};
  int rowsInflated_ = 0;
  std::string complaint_;
  // Unfiltering, which may run beside the inflating of later rows.
  std::vector<uint8_t> above_;  // the last row unfiltered
  int rowsUnfiltered_ = 0;
  std::string unfilterComplaint_;
  std::vector<uint8_t> filtered_;  // ReadRows' strip
};

}  // namespace facetta::png
