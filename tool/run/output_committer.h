// Outputs put in place off the frames' threads. Flushing a finished file to
// disk and renaming it takes tens of milliseconds of waiting on the disk, in
// which the thread that wrote it could render the next frame; so the file,
// complete under its temporary name, is handed here, where threads of their
// own flush it, rename it over its name and flush its folder, as
// AtomicFile::Commit does. An output still takes its name only once its
// bytes are on disk. Until then it is a temporary file like any other: a
// signal removes it, a stopped run puts it in place no more, and a failure
// is the frame's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/atomic_file.h"

namespace facetta::run {

class OutputCommitter {
 public:
  // `threads` flushing at once; at most `waiting` files queued, beyond
  // which Commit waits for room, so that the files held open stay bounded.
  OutputCommitter(int threads, std::size_t waiting);
  // Puts every file queued in place first.
  ~OutputCommitter();
  OutputCommitter(const OutputCommitter&) = delete;
  OutputCommitter& operator=(const OutputCommitter&) = delete;

  // Queues `file`; `done` is called on a committing thread once it is in
  // place (null) or has failed (what Commit threw).
  void Commit(std::unique_ptr<util::AtomicFile> file,
              std::function<void(std::exception_ptr failure)> done);
  // Returns once every file queued so far is in place or has failed.
  void Drain();

 private:
  struct Queued {
    std::unique_ptr<util::AtomicFile> file;
    std::function<void(std::exception_ptr)> done;
  };
  void Work();

  std::size_t waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::size_t busy_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace facetta::run
