// Which images of a frame's input it reads, as --subimage chose them among
// the pages or parts of a file of several, and whether its output keeps
// them all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imageio/image_file.h"
#include "imageio/pixel_source.h"
#include "tool/run/frame_plan.h"

namespace facetta::run {

struct ImageChoice {
  // The image read and rendered alone; none for a file of one image.
  std::optional<int> image;
  imageio::HeldImages held;
  // Not empty when every image of the file goes into the one output, these
  // rendered and the others copied.
  std::vector<int> rendered;
};

// The choice for `job`, whose input is read from `path` and called
// `shownName`. An input ImageError listing what the file holds when it
// holds no image chosen; a usage ToolError when several are chosen for an
// `output` whose format holds one image (none: not asked, as when sizing
// the run by its first frame).
ImageChoice ChooseImages(const FrameJob& job, const imageio::HeldImages& held,
                         const std::string& path, const std::string& shownName,
                         const imageio::OutputSettings* output);

}  // namespace facetta::run
