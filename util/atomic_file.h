// A file that appears under its name only when complete: it is written to a
// temporary file in the same folder and renamed over the name, so a reader
// never sees half a file and a failed write leaves the old one in place. The
// temporary file's name says which run made it (see run_stamp.h), and a
// terminating signal removes it (see interruption.h).
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>

#include "util/removed_at_signal.h"

namespace facetta::util {

// What AtomicFile throws when the file cannot be made or put in place: the
// path, the step and the system's reason, in one line.
class AtomicFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AtomicFile {
 public:
  // Creates the temporary file beside `path`, keeping its extension last and
  // cutting the rest of its name where the folder's longest name requires;
  // throws an AtomicFileError naming `path`.
  explicit AtomicFile(const std::string& path);
  // Removes the temporary file unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& temporaryPath() const { return temporaryPath_; }

  // Gives the file the mode of a newly created one, flushes it to disk and
  // renames it into place.
  void Commit();

 private:
  std::string path_;
  std::string temporaryPath_;
  RemovedAtSignal removedAtSignal_;
  int descriptor_ = -1;
  bool committed_ = false;
};

// Removes the temporary files in the folder of `path` that runs now over
// left there (a run ended by SIGKILL or a power cut removes none of its own);
// the files of live runs, of other hosts and of other users stay. Returns
// how many went.
int RemoveLeftoverTemporaryFiles(const std::string& path);

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t ProcessUmask();

}  // namespace facetta::util
