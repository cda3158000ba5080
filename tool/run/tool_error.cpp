#include "tool/run/tool_error.h"

#include "tool/run/interruption.h"

namespace facetta::run {

ExitCode ExitCodeOf(imageio::ImageErrorKind kind) {
  switch (kind) {
    case imageio::ImageErrorKind::kInput:
      return ExitCode::kInputFile;
    case imageio::ImageErrorKind::kOutput:
      return ExitCode::kOutputFile;
    case imageio::ImageErrorKind::kOutOfMemory:
      return ExitCode::kOutOfMemory;
    case imageio::ImageErrorKind::kWriteFailed:
      return ExitCode::kWriteFailed;
    case imageio::ImageErrorKind::kStopped:
      return InterruptedExitCode();
    case imageio::ImageErrorKind::kUnavailable:
      return ExitCode::kPluginFailure;
  }
  return ExitCode::kPluginFailure;
}

ToolError ToolErrorOf(const imageio::ImageError& error) {
  return ToolError(ExitCodeOf(error.kind()), error.what());
}

}  // namespace facetta::run
