// Animated PNG: a PNG whose acTL chunk announces frames, each an fcTL chunk
// (its rectangle on the canvas, its delay, how it is blended and disposed of)
// and its pixel data, in IDAT for the first frame when an fcTL comes before
// the IDAT, else in fdAT chunks. fcTL and fdAT chunks are numbered from 0 in
// one sequence. A reader that knows no animation sees the IDAT image.
//
// The reader takes the layouts PngRowDecoder takes (8 or 16 bits of grey,
// grey and alpha, RGB or RGBA, not interlaced, no tRNS) and gives each frame
// composited onto the whole canvas. The writer writes every frame whole
// (offsets 0, blended as source, not disposed of), the first as IDAT.
// Samples are interleaved, 16-bit ones as uint16_t in the machine's byte
// order, alpha straight (not premultiplied).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/png/png_encoder.h"
#include "imageio/png/png_row_decoder.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::png {

// How long a frame shows: numerator / denominator seconds; a denominator of
// 0 means 100, as in the file.
struct AnimationFrameTiming {
  uint16_t delayNumerator = 0;
  uint16_t delayDenominator = 100;
  bool operator==(const AnimationFrameTiming&) const = default;
};

class AnimatedPngReader {
 public:
  // A reader of the animated PNG at `path`; null when the file is no PNG,
  // has no acTL before its pixels, or its layout is not one taken. Throws
  // std::system_error when no descriptor could be had. The frame chunks are
  // walked once here: when they are damaged (numbered out of order, a
  // rectangle outside the canvas, cut short, fewer frames than announced)
  // complaint() says so and frames() counts those before the damage.
  static std::unique_ptr<AnimatedPngReader> Open(const std::string& path);
  ~AnimatedPngReader();
  AnimatedPngReader(const AnimatedPngReader&) = delete;
  AnimatedPngReader& operator=(const AnimatedPngReader&) = delete;

  const PngLayout& layout() const;  // the canvas
  // The frames of the animation, which an IDAT image without an fcTL before
  // it is not part of.
  int frames() const;
  int plays() const;  // 0: forever
  // Its denominator is never 0: the file's 0 is given as 100.
  AnimationFrameTiming timing(int frame) const;

  // Composites the frames up to `frame` onto the canvas, from the current
  // frame on, or from the first for an earlier one. False, with
  // complaint(), for damaged data or a frame out of range; the canvas is
  // then not that of any frame.
  bool SeekFrame(int frame);
  int frame() const;  // the frame on the canvas; -1 before the first seek
  // layout().width * height * channels samples of the current frame.
  const std::vector<std::byte>& canvas() const;
  const std::string& complaint() const;

 private:
  struct State;
  explicit AnimatedPngReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Writes an animated PNG to `descriptor` from where it stands, one frame at a
// time, so that no more than one frame's pixels need exist at once. Throws
// std::system_error with the errno of a write that failed or fell short,
// std::invalid_argument for a canvas, metadata or call order PNG cannot
// hold, std::bad_alloc.
class AnimatedPngWriter {
 public:
  // Writes the file's head: the header, acTL for `frames` frames played
  // `plays` times (0: forever) and the metadata.
  AnimatedPngWriter(int descriptor, const PngLayout& canvas, int frames, int plays,
                    const PngMetadata& metadata, int compression, util::ThreadPool* pool);
  // The next frame, its rows filled as PngPixels::fillRows fills them (from
  // several threads at once) for the whole canvas.
  void AddFrame(const std::function<void(int firstRow, int endRow, std::byte* rows)>& fillRows,
                AnimationFrameTiming timing);
  // Ends the file once every frame announced is added.
  void Finish();

 private:
  int descriptor_;
  PngLayout canvas_;
  int frames_;
  int compression_;
  util::ThreadPool* pool_;
  int added_ = 0;
  uint32_t sequence_ = 0;
};

}  // namespace facetta::png
