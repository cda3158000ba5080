// One pool of worker threads for everything a host runs in parallel: frames of
// a sequence and the rows of each pixel pass. Work started from inside the pool
// shares its threads, so nesting never makes more threads than the pool has.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace refhost {

class ThreadPool {
 public:
  // threads 0 means one per core.
  explicit ThreadPool(int threads = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return threads_; }

  // Calls body(begin, end) over [0, count) in chunks of at least `grain`,
  // handed out dynamically to the pool's threads; returns when all are done.
  void ParallelFor(int64_t count, int64_t grain,
                   const std::function<void(int64_t begin, int64_t end)>& body);

  static int CoreCount();

 private:
  struct Arena;
  int threads_;
  std::unique_ptr<Arena> arena_;
};

}  // namespace refhost
