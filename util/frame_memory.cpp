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

  // False for a block this did not map. `keep`: for the next block of its
  // size; otherwise unmapped, its pages dropped first outside the lock.
  bool Give(void* block, bool keep) noexcept {
    std::size_t size = 0;
    {
      std::lock_guard lock(mutex_);
      const auto found = mapped_.find(block);
      if (found == mapped_.end()) return false;
      size = found->second;
      if (keep) {
        try {
          kept_.emplace_back(block, size);
          return true;
        } catch (...) {
        }
      }
      mapped_.erase(found);
    }
    madvise(block, size, MADV_DONTNEED);
    munmap(block, size);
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
std::atomic<bool> givingBack{false};

// The whole pages of a block that is still ours, zero when touched again.
void DropPages(void* block, std::size_t bytes) noexcept {
  const auto begin = RoundedUp(reinterpret_cast<std::uintptr_t>(block), kPage);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / kPage * kPage;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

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

void GiveBackFreedFramePages(bool on) noexcept {
#if !defined(FACETTA_ADDRESS_SANITIZER) && !defined(FACETTA_THREAD_SANITIZER)
  givingBack.store(on, std::memory_order_relaxed);
#else
  (void)on;
#endif
}

void FreeFrameBlock(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes >= kFrameBlockBytes) {
    const bool giveBack = givingBack.load(std::memory_order_relaxed);
    if (inUse.load(std::memory_order_acquire) && Blocks().Give(block, !giveBack)) return;
    // The allocator only writes its own records at the block's first bytes
    // and after its end when it takes the block back.
    if (giveBack) DropPages(block, bytes);
  }
  ::operator delete(block);
}

}  // namespace facetta::util
