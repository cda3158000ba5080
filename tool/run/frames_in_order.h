// The frames of one movie or animation read in their order from one open
// source: a movie's decoder goes forward from frame to frame cheaply, while
// seeking each frame from the start costs a keyframe's run of frames, and
// the image library's movie reader cannot read the last frames of a
// stream at all after a seek. Frames are still rendered and written side by
// side; only their reading takes turns, in the order of the plan.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "imageio/pixel_source.h"

namespace facetta::run {

class FramesInOrder {
 public:
  // A turn for the job at `index` of the run's, once every job before it
  // has had its own; a frame that is skipped or fails gives its turn up as
  // it ends. The source is the one the previous frame left, or none.
  class Turn {
   public:
    Turn(FramesInOrder& order, std::size_t index);
    ~Turn() { Pass(); }
    // Lets the next job read, keeping the source given back; once only.
    void Pass();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // The source left by the frame before, if it can still go forward to
    // `image`; null otherwise.
    std::unique_ptr<imageio::PixelSource> TakeSource(int image);
    void GiveBack(std::unique_ptr<imageio::PixelSource> source, int image);

   private:
    FramesInOrder& order_;
    std::size_t index_;
    bool passed_ = false;
  };

 private:
  std::mutex mutex_;
  std::condition_variable turnPassed_;
  std::size_t turn_ = 0;
  std::unique_ptr<imageio::PixelSource> source_;
  int image_ = -1;  // where source_ stands
};

}  // namespace facetta::run
