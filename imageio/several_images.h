// Files of several pages or parts (a multi-page TIFF, a multi-part EXR): which
// of their images the effect renders, and an output that keeps them all, in
// the input's order and with their names, the chosen ones rendered and the
// others copied as they are: every channel in its own type, metadata, pixels
// byte for byte. Frames in time (a movie, an animation) go by frame
// patterns instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imageio/image_file.h"
#include "imageio/image_reader.h"
#include "imageio/pixel_source.h"
#include "refhost/image.h"

namespace facetta::imageio {

// An image by its index from 0, or by its name, or every image, as oiiotool
// names subimages.
struct SubimageChoice {
  bool all = false;
  std::optional<int> index;
  std::string name;  // when neither of the others
};

// "all", a whole number, or else a name; none for an empty text.
std::optional<SubimageChoice> ParseSubimageChoice(const std::string& text);

// The images of a file holding `held` that `choice` picks, in the file's
// order; an input ImageError naming `shownName` and listing what it holds
// when it holds no such image.
std::vector<int> ChosenImages(const SubimageChoice& choice, const HeldImages& held,
                              const std::string& shownName);

// The writer `output` is written with, images read from `input` (which for
// standard output without --format names the format).
WriterTraits OutputWriterFor(const std::string& output, const OutputSettings& settings,
                             const std::string& input);

// What the effect makes of one image read from the file; `shownName` names
// it in messages.
using RenderImage =
    std::function<refhost::Image(const SourceImage& source, const std::string& shownName)>;

// Writes every image of the file at `input` (which messages call
// `inputName`, and which holds `held`) into `output`, whose format holds
// several, as WriteRenderedImage writes one: the images of `rendered` read
// and given to `render` when their turn comes, the others copied; one image
// at a time is held. Returns how many pixels the effect clipped to 1.
std::size_t WriteSeveralImages(const std::string& input, const std::string& inputName,
                               const HeldImages& held, const std::vector<int>& rendered,
                               const RenderImage& render, const std::string& output,
                               const OutputSettings& settings);

// Whether every image of the file at `path` decodes whole.
bool EveryImageDecodes(const std::string& path);

}  // namespace facetta::imageio
