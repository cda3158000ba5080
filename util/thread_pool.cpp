#include "util/thread_pool.h"

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

namespace facetta::util {

namespace {

// Workers start within milliseconds; on a machine busy with other work they
// may take longer, and the pool is no less correct for waiting no more.
constexpr auto kLongestStart = std::chrono::seconds(2);

// The scheduler would start each worker at the first loop that wants it, and
// could not start fewer when the system refuses one then: it ends the process.
// Every worker starts here instead, while the system has just given them: one
// task per thread, each held until all have arrived.
void StartEveryWorker(tbb::task_arena& arena, int threads) {
  const int reachable = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(threads),
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
  const auto deadline = std::chrono::steady_clock::now() + kLongestStart;
  std::atomic<int> arrived{0};
  arena.execute([&] {
    tbb::parallel_for(
        0, reachable,
        [&](int) {
          arrived.fetch_add(1);
          while (arrived.load() < reachable && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
          }
        },
        tbb::simple_partitioner());
  });
}

}  // namespace

// Every parallel loop of the pool runs inside this one arena. A loop started
// from one of its threads (a frame whose pixel pass is parallel too) joins the
// same arena, so nesting shares the threads instead of adding any, and a thread
// waiting for its inner loop helps with the work rather than blocking. Each
// loop is isolated: a thread waiting for it takes only its chunks, so a frame
// never starts another frame on top of its own stack halfway through a pass.
struct ThreadPool::Arena {
  explicit Arena(int threads)
      : stackSize(tbb::global_control::thread_stack_size, kWorkerStackBytes), arena(threads) {
    arena.initialize();
    StartEveryWorker(arena, threads);
  }
  tbb::global_control stackSize;
  tbb::task_arena arena;
};

ThreadPool::ThreadPool(int threads, std::size_t workerRoomBytes)
    : threads_(threads > 0 ? threads : CoreCount()) {
  // No more workers are asked of the system than the scheduler would start.
  const int workers = static_cast<int>(std::min<std::size_t>(
      static_cast<std::size_t>(threads_ - 1),
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism) - 1));
  const int given = WorkersToStart(workers, kWorkerStackBytes, workerRoomBytes);
  if (given < workers) threads_ = 1 + given;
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
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto takeChunks = [&] {
    for (int64_t chunk; (chunk = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
      try {
        body(chunk * grain, std::min(count, (chunk + 1) * grain));
      } catch (...) {
        next.store(chunks);  // no further chunk starts
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  try {
    arena_->arena.execute([&] {
      tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(
            0, takers, [&](int) { takeChunks(); }, tbb::simple_partitioner());
      });
    });
  } catch (...) {
    // Only the scheduler throws here, when it has no memory for its tasks;
    // the body's exceptions were caught above. Each chunk that no thread
    // took runs on this one, so the loop is still done, once.
  }
  takeChunks();
  if (failure) std::rethrow_exception(failure);
}

int ThreadPool::CoreCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace facetta::util
