// What one render run does: the pairs of input and output files, frame by
// frame, checked before anything is read or written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "imageio/several_images.h"

namespace facetta::run {

struct FrameJob {
  std::optional<int> frame;  // none for a single image into a file
  std::string input;
  std::string output;
  // The image of `input` read, for a file that holds several (a movie's
  // frames); none for a file of one.
  std::optional<int> image;
  // Where the input's bytes are when `input` only names them: an image of
  // standard input kept in a temporary file.
  std::string readFrom = {};
  // --subimage: which pages or parts of a file of several are rendered.
  std::optional<imageio::SubimageChoice> subimages{};
  // Every frame of `input` (a movie, an animation) into `output`, one file
  // whose format holds an animation.
  bool animation = false;
};

// The K-th of N contiguous parts of a range, K counted from 0 as a farm's
// array task indices are, so that many tasks can split one range.
struct FrameChunk {
  int index = 0;
  int count = 1;
};

// "K/N" with 0 <= K < N; a usage ToolError naming the text otherwise.
FrameChunk ParseFrameChunk(const std::string& text);

// The items of `chunk`, in their order: the parts differ in size by one at
// most, and together they hold every item exactly once. Part k starts at
// floor(k * size / N), so neighbouring parts share their boundary.
template <typename Item>
std::vector<Item> PartOf(const std::vector<Item>& items, const FrameChunk& chunk) {
  const auto boundary = [&](long long part) {
    return static_cast<std::ptrdiff_t>(part * static_cast<long long>(items.size()) / chunk.count);
  };
  return std::vector<Item>(items.begin() + boundary(chunk.index),
                           items.begin() + boundary(chunk.index + 1LL));
}

// The number the `index`-th frame of a file or a stream (from 0) takes by
// `numbers`, a --frames list in its order: its own of several, counting on
// from a single one, from 1 with none; none past the end of several or past
// the largest frame number.
std::optional<int> NumberedFrame(const std::vector<int>& numbers, std::size_t index);

// IN and OUT are both files or both frame patterns; a pattern takes the
// frames of `frameRange`, or without one the frames found on disk, and of
// those only the part `chunk` (which needs `frameRange`). A file into a
// pattern is one frame, the first of `frameRange` or else 1; a file of
// several frames (a movie, an animation) into a pattern is one frame each,
// numbered by `frameRange` in order (a single number: the first) or else
// from 1, and `chunk` takes part of them; into a file whose format holds
// an animation it is one job of every frame. An IN that
// exists under its name, and both with `noPattern`, are files whatever '#'
// or '%' they hold. Throws a ToolError for a bad pattern or range, an input frame
// that is missing or no regular file (naming it), an output of unknown format
// or in a missing folder, or an output that is the same file as any input of
// the plan (naming both). A chunk with no frames plans no job.
std::vector<FrameJob> PlanFrames(const std::string& input, const std::string& output,
                                 const std::optional<std::string>& frameRange,
                                 const std::optional<FrameChunk>& chunk = std::nullopt,
                                 bool noPattern = false);

}  // namespace facetta::run
