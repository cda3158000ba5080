// Image sequences named by a pattern with one frame-number placeholder:
// "shot.####.png" (one digit per '#') or "shot.%04d.png", which are the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace facetta_tool {

class FramePattern {
 public:
  // nullopt for a plain file name; a usage ToolError for a malformed pattern
  // (two placeholders, a placeholder in a folder name, a stray '%').
  static std::optional<FramePattern> Parse(const std::string& text);

  const std::string& text() const { return text_; }
  std::string FileFor(int frame) const;
  // The frames whose files exist, in increasing order; a frame counts only
  // when its file is named exactly as FileFor names it.
  std::vector<int> FramesOnDisk() const;

 private:
  std::string text_;
  std::string printfPattern_;  // "shot.%04d.png"
  std::string folder_;
  std::string prefix_;  // of the file name, before the number
  std::string suffix_;  // after it
};

// "1-240" (inclusive), "1,5,9", "1-240x2" (every second); a usage ToolError
// naming the text for anything else.
std::vector<int> ParseFrameRange(const std::string& text);

}  // namespace facetta_tool
