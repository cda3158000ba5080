#include "tool/run/frame_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>
#include <unordered_map>

#include "imageio/animation_file.h"
#include "imageio/image_errors.h"
#include "imageio/image_file.h"
#include "imageio/image_reader.h"
#include "imageio/standard_streams.h"
#include "tool/run/frame_pattern.h"
#include "tool/run/tool_error.h"
#include "util/same_file.h"

namespace facetta::run {

namespace {

namespace fs = std::filesystem;

// Found before rendering rather than at the first write.
void CheckOutputPlace(const std::string& output) {
  imageio::CheckOutputFormat(output);
  std::error_code error;
  if (fs::is_directory(output, error)) {
    throw ToolError(ExitCode::kOutputFile, output + ": is a folder, not an image file");
  }
  const fs::path folder = fs::path(output).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    throw ToolError(ExitCode::kOutputFile,
                    output + ": the folder " + folder.string() + " does not exist");
  }
}

std::vector<FrameJob> PlanSequence(const FramePattern& input, const FramePattern& output,
                                   const std::optional<std::string>& frameRange) {
  const std::vector<int> frames = frameRange ? ParseFrameRange(*frameRange) : input.FramesOnDisk();
  if (frames.empty()) throw ToolError(ExitCode::kInputFile, input.NoFramesMessage());
  std::vector<FrameJob> jobs;
  jobs.reserve(frames.size());
  for (const int frame : frames) {
    jobs.push_back({frame, input.FileFor(frame), output.FileFor(frame), std::nullopt});
  }
  std::error_code error;
  if (std::none_of(jobs.begin(), jobs.end(),
                   [&](const FrameJob& job) { return fs::exists(job.input, error); })) {
    throw ToolError(ExitCode::kInputFile, input.NoFramesMessage(frameRange));
  }
  return jobs;
}

// Frames of --frames whose files are missing, named with the frames that are
// there, so a range typed longer than the sequence says where it ends.
void RefuseMissingFrames(const FramePattern& input, const std::vector<FrameJob>& jobs,
                         const std::string& frameRange) {
  std::vector<int> missing;
  std::error_code error;
  for (const FrameJob& job : jobs) {
    if (!fs::exists(fs::symlink_status(job.input, error))) missing.push_back(*job.frame);
  }
  if (missing.empty()) return;
  const std::string first = input.FileFor(missing.front());
  std::sort(missing.begin(), missing.end());
  throw ToolError(ExitCode::kInputFile,
                  first + ": no such file; of --frames " + frameRange + ", " +
                      (missing.size() == 1 ? "frame " : "frames ") + FrameRangeText(missing) +
                      (missing.size() == 1 ? " is" : " are") + " missing; found " +
                      FrameRangeText(input.FramesOnDisk()));
}

// Every output of `writers` against every input of `readers`, before anything
// is written: frame 1's output may be frame 11's input ("s.%d.png" into
// "s.1%d.png"), and frame 11 may be another task's.
void CheckNoOutputIsAnInput(const std::vector<FrameJob>& writers,
                            const std::vector<FrameJob>& readers) {
  std::unordered_map<util::FileIdentity, const FrameJob*, util::FileIdentityHash> inputs;
  for (const FrameJob& job : readers) {
    if (imageio::IsStandardStream(job.input)) continue;
    if (const std::optional<util::FileIdentity> input = util::IdentityOf(job.input)) {
      inputs.emplace(*input, &job);
    }
  }
  for (const FrameJob& writer : writers) {
    if (imageio::IsStandardStream(writer.output)) continue;
    const std::optional<util::FileIdentity> output = util::IdentityOf(writer.output);
    const auto reader = output ? inputs.find(*output) : inputs.end();
    if (reader == inputs.end()) continue;
    const FrameJob& read = *reader->second;
    if (read.frame == writer.frame) {
      throw ToolError(ExitCode::kOutputFile,
                      writer.output + ": is the same file as the input " + read.input);
    }
    throw ToolError(ExitCode::kOutputFile, writer.output + ": the output of frame " +
                                               std::to_string(*writer.frame) + " would overwrite " +
                                               read.input + ", the input of frame " +
                                               std::to_string(*read.frame));
  }
}

// Beside an IN that is a file, an OUT that is no pattern is refused too
// (a name with '#' or '%' is no frame's), with the way to write it as named.
std::optional<FramePattern> ParseOutputPattern(const std::string& output, bool inputFile) {
  if (!inputFile) return FramePattern::Parse(output);
  try {
    return FramePattern::Parse(output);
  } catch (const ToolError& error) {
    throw ToolError(error.code(),
                    std::string(error.what()) + "; --no-pattern writes it under that name");
  }
}

// The frames of a movie or an animation at `input`, each into `output`'s
// frame: numbered in the order of `frameRange`, from its one number when it
// has one, else from 1.
std::vector<FrameJob> PlanFramesOfFile(const std::string& input, int framesInFile,
                                       const FramePattern& output,
                                       const std::optional<std::string>& frameRange) {
  std::vector<int> numbers;
  if (frameRange) numbers = ParseFrameRange(*frameRange);
  if (numbers.size() == 1) {
    const long long last = static_cast<long long>(numbers.front()) + framesInFile - 1;
    if (last > std::numeric_limits<int>::max()) {
      throw ToolError(ExitCode::kUsage, "--frames " + *frameRange + ": the " +
                                            std::to_string(framesInFile) + " frames of " + input +
                                            " would be numbered past the largest frame number");
    }
  } else if (numbers.size() > static_cast<std::size_t>(framesInFile)) {
    throw ToolError(ExitCode::kUsage, "--frames " + *frameRange + ": " +
                                          std::to_string(numbers.size()) + " frame numbers, but " +
                                          input + " holds " + std::to_string(framesInFile) +
                                          " frames");
  }
  const std::size_t count =
      numbers.size() > 1 ? numbers.size() : static_cast<std::size_t>(framesInFile);
  std::vector<FrameJob> jobs;
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const int frame = *NumberedFrame(numbers, i);
    jobs.push_back({frame, input, output.FileFor(frame), static_cast<int>(i)});
  }
  return jobs;
}

// An OUT of no known format is refused where outputs are checked.
bool HoldsAnimation(const std::string& output) {
  try {
    return imageio::RenderedAnimationFile::HoldsAnimation(output, {}, "");
  } catch (const imageio::ImageError&) {
    return false;
  }
}

bool NameExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::optional<int> NumberedFrame(const std::vector<int>& numbers, std::size_t index) {
  if (numbers.size() > 1) {
    return index < numbers.size() ? std::optional<int>(numbers[index]) : std::nullopt;
  }
  constexpr long long kLargest = std::numeric_limits<int>::max();
  const long long first = numbers.empty() ? 1 : numbers.front();
  if (index > static_cast<std::size_t>(kLargest - first)) return std::nullopt;
  return static_cast<int>(first + static_cast<long long>(index));
}

FrameChunk ParseFrameChunk(const std::string& text) {
  const auto refuse = [&](const std::string& why) -> FrameChunk {
    throw ToolError(ExitCode::kUsage, "--chunk " + text + ": " + why);
  };
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return refuse("not a part K/N (such as 0/8, the first of 8)");
  FrameChunk chunk;
  const char* const middle = text.data() + slash;
  const char* const end = text.data() + text.size();
  const auto index = std::from_chars(text.data(), middle, chunk.index);
  const auto count = std::from_chars(middle + 1, end, chunk.count);
  if (index.ec != std::errc() || index.ptr != middle || count.ec != std::errc() ||
      count.ptr != end) {
    return refuse("not a part K/N (such as 0/8, the first of 8)");
  }
  if (chunk.count < 1) return refuse("the number of parts must be 1 or more");
  if (chunk.index < 0 || chunk.index >= chunk.count) {
    return refuse("the part must be 0 to " + std::to_string(chunk.count - 1) +
                  " (parts are counted from 0)");
  }
  return chunk;
}

std::vector<FrameJob> PlanFrames(const std::string& input, const std::string& output,
                                 const std::optional<std::string>& frameRange,
                                 const std::optional<FrameChunk>& chunk, bool noPattern) {
  // A name that exists is a file, whatever '#' or '%' it holds.
  const bool inputFile = noPattern || NameExists(input);
  const std::optional<FramePattern> inputPattern =
      inputFile ? std::nullopt : FramePattern::Parse(input);
  const std::optional<FramePattern> outputPattern =
      noPattern ? std::nullopt : ParseOutputPattern(output, inputFile);
  // One image into a pattern is the pattern's one frame: the first of the
  // range, else 1.
  std::optional<int> singleFrame;
  std::string singleOutput = output;
  // A movie's or an animation's frames into a pattern, one output each, or
  // into an animation, one output of them all.
  int framesInFile = 1;
  const bool animationOutput =
      !outputPattern && !imageio::IsStandardStream(output) && HoldsAnimation(output);
  if (!inputPattern && (outputPattern || animationOutput) && !imageio::IsStandardStream(input)) {
    imageio::CheckReadable(input);
    if (const imageio::HeldImages held = imageio::HeldImagesOf(input, input); held.frames) {
      framesInFile = held.count;
    }
  }
  if (framesInFile > 1 && animationOutput) {
    if (frameRange || chunk) {
      throw ToolError(ExitCode::kUsage, std::string(frameRange ? "--frames" : "--chunk") + ": " +
                                            output + " is one animation of every frame of " +
                                            input + "; a frame pattern as OUT takes frames apart");
    }
  } else if (framesInFile > 1) {
    // Planned below.
  } else if (!inputPattern && outputPattern) {
    if (chunk) {
      throw ToolError(ExitCode::kUsage, "--chunk " + std::to_string(chunk->index) + "/" +
                                            std::to_string(chunk->count) + ": " + input +
                                            " is one image, not a frame pattern to split");
    }
    singleFrame = frameRange ? ParseFrameRange(*frameRange).front() : 1;
    singleOutput = outputPattern->FileFor(*singleFrame);
  } else if (inputPattern && !outputPattern) {
    throw ToolError(ExitCode::kUsage,
                    output + ": IN and OUT must both be frame patterns or both files");
  } else if (frameRange && !inputPattern) {
    throw ToolError(ExitCode::kUsage,
                    "--frames " + *frameRange + ": IN and OUT are files, not frame patterns");
  }
  if (chunk && !frameRange) {
    // Frames found on disk can differ from one task to the next (a sequence
    // still arriving, one node's view of a shared folder), and so would the parts.
    throw ToolError(ExitCode::kUsage, "--chunk " + std::to_string(chunk->index) + "/" +
                                          std::to_string(chunk->count) +
                                          ": needs --frames, so that every task splits one range");
  }
  std::vector<FrameJob> range;
  if (inputPattern) {
    range = PlanSequence(*inputPattern, *outputPattern, frameRange);
  } else if (framesInFile > 1 && animationOutput) {
    range = {{std::nullopt, input, output, std::nullopt}};
    range.front().animation = true;
  } else if (framesInFile > 1) {
    range = PlanFramesOfFile(input, framesInFile, *outputPattern, frameRange);
  } else {
    range = {{singleFrame, input, singleOutput, std::nullopt}};
  }
  // The place of the whole range's outputs, whatever part this run renders:
  // every task of a job with a bad OUT fails alike, an empty part too.
  const std::string firstOutput = range.front().output;
  const std::vector<FrameJob> jobs = chunk ? PartOf(range, *chunk) : range;
  if (inputPattern && frameRange) RefuseMissingFrames(*inputPattern, jobs, *frameRange);
  // Standard input and output are checked as they are read and written.
  for (const FrameJob& job : jobs) {
    if (!imageio::IsStandardStream(job.input) && !job.image) imageio::CheckReadable(job.input);
  }
  if (!imageio::IsStandardStream(firstOutput)) CheckOutputPlace(firstOutput);
  // A part's outputs must not be the inputs of any part.
  CheckNoOutputIsAnInput(jobs, range);
  return jobs;
}

}  // namespace facetta::run
