// `facetta preview IN`: the server started on the effect session the tool
// made, its address printed, until Ctrl-C.
#pragma once

#include <string>

#include "refhost/thread_pool.h"
#include "tool/command_line.h"
#include "tool/effect_session.h"

namespace facetta_preview {

struct PreviewStart {
  std::string program;  // the tool as the user started it, for the render line
  std::string input;
  std::string plugin;  // as --plugin named it; empty when it did not
  facetta_tool::PreviewOptions options;
};

// The render's output when --output names none: "shot.####.png" renders to
// "shot.####-facetta.png" in the same folder.
std::string DefaultOutputFor(const std::string& input);

// Returns the exit code: 130 after Ctrl-C. Throws ToolError for an input that
// cannot be previewed, an output that render would refuse, or an address or
// port that cannot be had.
int RunPreview(const PreviewStart& start, facetta_tool::EffectSession& session,
               refhost::ThreadPool& pool);

}  // namespace facetta_preview
