// One pool of worker threads for everything a host runs in parallel: frames of
// a sequence and the rows of each pixel pass. Work started from inside the pool
// shares its threads, so nesting never makes more threads than the pool has.
//
// The pool's address space is in proportion to its threads: each has a stack
// of kWorkerStackBytes, not the system's default. A pool asked for more
// threads than the system gives (an address-space limit, a limit on
// processes) starts with those it gives, down to the calling thread alone;
// under an address-space limit its workers take at most a quarter of what is
// left, so that the frames have the rest. The threads all start with the pool,
// so that none is refused later, when the frames have taken what was left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "util/address_space.h"

namespace facetta::util {

// Enough for the deepest work a pool thread does, a frame decoded or encoded
// by an image library, many times over; the system's default is 8 MiB.
inline constexpr std::size_t kWorkerStackBytes = std::size_t{2} << 20;

// What a worker takes beside its stack: the thread library's and the
// scheduler's records, and the allocator arena that its first allocation
// reserves in a process that has not capped them.
inline constexpr std::size_t kWorkerRoomBytes = kAllocatorArenaBytes + (std::size_t{1} << 20);

class ThreadPool {
 public:
  // threads 0 means one per core; a process that keeps its allocator arenas
  // few gives a smaller `workerRoomBytes`.
  explicit ThreadPool(int threads = 0, std::size_t workerRoomBytes = kWorkerRoomBytes);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The threads that take part, the caller of ParallelFor included: the
  // number asked for, or fewer when the system gave fewer.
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

// How many of `wanted` workers, each with a stack of `stackBytes` and
// `roomBytes` of address space beside it, a pool starts: as many as the
// system gives at the same time (each is started, and all end before this
// returns), and under an address-space limit no more than a quarter of what
// is left holds.
int WorkersToStart(int wanted, std::size_t stackBytes, std::size_t roomBytes);

}  // namespace facetta::util
