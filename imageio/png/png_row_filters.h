// PNG's row filters (none, sub, up, average, Paeth) on rows of bytes as the
// file stores them, the choice of filter per row, and their undoing. Each
// filtered row is its filter's type byte followed by as many bytes as the row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facetta::png {

enum class PngFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// What a band of rows is filtered with: one filter for every row, or per row
// the filter whose output looks cheapest to deflate.
enum class PngFilterChoice { kNone, kUp, kPaeth, kAdaptive };

// Rows of `rowBytes` bytes with `pixelBytes` (1 to 8) bytes a pixel;
// `previous` is the row above, all zeros for the first row of the image.
struct PngRowPair {
  const uint8_t* row;
  const uint8_t* previous;
  std::size_t rowBytes;
  int pixelBytes;
};

// Writes rowBytes + 1 bytes to `out`.
void FilterRow(PngFilter filter, const PngRowPair& rows, uint8_t* out);

// The filter a choice gives for these rows. Adaptive takes the one whose
// output bytes, read as signed, have the smallest sum of magnitudes: rows
// near zero give deflate the most repeats.
PngFilter ChooseFilter(PngFilterChoice choice, const PngRowPair& rows);

// Undoes `filter` on `row` in place (its bytes after the type byte), with
// `previous` the row above as it was before filtering, all zeros for the
// first row of the image. `pixelBytes` is 1, 2, 3, 4, 6 or 8.
void UnfilterRow(PngFilter filter, uint8_t* row, const uint8_t* previous, std::size_t rowBytes,
                 int pixelBytes);

}  // namespace facetta::png
