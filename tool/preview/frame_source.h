// The only pictures a preview reads: the input named when it started, a
// single file or the frames of a pattern that were on disk then. Requests
// name a frame by its number, never a file. Decoded frames are kept for the
// next request, since a control moving on one frame asks for it again and
// again.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "refhost/image.h"
#include "tool/run/frame_pattern.h"

namespace facetta::preview {

class FrameSource {
 public:
  // Reads the first frame, so that an input that cannot be previewed is
  // refused at start: throws an input ToolError naming the file.
  explicit FrameSource(const std::string& input);

  const std::string& input() const { return input_; }
  bool sequence() const { return pattern_.has_value(); }
  // The frame numbers of a sequence in increasing order; empty for a file.
  const std::vector<int>& frames() const { return frames_; }
  bool HasFrame(int frame) const;

  // The file's image, or the frame's (one of frames()); throws an input
  // ToolError when it can no longer be read.
  std::shared_ptr<const refhost::Image> Frame(std::optional<int> frame);

 private:
  std::string FileFor(std::optional<int> frame) const;
  // Moves the entry to the front; null when not kept. Under cacheMutex_.
  std::shared_ptr<const refhost::Image> Cached(std::optional<int> frame);

  std::string input_;
  std::optional<run::FramePattern> pattern_;
  std::vector<int> frames_;
  std::mutex cacheMutex_;
  // Most recently used first; a frame number, or nullopt for the file.
  std::list<std::pair<std::optional<int>, std::shared_ptr<const refhost::Image>>> cache_;
};

}  // namespace facetta::preview
