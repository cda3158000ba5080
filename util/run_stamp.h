// Which run made a temporary file, written into the file's name, so that a
// later run into the same folder can tell the leftovers of a run that died
// (SIGKILL, a power cut) from the files of a run still writing: many tasks of a
// render farm write into one folder at once, on one node or on many.
//
// A run is its host name, the place its process id means something in (the
// boot of the kernel and the process-id namespace: containers on one node
// share a host name, not their pids) and its process id with the process's
// start time, which a later process given the same id does not share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace facetta::util {

struct RunStamp {
  std::string host;    // the host name, reduced to letters, digits and '-'
  uint32_t place = 0;  // a digest of the boot and the process-id namespace
  int64_t pid = 0;
  uint64_t start = 0;  // clock ticks from the boot to the process's start

  bool operator==(const RunStamp&) const = default;
};

// This process's stamp.
const RunStamp& CurrentRun();

// False where /proc cannot tell this process's start (nor so any other's):
// then no leftover can be told from a live run's file, and none is removed.
bool RunsCanBeTold();

// Whether the run of `stamp` is known to be over: same host and place, and no
// process with its id and start time. A run elsewhere is never known to be.
bool RunIsOver(const RunStamp& stamp);

// ".out.0001.png.facetta-HOST-PLACE-PID-START-N.png": hidden, the output's
// extension last for anything that reads the name, and the output's name cut
// (on a character boundary) so that the whole fits in `longestName` bytes.
std::string TemporaryName(const std::string& outputName, const RunStamp& stamp, uint64_t serial,
                          std::size_t longestName);

// The stamp of a name that TemporaryName made, or nullopt.
std::optional<RunStamp> StampOfTemporaryName(const std::string& name);

}  // namespace facetta::util
