// Ctrl-C and SIGTERM during a sequence: the frames being written are
// finished and renamed into place, no further frame starts, and the run ends
// with a line saying so. A second signal ends the process at once.
#pragma once

namespace facetta_tool {

void StopOnInterrupt();
bool Interrupted();

}  // namespace facetta_tool
