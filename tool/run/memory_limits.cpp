#include "tool/run/memory_limits.h"

#include <malloc.h>

#include <algorithm>

#include "util/address_space.h"

namespace facetta::run {

namespace {

constexpr int kThreadsPerArena = 16;

}  // namespace

// Blocks larger than this are still mapped on their own: an 8K float
// frame's would otherwise pin its room in the heap after it is freed.
constexpr int kLargestHeapBlock = 1 << 30;

void KeepAllocatorArenasFew(int threads) {
  mallopt(M_ARENA_MAX, std::max(1, threads / kThreadsPerArena));
}

void KeepFrameBuffersInTheHeap() { mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock); }

ToolError OutOfMemory(const std::string& file, const std::string& doing) {
  return ToolError(ExitCode::kOutOfMemory,
                   file + ": out of memory " + doing + util::AddressSpaceLimitNote());
}

}  // namespace facetta::run
