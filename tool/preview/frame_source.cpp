#include "tool/preview/frame_source.h"

#include <algorithm>

#include "imageio/image_file.h"
#include "tool/run/tool_error.h"

namespace facetta::preview {

namespace {

// Enough for a few frames to be compared back and forth by several tabs;
// a 4K frame holds 33 MB.
constexpr std::size_t kFramesKept = 4;

}  // namespace

FrameSource::FrameSource(const std::string& input)
    : input_(input), pattern_(run::FramePattern::Parse(input)) {
  if (pattern_) {
    frames_ = pattern_->FramesOnDisk();
    if (frames_.empty()) {
      throw run::ToolError(run::ExitCode::kInputFile, input + ": no frames found");
    }
  }
  Frame(pattern_ ? std::optional<int>(frames_.front()) : std::nullopt);
}

bool FrameSource::HasFrame(int frame) const {
  return std::binary_search(frames_.begin(), frames_.end(), frame);
}

std::string FrameSource::FileFor(std::optional<int> frame) const {
  return frame ? pattern_->FileFor(*frame) : input_;
}

std::shared_ptr<const refhost::Image> FrameSource::Cached(std::optional<int> frame) {
  const auto found = std::find_if(cache_.begin(), cache_.end(),
                                  [&](const auto& entry) { return entry.first == frame; });
  if (found == cache_.end()) return nullptr;
  cache_.splice(cache_.begin(), cache_, found);
  return found->second;
}

std::shared_ptr<const refhost::Image> FrameSource::Frame(std::optional<int> frame) {
  {
    std::lock_guard lock(cacheMutex_);
    if (auto cached = Cached(frame)) return cached;
  }
  // Read outside the lock, so one slow decode does not hold up the others.
  auto image = std::make_shared<const refhost::Image>(imageio::ReadImageFile(FileFor(frame)));
  std::lock_guard lock(cacheMutex_);
  if (auto cached = Cached(frame)) return cached;  // another request read it meanwhile
  cache_.emplace_front(frame, image);
  if (cache_.size() > kFramesKept) cache_.pop_back();
  return image;
}

}  // namespace facetta::preview
