// Temporary files that the process removes before it ends at a signal. A
// name is held before its file is made, so that no moment is left in which
// the file exists unnamed; safe from several threads, and a signal handler
// reads the names without a lock.
#pragma once

#include <string>

namespace facetta::util {

class RemovedAtSignal {
 public:
  RemovedAtSignal();
  ~RemovedAtSignal();
  RemovedAtSignal(const RemovedAtSignal&) = delete;
  RemovedAtSignal& operator=(const RemovedAtSignal&) = delete;

  // Replaces the name held; false when the path is too long to hold, and then
  // nothing is held.
  bool Hold(const std::string& path);
  void Release();

  struct Slot;  // defined where the handler reads it

 private:
  Slot* slot_;
};

// Removes every file held now. Async-signal-safe: for a signal handler that
// is about to end the process.
void RemoveHeldFiles();

}  // namespace facetta::util
