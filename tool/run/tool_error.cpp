/*
 * Turns whatever a run can throw into one ToolError, with an exit code and a message. Image errors
 * are mapped by their kind; other exceptions are told apart by rethrowing them.
 */
#include "tool/run/tool_error.h"

#include <new>
#include <system_error>

#include "tool/run/interruption.h"
#include "tool/run/memory_limits.h"
#include "util/address_space.h"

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
      // Asked for at run time, since the code depends on which signal came.
      return InterruptedExitCode();
    case imageio::ImageErrorKind::kUnavailable:
      return ExitCode::kPluginFailure;
  }
  return ExitCode::kPluginFailure;
}

ToolError ToolErrorOf(const imageio::ImageError& error) {
  return ToolError(ExitCodeOf(error.kind()), error.what());
}

// `failure` must hold an exception, as rethrowing a null pointer is undefined. The handlers run
// from the particular to the general: std::exception placed first would also catch ToolError and
// bad_alloc and lose their exit codes.
ToolError ToolErrorOfFailure(std::exception_ptr failure, const std::string& file) {
  try {
    std::rethrow_exception(failure);
  } catch (const ToolError& error) {
    return error;
  } catch (const imageio::ImageError& error) {
    return ToolErrorOf(error);
  } catch (const std::bad_alloc&) {
    if (!file.empty()) return OutOfMemory(file, "for the frame");
    return ToolError(ExitCode::kOutOfMemory, "out of memory" + util::AddressSpaceLimitNote());
  } catch (const std::exception& error) {
    // A thread the run asks for (the image library's pool starts one of its own).
    if (const auto* system = dynamic_cast<const std::system_error*>(&error);
        system && system->code() == std::errc::resource_unavailable_try_again) {
      return ToolError(ExitCode::kOutOfMemory,
                       "out of memory: no thread could be had" + util::AddressSpaceLimitNote());
    }
    return ToolError(ExitCode::kPluginFailure,
                     file.empty() ? error.what() : file + ": " + OneLine(error.what()));
  }
}

}  // namespace facetta::run
