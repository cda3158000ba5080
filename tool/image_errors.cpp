/*
 * Turns failures into ToolErrors whose exit codes tell bad input, bad output, a failed write and
 * an interruption apart, with the name put first.
 */
#include "tool/image_errors.h"

#include "tool/interruption.h"
#include "tool/tool_error.h"

namespace facetta_tool {

void RefuseInput(const std::string& name, const std::string& why) {
  throw ToolError(ExitCode::kInputFile, name + ": " + OneLine(why));
}

void RefuseOutput(const std::string& name, const std::string& why) {
  throw ToolError(ExitCode::kOutputFile, name + ": " + OneLine(why));
}

void FailWrite(const std::string& name, const std::string& why) {
  throw ToolError(ExitCode::kWriteFailed, name + ": " + OneLine(why));
}

void StopIfInterrupted(const std::string& name) {
  if (Interrupted()) throw ToolError(ExitCode::kInterrupted, name + ": abandoned, interrupted");
}

// Without a line break find gives npos, and substr keeps the whole text.
std::string FirstComplaint(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace facetta_tool
