#include "refhost/thread_pool.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <thread>

namespace refhost {

// Every parallel loop of the pool runs inside this one arena. A loop started
// from one of its threads (a frame whose pixel pass is parallel too) joins the
// same arena, so nesting shares the threads instead of adding any, and a thread
// waiting for its inner loop helps with the work rather than blocking. Each
// loop is isolated: a thread waiting for it takes only its chunks, so a frame
// never starts another frame on top of its own stack halfway through a pass.
struct ThreadPool::Arena {
  explicit Arena(int threads) : arena(threads) { arena.initialize(); }
  tbb::task_arena arena;
};

ThreadPool::ThreadPool(int threads) : threads_(threads > 0 ? threads : CoreCount()) {
  if (threads_ > 1) arena_ = std::make_unique<Arena>(threads_);
}

ThreadPool::~ThreadPool() = default;

void ThreadPool::ParallelFor(int64_t count, int64_t grain,
                             const std::function<void(int64_t begin, int64_t end)>& body) {
  if (count <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  if (!arena_ || count <= grain) {
    body(0, count);
    return;
  }
  // Split over whole chunks of `grain`, so no piece handed out is smaller than
  // asked (except the last); TBB merges neighbouring chunks as it sees fit.
  const int64_t chunks = (count + grain - 1) / grain;
  arena_->arena.execute([&] {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<int64_t>(0, chunks),
                        [&](const tbb::blocked_range<int64_t>& range) {
                          body(range.begin() * grain, std::min(count, range.end() * grain));
                        });
    });
  });
}

int ThreadPool::CoreCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace refhost
