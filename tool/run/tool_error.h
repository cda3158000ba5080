// The one kind of failure the tool reports: a single line for the user and the
// exit code that tells scripts what went wrong.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "imageio/image_errors.h"
#include "refhost/host_error.h"

namespace facetta::run {

enum class ExitCode : int {
  kSuccess = 0,
  // The plug-in could not be loaded or initialised, or returned a non-zero
  // code; or the image library module a format needs could not be loaded.
  kPluginFailure = 1,
  // A bad option, value, frame pattern or frame range.
  kUsage = 2,
  // An input that is missing, unreadable, corrupt, empty or too large.
  kInputFile = 3,
  // An output the run cannot have: unknown extension, no folder, same as an input.
  kOutputFile = 4,
  // Memory, address space, a thread or a descriptor that the run needs could
  // not be had.
  kOutOfMemory = 5,
  // An output whose write failed while the run was going (disk full, I/O
  // error, a file-size limit): the job is sound, so a farm may run the task
  // again.
  kWriteFailed = 6,
  // Stopped by a signal: 128 + its number, as a shell reports a process the
  // signal ended (see interruption.h); this one is SIGINT's, a Ctrl-C.
  kInterrupted = 130,
};

class ToolError : public std::runtime_error {
 public:
  ToolError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

using refhost::OneLine;

// The exit code of an image file's failure: the run's own code for its kind,
// and 128 + the signal's number for one the stop token abandoned.
ExitCode ExitCodeOf(imageio::ImageErrorKind kind);
ToolError ToolErrorOf(const imageio::ImageError& error);

// Any failure as the tool reports it. `file` names the frame's input when
// the failure is one frame's; empty, the failure is the run's.
ToolError ToolErrorOfFailure(std::exception_ptr failure, const std::string& file = {});

}  // namespace facetta::run
