#include "refhost/thread_pool.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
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
  // The chunks come from one counter, one at a time, to whichever thread is
  // free: a thread that is slow or taken away by the system holds one chunk at
  // most, never a share of the loop fixed in advance.
  const int64_t chunks = (count + grain - 1) / grain;
  const int takers = static_cast<int>(std::min<int64_t>(threads_, chunks));
  std::atomic<int64_t> next{0};
  arena_->arena.execute([&] {
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(
          0, takers,
          [&](int) {
            for (int64_t chunk; (chunk = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
              body(chunk * grain, std::min(count, (chunk + 1) * grain));
            }
          },
          tbb::simple_partitioner());
    });
  });
}

int ThreadPool::CoreCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace refhost
