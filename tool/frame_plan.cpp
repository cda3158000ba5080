#include "tool/frame_plan.h"

#include <algorithm>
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
    jobs.push_back({frame, input.FileFor(frame), output.FileFor(frame)});
  }
  std::error_code error;
  if (std::none_of(jobs.begin(), jobs.end(),
                   [&](const FrameJob& job) { return fs::exists(job.input, error); })) {
    throw ToolError(ExitCode::kInputFile, input.NoFramesMessage(frameRange));
  }
  return jobs;
}

}  // namespace

std::vector<FrameJob> PlanFrames(const std::string& input, const std::string& output,
                                 const std::optional<std::string>& frameRange) {
  const std::optional<FramePattern> inputPattern = FramePattern::Parse(input);
  const std::optional<FramePattern> outputPattern = FramePattern::Parse(output);
  if (inputPattern.has_value() != outputPattern.has_value()) {
    throw ToolError(ExitCode::kUsage, (inputPattern ? output : input) +
                                          ": IN and OUT must both be frame patterns or both files");
  }
  if (frameRange && !inputPattern) {
    throw ToolError(ExitCode::kUsage,
                    "--frames " + *frameRange + ": IN and OUT are files, not frame patterns");
  }
  const std::vector<FrameJob> jobs = inputPattern
                                         ? PlanSequence(*inputPattern, *outputPattern, frameRange)
                                         : std::vector<FrameJob>{{std::nullopt, input, output}};
  // Standard input and output are checked as they are read and written.
  for (const FrameJob& job : jobs) {
    if (!IsStandardStream(job.input)) CheckReadable(job.input);
  }
  if (!IsStandardStream(jobs.front().output)) CheckOutputPlace(jobs.front().output);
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
