#include "util/frame_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/sanitizer_build.h"
#include "util/thread_pool.h"

namespace facetta::util {
namespace {

constexpr std::size_t kPage = 4096;

std::size_t RoundedUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) / to * to; }

class FrameBlocks {
 public:
  void* Take(std::size_t bytes) {
    const std::size_t size = RoundedUp(bytes, kPage);
    std::vector<std::pair<void*, std::size_t>> unneeded;
    {
      std::lock_guard lock(mutex_);
      for (auto& kept : kept_) {
        if (kept.second == size) {
          void* block = kept.first;
          kept = kept_.back();
          kept_.pop_back();
          return block;
        }
      }
      // None of this size: the kept ones go before a new one comes.
      unneeded.swap(kept_);
      for (const auto& [block, keptSize] : unneeded) mapped_.erase(block);
    }
    for (const auto& [block, keptSize] : unneeded) munmap(block, keptSize);
    void* block = Map(size);
    std::lock_guard lock(mutex_);
    try {
      mapped_.emplace(block, size);
    } catch (...) {
      munmap(block, size);
      throw;
    }
    return block;
  }

  // False for a block this did not map.
  bool Give(void* block) noexcept {
    std::lock_guard lock(mutex_);
    const auto found = mapped_.find(block);
    if (found == mapped_.end()) return false;
    try {
      kept_.emplace_back(block, found->second);
    } catch (...) {
      munmap(block, found->second);
      mapped_.erase(found);
    }
    return true;
  }

  // Unmaps every kept block, their pages given back on all of the pool's
  // threads at once (advice to drop pages takes the address space's lock to
  // read, unmapping it to write).
  void Release(ThreadPool& pool) {
    std::vector<std::pair<void*, std::size_t>> kept;
    {
      std::lock_guard lock(mutex_);
      kept.swap(kept_);
      for (const auto& [block, size] : kept) mapped_.erase(block);
    }
    pool.ParallelFor(static_cast<int64_t>(kept.size()), 1, [&](int64_t begin, int64_t end) {
      for (int64_t i = begin; i < end; ++i) {
        const auto& [block, size] = kept[static_cast<std::size_t>(i)];
        madvise(block, size, MADV_DONTNEED);
      }
    });
    for (const auto& [block, size] : kept) munmap(block, size);
  }

 private:
  static void* Map(std::size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }

  std::mutex mutex_;
  std::unordered_map<void*, std::size_t> mapped_;
  std::vector<std::pair<void*, std::size_t>> kept_;
};

std::atomic<bool> inUse{false};

FrameBlocks& Blocks() {
  // Never destroyed: blocks are still freed while the process ends.
  static FrameBlocks* const blocks = new FrameBlocks;
  return *blocks;
}

}  // namespace

void UseFrameMemory() {
#if !defined(FACETTA_ADDRESS_SANITIZER) && !defined(FACETTA_THREAD_SANITIZER)
  // The sanitizers watch the allocator's blocks, not mapped ones.
  Blocks();
  inUse.store(true, std::memory_order_release);
#endif
}

void ReleaseKeptFrameMemory(ThreadPool& pool) {
  if (inUse.load(std::memory_order_acquire)) Blocks().Release(pool);
}

void* AllocateFrameBlock(std::size_t bytes) {
  if (bytes < kFrameBlockBytes || !inUse.load(std::memory_order_acquire)) {
    return ::operator new(bytes);
  }
  return Blocks().Take(bytes);
}

void FreeFrameBlock(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= kFrameBlockBytes && inUse.load(std::memory_order_acquire) && Blocks().Give(block)) {
    return;
  }
  ::operator delete(block);
}

}  // namespace facetta::util
