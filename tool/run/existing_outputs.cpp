/*
 * Finds outputs that a run would overwrite and refuses the run because of them.
 * RefuseExistingOutputs takes its first job and count from FindExistingOutputs, which asks
 * OutputExists about each job.
 */
#include "tool/run/existing_outputs.h"

#include <filesystem>
#include <string>

#include "imageio/standard_streams.h"
#include "tool/run/sequence_runner.h"
#include "tool/run/tool_error.h"

namespace facetta::run {

bool OutputExists(const FrameJob& job) {
  if (imageio::IsStandardStream(job.output)) return false;
  // symlink_status looks at the link itself, not its target, and the error_code form reports a
  // missing name without throwing.
  std::error_code error;
  // A dangling link is replaced as a file would be.
  return std::filesystem::exists(std::filesystem::symlink_status(job.output, error));
}

ExistingOutputs FindExistingOutputs(const std::vector<FrameJob>& jobs, bool skipExisting) {
  ExistingOutputs existing;
  for (const FrameJob& job : jobs) {
    // Completeness is checked only for an output that exists, and only with skipExisting. If 4
    // outputs exist and 3 are complete, the count is 4 without it and 1 with it.
    if (!OutputExists(job) || (skipExisting && OutputIsComplete(job))) continue;
    // Points into `jobs`, so the result must not outlive that vector.
    if (!existing.first) existing.first = &job;
    ++existing.count;
  }
  return existing;
}

void RefuseExistingOutputs(const std::vector<FrameJob>& jobs, bool skipExisting) {
  const auto [first, existing] = FindExistingOutputs(jobs, skipExisting);
  if (!first) return;
  if (jobs.size() == 1) {
    throw ToolError(ExitCode::kOutputFile, first->output +
                                               ": exists, and -n leaves it as it is (without -n "
                                               "it is overwritten)");
  }
  // The total is all the jobs, not just those with an output in place, as in "3 of the 240".
  throw ToolError(ExitCode::kOutputFile,
                  first->output + ": exists, and -n leaves outputs as they are: " +
                      std::to_string(existing) + " of the " + std::to_string(jobs.size()) +
                      (skipExisting ? " outputs exist and are not complete"
                                    : " outputs exist (--skip-existing leaves complete ones)") +
                      "; without -n they are overwritten");
}

}  // namespace facetta::run
