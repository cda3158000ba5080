/*
 * Produces output rows in one of two ways. Where the rendered 8-bit frame already has the output's
 * form, its pixels are copied out; otherwise each original row is widened to doubles, merged with
 * the rendered row by ComposeValues and converted to the output type. Everything but the atomic
 * clip count is fixed at construction, which lets RowsOnPool fill separate rows from several
 * threads.
 */
#include "imageio/frame_composition.h"

#include <vector>

#include "imageio/image_strips.h"
#include "imageio/sample_conversion.h"

namespace facetta::imageio {

// The plain copy needs 8-bit output and no full-depth original to preserve. Associated output with
// alpha is kept off it because its colour has to be multiplied first; without an alpha channel the
// convention does not matter.
FrameComposition::FrameComposition(const SourceImage& source, const refhost::Image& rendered,
                                   const ChannelRoles& output, SampleType type,
                                   AlphaConvention convention)
    : source_(source),
      rendered_(rendered),
      output_(output),
      type_(type),
      convention_(convention),
      copiesRendered_(source.fullDepth.empty() && type == SampleType::kUInt8 &&
                      (convention == AlphaConvention::kStraight || !output.hasAlpha())) {}

void FrameComposition::FillRows(int firstRow, int endRow, std::byte* rows) const {
  const int width = rendered_.width();
  const std::size_t outputValues =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(output_.count);
  const std::size_t rowBytes = outputValues * SampleBytes(type_);
  // Nothing is counted as clipped on this path: an 8-bit original holds no colour above 1. The
  // buffer starts at firstRow, so for rows [10, 20) row 12 lands two rows in.
  if (copiesRendered_) {
    for (int y = firstRow; y < endRow; ++y) {
      refhost::BytesFromPixels(
          rendered_.row(y), width,
          reinterpret_cast<uint8_t*>(rows + static_cast<std::size_t>(y - firstRow) * rowBytes),
          output_);
    }
    return;
  }
  // Without full-depth values kept, the 8-bit frame the effect read is the
  // file's own, straight.
  const bool kept = !source_.fullDepth.empty();
  // The 8-bit original is always unpacked as four values a pixel, so the count stays 4 even
  // without alpha; only the alpha role is then withdrawn.
  const ChannelRoles originalRoles =
      kept ? source_.roles
           : ChannelRoles{4, 0, 1, 2, source_.roles.hasAlpha() ? 3 : refhost::kNoAlpha};
  const AlphaConvention originalConvention = kept ? source_.convention : AlphaConvention::kStraight;
  // One row of scratch for each call, reused from row to row and shared with no other thread.
  std::vector<double> original(static_cast<std::size_t>(width) *
                               static_cast<std::size_t>(originalRoles.count));
  std::vector<double> values(outputValues);
  // Counted here and added once: the count is shared by every thread.
  std::size_t clipped = 0;
  for (int y = firstRow; y < endRow; ++y) {
    if (kept) {
      SamplesToDoubles(source_.fullDepth.type(), source_.fullDepth.row(y), original.data(),
                       original.size());
    } else {
      const Pixel8* pixels = source_.pixels.row(y);
      for (int x = 0; x < width; ++x) {
        double* value = original.data() + static_cast<std::size_t>(x) * 4;
        value[0] = pixels[x].red / 255.0;
        value[1] = pixels[x].green / 255.0;
        value[2] = pixels[x].blue / 255.0;
        value[3] = pixels[x].alpha / 255.0;
      }
    }
    clipped += static_cast<std::size_t>(
        ComposeValues(original.data(), originalRoles, originalConvention, source_.pixels.row(y),
                      rendered_.row(y), width, output_.count, convention_, values.data(),
                      kept && source_.workingSpace == WorkingSpace::kSrgb));
    DoublesToSamples(values.data(), type_, rows + static_cast<std::size_t>(y - firstRow) * rowBytes,
                     outputValues);
  }
  // Relaxed order is enough for a bare sum, read once the filling is over. Filling the same row
  // twice would count its pixels twice.
  clipped_.fetch_add(clipped, std::memory_order_relaxed);
}

std::function<void(int, int, std::byte*)> RowsOnPool(const FrameComposition& composition,
                                                     const ImageDescription& description,
                                                     util::ThreadPool* pool) {
  // Copied out so that the returned function does not need the description later; the composition
  // is still held by reference and must outlive it.
  const std::size_t rowBytes = description.rowBytes();
  return [&composition, pool, rowBytes, width = description.width](int firstRow, int endRow,
                                                                   std::byte* rows) {
    ConvertRows(pool, firstRow, endRow, width, [&](int begin, int end) {
      // Each part writes at its distance from the batch's first row: a part starting at row 16 of
      // a batch from row 8 begins 8 rows in.
      composition.FillRows(begin, end,
                           rows + static_cast<std::size_t>(begin - firstRow) * rowBytes);
    });
  };
}

}  // namespace facetta::imageio
