// Running out of memory or address space: what the tool asks of the C
// library so that its address space follows the work, and the one line that
// names what could not be had.
#pragma once

#include <new>
#include <string>

#include "tool/run/tool_error.h"

namespace facetta::run {

// The C library's allocator reserves 64 MiB of address space for each arena
// it adds, up to eight per core, as threads allocate; a few serve the tool's
// threads, which allocate a few blocks per frame.
void KeepAllocatorArenasFew(int threads);

// Frames' buffers (33 MB for a 4K frame) are above the allocator's usual
// threshold for mapping a block of its own, so each frame's were mapped,
// faulted in page by page and unmapped again, tens of milliseconds each;
// kept in the heap, a frame's buffers take the room the frame before freed.
void KeepFrameBuffersInTheHeap();

// What each worker of the tool's pool takes beside its stack once the
// arenas are kept few.
inline constexpr std::size_t kToolWorkerRoomBytes = std::size_t{1} << 20;

// The out-of-memory ToolError "<file>: out of memory <doing>", with the
// limit: "in.png: out of memory to read the image (address space ...)".
ToolError OutOfMemory(const std::string& file, const std::string& doing);

// Runs `step`; a failed allocation in it becomes OutOfMemory(file, doing).
template <typename Step>
auto NamingOutOfMemory(const std::string& file, const std::string& doing, Step&& step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(file, doing);
  }
}

}  // namespace facetta::run
