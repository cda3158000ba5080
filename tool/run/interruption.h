// The signals that ask a process to end: SIGHUP, SIGINT, SIGQUIT, SIGTERM, and
// SIGXCPU, SIGUSR1 and SIGUSR2, which schedulers send near a time limit. The
// first asks the run to stop: no frame starts after it, a frame being read or
// written is abandoned (the image library's progress callback asks
// util::ProcessStopToken()), each temporary file is removed as its writer unwinds, and the
// run ends with 128 + the signal's number, as a shell reports a process that the
// signal ended. A second signal, or a run still going some seconds after the
// first, ends the process at once, after removing the temporary files named
// in util/removed_at_signal.h. Outputs already renamed into place stay; the old file under a name
// being written stays untouched.
#pragma once

#include <string>

#include "tool/run/tool_error.h"

namespace facetta::run {

// Installs the handlers; SIGPIPE is ignored, so that a reader of the tool's
// output who goes away ends no render halfway, and SIGXFSZ, so that a write
// past the file-size limit fails as a full disk does.
void StopOnSignals();

bool Interrupted();

// The signal that asked the run to stop, 0 while none has.
int InterruptingSignal();

// "SIGTERM", or "signal N".
std::string SignalName(int signal);

// 128 + InterruptingSignal().
ExitCode InterruptedExitCode();

}  // namespace facetta::run
