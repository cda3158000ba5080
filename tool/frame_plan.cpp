#include "tool/frame_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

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

// Every output against every input of the plan, before anything is written:
// frame 1's output may be frame 11's input ("s.%d.png" into "s.1%d.png").
void CheckNoOutputIsAnInput(const std::vector<FrameJob>& jobs) {
  std::unordered_map<FileIdentity, std::size_t, FileIdentityHash> readers;
  for (std::size_t at = 0; at < jobs.size(); ++at) {
    if (IsStandardStream(jobs[at].input)) continue;
    if (const std::optional<FileIdentity> input = IdentityOf(jobs[at].input)) {
      readers.emplace(*input, at);
    }
  }
  for (std::size_t at = 0; at < jobs.size(); ++at) {
    const FrameJob& writer = jobs[at];
    if (IsStandardStream(writer.output)) continue;
    const std::optional<FileIdentity> output = IdentityOf(writer.output);
    const auto reader = output ? readers.find(*output) : readers.end();
    if (reader == readers.end()) continue;
    const FrameJob& read = jobs[reader->second];
    if (reader->second == at) {
      throw ToolError(ExitCode::kOutputFile,
                      writer.output + ": is the same file as the input " + read.input);
    }
    throw ToolError(ExitCode::kOutputFile, writer.output + ": the output of frame " +
                                               std::to_string(*writer.frame) + " would overwrite " +
                                               read.input + ", the input of frame " +
                                               std::to_string(*read.frame));
  }
}

bool NameExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::vector<FrameJob> PlanFrames(const std::string& input, const std::string& output,
                                 const std::optional<std::string>& frameRange, bool noPattern) {
  // A name that exists is a file, whatever '#' or '%' it holds.
  const bool files = noPattern || NameExists(input);
  const std::optional<FramePattern> inputPattern =
      files ? std::nullopt : FramePattern::Parse(input);
  const std::optional<FramePattern> outputPattern =
      files ? std::nullopt : FramePattern::Parse(output);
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
  CheckNoOutputIsAnInput(jobs);
  return jobs;
}

}  // namespace facetta_tool
