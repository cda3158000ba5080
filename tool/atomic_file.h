// A file that appears under its name only when complete: it is written to a
// temporary file in the same folder and renamed over the name, so a reader
// never sees half a file and a failed write leaves the old one in place.
#pragma once

#include <sys/types.h>

#include <string>

namespace facetta_tool {

class AtomicFile {
 public:
  // Creates the temporary file beside `path`, keeping its extension last;
  // throws a failed-write ToolError naming `path`.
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
  int descriptor_ = -1;
  bool committed_ = false;
};

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t ProcessUmask();

}  // namespace facetta_tool
