// ThreadPool for ThreadSanitizer builds. The system's TBB is not built with
// the sanitizer, so it cannot see TBB's hand-offs between threads and reports
// a race in every parallel loop, inside TBB and out; this pool hands out the
// same chunks through a mutex and condition variables that it does see, so the
// sanitizer's reports are about the host and the effect alone. Same contract:
// `threads` in all, the caller among them, chunks handed out one at a time; a
// loop started from inside a loop of the pool runs on its own thread, so
// nesting neither adds threads nor waits for one.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "util/thread_pool.h"

namespace facetta::util {

namespace {

struct Job {
  const std::function<void(int64_t, int64_t)>* body;
  int64_t count;
  int64_t grain;
  int64_t chunks;
  int64_t next = 0;      // the next chunk to hand out; guarded by the mutex
  int64_t finished = 0;  // chunks done; guarded by the mutex
  std::condition_variable done;
};

}  // namespace

struct ThreadPool::Arena {
  // Starts with the threads the system gives, down to none beside the caller.
  explicit Arena(int threads) {
    try {
      for (int i = 1; i < threads; ++i) workers.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
    }
  }

  ~Arena() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

  void Run(int64_t count, int64_t grain, const std::function<void(int64_t, int64_t)>& body) {
    Job job{&body, count, grain, (count + grain - 1) / grain, 0, 0, {}};
    {
      std::lock_guard<std::mutex> lock(mutex);
      jobs.push_back(&job);
    }
    wake.notify_all();
    const Arena* outer = insidePool;
    insidePool = this;
    std::unique_lock<std::mutex> lock(mutex);
    for (int64_t chunk; (chunk = Take(job)) >= 0;) RunChunk(lock, job, chunk);
    job.done.wait(lock, [&] { return job.finished == job.chunks; });
    insidePool = outer;
  }

  // The next chunk of `job`, or -1; the job leaves the queue with its last one.
  int64_t Take(Job& job) {
    if (job.next == job.chunks) return -1;
    const int64_t chunk = job.next++;
    if (job.next == job.chunks) jobs.erase(std::find(jobs.begin(), jobs.end(), &job));
    return chunk;
  }

  void RunChunk(std::unique_lock<std::mutex>& lock, Job& job, int64_t chunk) {
    lock.unlock();
    (*job.body)(chunk * job.grain, std::min(job.count, (chunk + 1) * job.grain));
    lock.lock();
    if (++job.finished == job.chunks) job.done.notify_all();
  }

  void Serve() {
    insidePool = this;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (stopping) return;
      Job& job = *jobs.front();
      RunChunk(lock, job, Take(job));
    }
  }

  static thread_local const Arena* insidePool;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job*> jobs;  // jobs with chunks left to hand out
  bool stopping = false;
  std::vector<std::thread> workers;
};

thread_local const ThreadPool::Arena* ThreadPool::Arena::insidePool = nullptr;

ThreadPool::ThreadPool(int threads, std::size_t workerRoomBytes)
    : threads_(threads > 0 ? threads : CoreCount()) {
  if (threads_ > 1) {
    threads_ = 1 + WorkersToStart(threads_ - 1, kWorkerStackBytes, workerRoomBytes);
  }
  if (threads_ > 1) arena_ = std::make_unique<Arena>(threads_);
  if (arena_) threads_ = 1 + static_cast<int>(arena_->workers.size());
  if (threads_ == 1) arena_.reset();
}

ThreadPool::~ThreadPool() = default;

void ThreadPool::ParallelFor(int64_t count, int64_t grain,
                             const std::function<void(int64_t begin, int64_t end)>& body) {
  if (count <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  if (!arena_ || count <= grain || Arena::insidePool == arena_.get()) {
    body(0, count);
    return;
  }
  arena_->Run(count, grain, body);
}

int ThreadPool::CoreCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace facetta::util
