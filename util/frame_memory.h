// Memory for frame-sized buffers in a process that renders frame after
// frame and whose allocator maps such blocks afresh each time (a host's
// process, such as Python's). Once UseFrameMemory() is called, blocks of
// kFrameBlockBytes or more are mapped on their own and a freed block is kept
// for the next block of its size, so the next frame's buffers take no page
// faults; a block is only mapped anew after every kept block is unmapped, so
// kept blocks of a size no longer asked for do not pile up. The tool does
// not call it: its allocator keeps frame buffers in the heap, where the next
// frame's reuse them at no cost in peak memory. Huge pages are not asked for:
// where memory is fragmented, MADV_HUGEPAGE has the kernel compact it on the
// first touch (30 4K frames after an ffmpeg run: 3.4 s of system time
// instead of 1.1). Without the call (the sanitizer builds too) every block
// comes from operator new.
#pragma once

#include <cstddef>
#include <new>

namespace facetta::util {

inline constexpr std::size_t kFrameBlockBytes = std::size_t{4} << 20;

// For the rest of the process. Blocks allocated before stay the allocator's.
void UseFrameMemory();

class ThreadPool;

// At a run's end: gives back the kept blocks' memory on the pool's threads.
void ReleaseKeptFrameMemory(ThreadPool& pool);

// While on (once a run's last frame has started, when nothing started later
// would reuse them), frame blocks freed give their pages back at once, on
// the thread that frees them, instead of being kept or left to the
// allocator; the kernel would otherwise take them back page by page on one
// thread as the process ends (about 0.1 s for 30 4K frames). No effect in
// the sanitizer builds.
void GiveBackFreedFramePages(bool on) noexcept;

// Throws std::bad_alloc.
void* AllocateFrameBlock(std::size_t bytes);
void FreeFrameBlock(void* block, std::size_t bytes) noexcept;

// A vector's allocator over frame blocks; new elements stay unset unless
// given a value, since frames are written whole before they are read.
template <class T>
struct FrameAllocator {
  using value_type = T;
  FrameAllocator() = default;
  template <class U>
  FrameAllocator(const FrameAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateFrameBlock(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    FreeFrameBlock(block, count * sizeof(T));
  }

  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(static_cast<Args&&>(args)...);
  }

  template <class U>
  bool operator==(const FrameAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

}  // namespace facetta::util
