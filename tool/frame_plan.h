// What one render run does: the pairs of input and output files, frame by
// frame, checked before anything is read or written.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace facetta_tool {

struct FrameJob {
  std::optional<int> frame;  // none for a single image
  std::string input;
  std::string output;
};

// IN and OUT are both files or both frame patterns; a pattern takes the
// frames of `frameRange`, or without one the frames found on disk. An IN
// that exists under its name, and both with `noPattern`, are files whatever
// '#' or '%' they hold. Throws a ToolError for a bad pattern or range, an
// input frame that is missing or no regular file (naming it), an output of
// unknown format or in a missing folder, or an output that is the same file
// as any input of the plan (naming both).
std::vector<FrameJob> PlanFrames(const std::string& input, const std::string& output,
                                 const std::optional<std::string>& frameRange,
                                 bool noPattern = false);

}  // namespace facetta_tool
