/*
 * Builds the pairs of input and output files for a run and refuses a bad job before rendering.
 * PlanFrames parses both patterns, lets PlanSequence pair up the frames, cuts the list to the
 * chunk and then checks the files. The order matters: the arguments are checked against each other
 * before the disk is looked at, and the first output is noted before the chunk is cut.
 */
#include "tool/frame_plan.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "tool/frame_pattern.h"
#include "tool/image_file.h"
#include "tool/same_file.h"
#include "tool/standard_streams.h"
#include "tool/tool_error.h"

namespace facetta_tool {

namespace {

namespace fs = std::filesystem;

// Found before rendering rather than at the first write.
void CheckOutputPlace(const std::string& output) {
  CheckOutputFormat(output);
  std::error_code error;
  if (fs::is_directory(output, error)) {
    throw ToolError(ExitCode::kOutputFile, output + ": is a folder, not an image file");
  }
  const fs::path folder = fs::path(output).parent_path();
  // An empty parent path means the current folder, which needs no check.
  if (!folder.empty() && !fs::is_directory(folder, error)) {
    throw ToolError(ExitCode::kOutputFile,
                    output + ": the folder " + folder.string() + " does not exist");
  }
}

std::vector<FrameJob> PlanSequence(const FramePattern& input, const FramePattern& output,
                                   const std::optional<std::string>& frameRange) {
  const std::vector<int> frames = frameRange ? ParseFrameRange(*frameRange) : input.FramesOnDisk();
  // ParseFrameRange throws rather than return nothing, so an empty list here means that no file on
  // disk fits the pattern.
  if (frames.empty()) throw ToolError(ExitCode::kInputFile, input.NoFramesMessage());
  std::vector<FrameJob> jobs;
  jobs.reserve(frames.size());
  for (const int frame : frames) {
    jobs.push_back({frame, input.FileFor(frame), output.FileFor(frame)});
  }
  std::error_code error;
  // One existing input is enough to go on, and PlanFrames then checks the inputs one by one. If
  // none exists, the pattern itself is in doubt, so the message describes what the folder holds.
  // This looks at the whole range, before any chunk is cut.
  if (std::none_of(jobs.begin(), jobs.end(),
                   [&](const FrameJob& job) { return fs::exists(job.input, error); })) {
    throw ToolError(ExitCode::kInputFile, input.NoFramesMessage(frameRange));
  }
  return jobs;
}

}  // namespace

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
  // Both numbers must fill their side of the slash, so "/8", "0/8x" and "0/8/2" are all refused.
  if (index.ec != std::errc() || index.ptr != middle || count.ec != std::errc() ||
      count.ptr != end) {
    return refuse("not a part K/N (such as 0/8, the first of 8)");
  }
  if (chunk.count < 1) return refuse("the number of parts must be 1 or more");
  // PartOf relies on this range: it keeps both of its boundaries within the list.
  if (chunk.index < 0 || chunk.index >= chunk.count) {
    return refuse("the part must be 0 to " + std::to_string(chunk.count - 1) +
                  " (parts are counted from 0)");
  }
  return chunk;
}

std::vector<FrameJob> PlanFrames(const std::string& input, const std::string& output,
                                 const std::optional<std::string>& frameRange,
                                 const std::optional<FrameChunk>& chunk) {
  const std::optional<FramePattern> inputPattern = FramePattern::Parse(input);
  const std::optional<FramePattern> outputPattern = FramePattern::Parse(output);
  if (inputPattern.has_value() != outputPattern.has_value()) {
    // The message names whichever of the two is not a pattern.
    throw ToolError(ExitCode::kUsage, (inputPattern ? output : input) +
                                          ": IN and OUT must both be frame patterns or both files");
  }
  if (frameRange && !inputPattern) {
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
  std::vector<FrameJob> jobs = inputPattern
                                   ? PlanSequence(*inputPattern, *outputPattern, frameRange)
                                   : std::vector<FrameJob>{{std::nullopt, input, output}};
  // The place of the whole range's outputs, whatever part this run renders:
  // every task of a job with a bad OUT fails alike, an empty part too.
  const std::string firstOutput = jobs.front().output;
  // The cut can leave no job: part 0 of 8 over 3 frames runs from 0 to floor(3 / 8) = 0. Calling
  // front() is valid only before it, where PlanSequence has ensured at least one job.
  if (chunk) jobs = PartOf(jobs, *chunk);
  // Standard input and output are checked as they are read and written.
  for (const FrameJob& job : jobs) {
    if (!IsStandardStream(job.input)) CheckReadable(job.input);
  }
  // A placeholder is accepted only in the file name, so all outputs of a sequence share this one's
  // folder.
  if (!IsStandardStream(firstOutput)) CheckOutputPlace(firstOutput);
  for (const FrameJob& job : jobs) {
    if (IsStandardStream(job.input) || IsStandardStream(job.output)) continue;
    if (SameFile(job.input, job.output)) {
      throw ToolError(ExitCode::kOutputFile,
                      job.output + ": is the same file as the input " + job.input);
    }
  }
  return jobs;
}

}  // namespace facetta_tool
