#include "imageio/png/png_row_filters.h"

#include <algorithm>
#include <cstdlib>

namespace facetta::png {

namespace {

// Every filter predicts a byte from the one a pixel to the left (a), the
// one above (b) and the one above that (c); bytes left of the row are zero.
// The loops past the first pixel read plain arrays, so they vectorise.

// In 16-bit lanes, the widest the arithmetic needs, so that a vector holds
// as many bytes as it can.
inline uint8_t PaethPredictor(uint8_t a, uint8_t b, uint8_t c) {
  const int16_t pa = static_cast<int16_t>(std::abs(static_cast<int16_t>(b - c)));
  const int16_t pb = static_cast<int16_t>(std::abs(static_cast<int16_t>(a - c)));
  const int16_t pc = static_cast<int16_t>(std::abs(static_cast<int16_t>(a + b - 2 * c)));
  const uint8_t bOrC = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : bOrC;
}

// The magnitude of a filtered byte read as signed.
inline uint8_t Magnitude(uint8_t value) { return std::min(value, static_cast<uint8_t>(-value)); }

// Hands `take` each byte of the row less its prediction.
template <typename Predict, typename Take>
inline void ForEachResidual(const PngRowPair& rows, Predict predict, Take take) {
  const uint8_t* __restrict row = rows.row;
  const uint8_t* __restrict up = rows.previous;
  const std::size_t head = std::min(static_cast<std::size_t>(rows.pixelBytes), rows.rowBytes);
  for (std::size_t i = 0; i < head; ++i) {
    take(i, static_cast<uint8_t>(row[i] - predict(0, up[i], 0)));
  }
  const uint8_t* __restrict left = row - rows.pixelBytes;
  const uint8_t* __restrict upLeft = up - rows.pixelBytes;
  for (std::size_t i = head; i < rows.rowBytes; ++i) {
    take(i, static_cast<uint8_t>(row[i] - predict(left[i], up[i], upLeft[i])));
  }
}

template <typename Predict>
inline void FilterWith(const PngRowPair& rows, uint8_t* __restrict out, Predict predict) {
  ForEachResidual(rows, predict, [out](std::size_t i, uint8_t residual) { out[i] = residual; });
}

template <typename Predict>
inline uint32_t CostWith(const PngRowPair& rows, Predict predict) {
  uint32_t cost = 0;
  ForEachResidual(rows, predict,
                  [&cost](std::size_t, uint8_t residual) { cost += Magnitude(residual); });
  return cost;
}

constexpr auto kPredictNone = [](uint8_t, uint8_t, uint8_t) -> uint8_t { return 0; };
constexpr auto kPredictSub = [](uint8_t a, uint8_t, uint8_t) { return a; };
constexpr auto kPredictUp = [](uint8_t, uint8_t b, uint8_t) { return b; };
constexpr auto kPredictAverage = [](uint8_t a, uint8_t b, uint8_t) {
  return static_cast<uint8_t>((a + b) >> 1);
};
constexpr auto kPredictPaeth = [](uint8_t a, uint8_t b, uint8_t c) {
  return PaethPredictor(a, b, c);
};

// Each byte depends on the one a pixel to its left, so the loop runs along
// the row with the pixel's size known to the compiler.
template <int kPixelBytes, typename Predict>
inline void UnfilterWith(uint8_t* __restrict row, const uint8_t* __restrict up,
                         std::size_t rowBytes, Predict predict) {
  const std::size_t head = std::min(static_cast<std::size_t>(kPixelBytes), rowBytes);
  for (std::size_t i = 0; i < head; ++i)
    row[i] = static_cast<uint8_t>(row[i] + predict(0, up[i], 0));
  for (std::size_t i = head; i < rowBytes; ++i) {
    row[i] =
        static_cast<uint8_t>(row[i] + predict(row[i - kPixelBytes], up[i], up[i - kPixelBytes]));
  }
}

// Calls `use` with the predictor of `filter`.
template <typename Use>
inline void WithPredictor(PngFilter filter, Use use) {
  switch (filter) {
    case PngFilter::kNone:
      return use(kPredictNone);
    case PngFilter::kSub:
      return use(kPredictSub);
    case PngFilter::kUp:
      return use(kPredictUp);
    case PngFilter::kAverage:
      return use(kPredictAverage);
    case PngFilter::kPaeth:
      return use(kPredictPaeth);
  }
}

template <int kPixelBytes>
inline void UnfilterRowOf(PngFilter filter, uint8_t* row, const uint8_t* previous,
                          std::size_t rowBytes) {
  WithPredictor(filter,
                [&](auto predict) { UnfilterWith<kPixelBytes>(row, previous, rowBytes, predict); });
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) void FilterRow(PngFilter filter,
                                                                 const PngRowPair& rows,
                                                                 uint8_t* out) {
  out[0] = static_cast<uint8_t>(filter);
  WithPredictor(filter, [&](auto predict) { FilterWith(rows, out + 1, predict); });
}

__attribute__((target_clones("avx2", "default"))) PngFilter ChooseFilter(PngFilterChoice choice,
                                                                         const PngRowPair& rows) {
  switch (choice) {
    case PngFilterChoice::kNone:
      return PngFilter::kNone;
    case PngFilterChoice::kUp:
      return PngFilter::kUp;
    case PngFilterChoice::kPaeth:
      return PngFilter::kPaeth;
    case PngFilterChoice::kAdaptive:
      break;
  }
  const uint32_t costs[] = {CostWith(rows, kPredictNone), CostWith(rows, kPredictSub),
                            CostWith(rows, kPredictUp), CostWith(rows, kPredictAverage),
                            CostWith(rows, kPredictPaeth)};
  int best = 0;
  for (int filter = 1; filter < 5; ++filter) {
    if (costs[filter] < costs[best]) best = filter;
  }
  return static_cast<PngFilter>(best);
}

void UnfilterRow(PngFilter filter, uint8_t* row, const uint8_t* previous, std::size_t rowBytes,
                 int pixelBytes) {
  if (filter == PngFilter::kNone) return;
  switch (pixelBytes) {
    case 1:
      return UnfilterRowOf<1>(filter, row, previous, rowBytes);
    case 2:
      return UnfilterRowOf<2>(filter, row, previous, rowBytes);
    case 3:
      return UnfilterRowOf<3>(filter, row, previous, rowBytes);
    case 4:
      return UnfilterRowOf<4>(filter, row, previous, rowBytes);
    case 6:
      return UnfilterRowOf<6>(filter, row, previous, rowBytes);
    default:
      return UnfilterRowOf<8>(filter, row, previous, rowBytes);
  }
}

}  // namespace facetta::png
