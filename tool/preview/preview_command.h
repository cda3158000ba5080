// `facetta preview IN`: the server started on the effect session the tool
// made, its address printed, until Ctrl-C.
#pragma once

#include <string>

#include "tool/run/effect_session.h"
#include "util/thread_pool.h"

namespace facetta::preview {

// What `preview` takes beside its input.
struct PreviewOptions {
  std::string output;  // empty: DefaultOutputFor(input)
  int port = 0;        // 0: a free one
  std::string bind = "127.0.0.1";
  bool open = false;
};

struct PreviewStart {
  std::string program;  // the tool as the user started it, for the render line
  std::string input;
  std::string plugin;  // as --plugin named it; empty when it did not
  PreviewOptions options;
};

// The render's output when --output names none, in the same folder:
// "logo.png" renders to "logo-facetta.png", "shot.####.png" to
// "shot-facetta.####.png" (the frame number stays last).
std::string DefaultOutputFor(const std::string& input);

// Returns the exit code: 130 after Ctrl-C. Throws ToolError for an input that
// cannot be previewed, an output that render would refuse, or an address or
// port that cannot be had.
int RunPreview(const PreviewStart& start, run::EffectSession& session, util::ThreadPool& pool);

}  // namespace facetta::preview
