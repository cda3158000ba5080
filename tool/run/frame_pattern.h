// Image sequences named by a pattern with one frame-number placeholder:
// "shot.####.png" or "shot.@@@@.png" (one digit per '#' or '@', as
// compositors write them) or "shot.%04d.png", which are the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace facetta::run {

class FramePattern {
 public:
  // nullopt for a plain file name; a usage ToolError for a malformed pattern
  // (two placeholders, a placeholder in a folder name, a stray '%').
  static std::optional<FramePattern> Parse(const std::string& text);

  const std::string& text() const { return text_; }
  // Of the file name, the text before the frame number: "shot." of "shot.####.png".
  const std::string& namePrefix() const { return prefix_; }
  std::string FileFor(int frame) const;
  // The frames whose files exist, in increasing order; a frame counts only
  // when its file is named exactly as FileFor names it.
  std::vector<int> FramesOnDisk() const;
  // Why no frame was found, on disk or of `frameRange`: what was looked for,
  // and the files that another reading of the pattern (oiiotool's '#' as
  // four digits, or another padding) finds, with the pattern that names them.
  std::string NoFramesMessage(const std::optional<std::string>& frameRange = std::nullopt) const;

 private:
  struct NumberedFile {
    int frame;
    std::string name;
  };
  // The regular files of the folder named prefix, a number, suffix, however
  // the number is padded; by frame.
  std::vector<NumberedFile> NumberedFiles() const;

  std::string text_;
  std::string before_;  // the whole text before the number: "renders/shot."
  std::string after_;   // and after it: ".png"
  std::string folder_;
  std::string prefix_;  // of the file name, before the number
  std::string suffix_;  // after it
  int digits_ = 0;      // the padding; 0 for "%d"
  int hashes_ = 0;      // how many of the placeholder's marks are '#'
};

// "1-240" (inclusive), "1,5,9", "1-240x2" (every second), "1-240y2" (the
// frames x2 leaves out); a usage ToolError naming the text for anything else.
std::vector<int> ParseFrameRange(const std::string& text);

// Frames in increasing order as the shortest --frames text of runs
// ("1-30,40,45-50"); past a few runs the rest is summed up ("..., 120 frames
// in all, to 400").
std::string FrameRangeText(const std::vector<int>& frames);

}  // namespace facetta::run
