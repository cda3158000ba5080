#include "tool/run/output_committer.h"

#include <algorithm>

#include "imageio/image_errors.h"

namespace facetta::run {

OutputCommitter::OutputCommitter(int threads, std::size_t waiting)
    : waiting_(std::max<std::size_t>(1, waiting)) {
  threads_.reserve(static_cast<std::size_t>(std::max(1, threads)));
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Work(); });
}

OutputCommitter::~OutputCommitter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void OutputCommitter::Commit(std::unique_ptr<util::AtomicFile> file,
                             std::function<void(std::exception_ptr failure)> done) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < waiting_; });
  queue_.push_back({std::move(file), std::move(done)});
  lock.unlock();
  changed_.notify_all();
}

void OutputCommitter::Drain() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
}

void OutputCommitter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;  // ending, with nothing left
    Queued queued = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    changed_.notify_all();  // room in the queue
    std::exception_ptr failure;
    try {
      // A stopped run puts nothing more in place: what was not yet named
      // goes, as the frames abandoned in flight do.
      imageio::StopIfInterrupted(queued.file->temporaryPath());
      queued.file->Commit();
    } catch (...) {
      failure = std::current_exception();
    }
    // A file that failed is removed with it, as a writer's own would be.
    queued.file.reset();
    queued.done(failure);
    lock.lock();
    --busy_;
    changed_.notify_all();
  }
}

}  // namespace facetta::run
