// The module's exceptions: facetta.Error and a subclass for each way a run
// of the tool fails, named for its exit code and carrying the tool's own
// one-line message; facetta.Interrupted for a run stopped by Ctrl-C.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "tool/run/tool_error.h"

namespace facetta::python {

// Adds the classes to `module` and has every exception of the run control
// that leaves a function of the module raised as one of them.
void AddErrorClasses(pybind11::module_& module);

// The Python exception for `error`, set as the one being raised.
void SetToolError(const run::ToolError& error);

// Whether `code` is that of a run a signal stopped: 128 + its number.
bool StoppedBySignal(run::ExitCode code);

// Throws what raises facetta.UsageError with `message`.
[[noreturn]] void RefuseUsage(const std::string& message);

}  // namespace facetta::python
