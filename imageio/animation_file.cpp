/*
 * Renders an animation through one of two encoders, chosen once at construction: the format's
 * native one where it exists, otherwise the image library's. Each Add works out the frame's
 * layout, wraps source and result in a FrameComposition and hands the writer a callback that
 * produces rows when asked. The order is constructor, one Add per frame, then Finish, which gives
 * up the writer, so no Add may follow it.
 */
#include "imageio/animation_file.h"

#include "imageio/frame_composition.h"
#include "imageio/frame_timing.h"
#include "imageio/image_errors.h"
#include "imageio/native_formats.h"
#include "imageio/several_images.h"

namespace facetta::imageio {

bool RenderedAnimationFile::HoldsAnimation(const std::string& path, const OutputSettings& settings,
                                           const std::string& inputFormat) {
  std::string shownName;
  return OutputWriterOf(path, settings, inputFormat, shownName).animation;
}

RenderedAnimationFile::RenderedAnimationFile(const std::string& path,
                                             const OutputSettings& settings,
                                             const std::string& inputFormat, int frames)
    : settings_(settings), file_(path, settings, inputFormat) {
  if (!file_.writer().animation) {
    RefuseOutput(file_.shownName(), "a " + file_.formatName() + " file holds no animation");
  }
  const NativeFormat* native = NativeFormatNamed(file_.formatName());
  // Settles three later differences: whether differing delays are refused, who splits rows across
  // the pool, and whether the finished file is decoded again.
  native_ = native && native->writeAnimation;
  if (native_) {
    const int compression = CompressionOf(*native, settings.formatSettings);
    writer_ = native->writeAnimation(file_.temporaryPath(), file_.shownName(), frames, compression,
                                     settings.pool);
  } else {
    writer_ = TheImageLibrary().WriteAnimation(file_.formatName(), file_.temporaryPath(),
                                               file_.shownName(), frames);
  }
}

RenderedAnimationFile::~RenderedAnimationFile() = default;

std::size_t RenderedAnimationFile::Add(const SourceImage& source, const refhost::Image& rendered) {
  const RenderedLayout layout = RenderedLayoutOf(source, file_, settings_);
  // The library's writers take the first frame's delay for every frame.
  const std::optional<std::pair<int, int>> rate = FramesPerSecondOf(layout.description.metadata);
  // Rates are compared as fractions by cross-multiplying, so 10/1 and 100/10 count as equal (10 *
  // 10 == 100 * 1); long long keeps the products from overflowing. A frame without a rate, or a
  // first frame without one, passes unchecked.
  if (frames_ == 0) {
    firstRate_ = rate;
  } else if (!native_ && rate && firstRate_ &&
             static_cast<long long>(rate->first) * firstRate_->second !=
                 static_cast<long long>(firstRate_->first) * rate->second) {
    // A delay is the rate turned over: 25/2 frames a second gives 2 / 25, printed "0.080000" and
    // cut to "0.080 s".
    const auto seconds = [](const std::pair<int, int>& r) {
      return std::to_string(static_cast<double>(r.second) / r.first).substr(0, 5) + " s";
    };
    RefuseOutput(file_.shownName(),
                 "frame " + std::to_string(frames_ + 1) + " shows for " + seconds(*rate) +
                     " and the first for " + seconds(*firstRate_) + ", and the image library's " +
                     file_.formatName() +
                     " writer gives every frame the first's delay; write an animated PNG (.png) "
                     "to keep each frame's, or a frame pattern");
  }
  ++frames_;
  EncodableFrame frame;
  frame.description = layout.description;
  // The callbacks below hold this local by reference, so the writer must be done with them before
  // Add returns.
  const FrameComposition composition(source, rendered, layout.roles, layout.description.type,
                                     layout.convention);
  if (native_) {
    // The native encoders split the frame across the pool themselves.
    frame.fillRows = [&composition](int firstRow, int endRow, std::byte* rows) {
      composition.FillRows(firstRow, endRow, rows);
    };
  } else {
    frame.fillRows = [&, filled = RowsOnPool(composition, frame.description, settings_.pool)](
                         int firstRow, int endRow, std::byte* rows) {
      StopIfInterrupted(file_.shownName());
      filled(firstRow, endRow, rows);
    };
  }
  writer_->Add(frame);
  // Read only after the writer has asked for its rows, since the count grows as they are filled.
  return composition.clipped();
}

void RenderedAnimationFile::Finish() {
  writer_->Finish();
  // The writer is destroyed before the temporary file is read back and put in place, so that it no
  // longer holds the file.
  writer_.reset();
  // The library's writers may not learn of a disk that took only part.
  if (!native_) file_.CheckWhole(EveryImageDecodes(file_.temporaryPath()));
  file_.Finish({});
}

}  // namespace facetta::imageio
