// An animation rendered into one file whose format holds one (an animated
// PNG, a GIF), written frame by frame as each is rendered, so that one
// frame at a time is held; as WriteRenderedImage writes one image, through
// a temporary file renamed into place once every frame is in and the file
// reads back whole.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "imageio/image_file.h"
#include "imageio/image_library.h"
#include "imageio/output_file.h"
#include "refhost/image.h"

namespace facetta::imageio {

class RenderedAnimationFile {
 public:
  // An output ImageError when the format of `path` holds no animation, a
  // write one when its temporary file cannot be made. `frames` frames are
  // to come; `inputFormat` names the format of "-" without --format.
  RenderedAnimationFile(const std::string& path, const OutputSettings& settings,
                        const std::string& inputFormat, int frames);
  ~RenderedAnimationFile();
  RenderedAnimationFile(const RenderedAnimationFile&) = delete;
  RenderedAnimationFile& operator=(const RenderedAnimationFile&) = delete;

  // Writes the next frame, what the effect made of `source` (`rendered`),
  // with the source's delay. Returns how many pixels the effect changed
  // from a colour above 1, which it clipped to 1.
  std::size_t Add(const SourceImage& source, const refhost::Image& rendered);
  // Ends the file and puts it in place, once every frame is added.
  void Finish();

  // Whether the format of `path` (or, for "-", of --format or `inputFormat`)
  // holds an animation.
  static bool HoldsAnimation(const std::string& path, const OutputSettings& settings,
                             const std::string& inputFormat);

 private:
  OutputSettings settings_;
  OutputFile file_;
  bool native_ = false;
  std::unique_ptr<AnimationWriter> writer_;
  int frames_ = 0;  // added so far
  std::optional<std::pair<int, int>> firstRate_;
};

}  // namespace facetta::imageio
