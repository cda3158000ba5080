// Outputs that are there before a run writes them. A run overwrites them by
// default, as oiiotool does; -n (as ffmpeg spells it) refuses the run instead,
// before anything is read or written.
#pragma once

#include <cstddef>
#include <vector>

#include "tool/run/frame_plan.h"

namespace facetta::run {

// Whether something (a file, a link, anything but a folder's absence) is at
// the job's output name; standard output never counts.
bool OutputExists(const FrameJob& job);

// The outputs of `jobs` that exist and are not left by --skip-existing (a
// complete one, with `skipExisting`): the first of them, and how many.
struct ExistingOutputs {
  const FrameJob* first = nullptr;
  std::size_t count = 0;
};
ExistingOutputs FindExistingOutputs(const std::vector<FrameJob>& jobs, bool skipExisting);

// An output-file ToolError naming the first of `jobs` whose output exists
// and is not left by --skip-existing (a complete one, with `skipExisting`),
// with how many of the jobs' outputs exist; nothing when none does.
void RefuseExistingOutputs(const std::vector<FrameJob>& jobs, bool skipExisting);

}  // namespace facetta::run
