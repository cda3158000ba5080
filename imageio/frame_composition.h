// The pixels an output file gets: every pixel the effect left as it was
// keeps the input's own value at full depth, alpha is always the input's,
// and only the pixels whose colour the effect changed carry its 8-bit
// result, converted to the output's type and alpha convention.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "imageio/alpha_convention.h"
#include "imageio/image_reader.h"
#include "imageio/pixel_channels.h"
#include "refhost/image.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::imageio {

class FrameComposition {
 public:
  // `rendered` is what the effect made of `source.pixels`; both outlive this.
  FrameComposition(const SourceImage& source, const refhost::Image& rendered,
                   const ChannelRoles& output, SampleType type, AlphaConvention convention);

  // Rows [firstRow, endRow) of the output, packed, interleaved, in the
  // output's type. Safe from several threads for rows apart.
  void FillRows(int firstRow, int endRow, std::byte* rows) const;
  // Pixels of the rows filled so far whose colour the effect changed from one
  // above 1, which its 8 bits clip.
  std::size_t clipped() const { return clipped_.load(); }

 private:
  const SourceImage& source_;
  const refhost::Image& rendered_;
  ChannelRoles output_;
  SampleType type_;
  AlphaConvention convention_;
  // 8-bit straight in and out with the same alpha: the rendered frame is
  // the output as it stands.
  bool copiesRendered_;
  mutable std::atomic<std::size_t> clipped_{0};
};

// The rows of `composition`, whose output `description` says, as an
// EncodableFrame's fillRows takes them: split across `pool` when there is one.
std::function<void(int firstRow, int endRow, std::byte* rows)> RowsOnPool(
    const FrameComposition& composition, const ImageDescription& description,
    util::ThreadPool* pool);

}  // namespace facetta::imageio
