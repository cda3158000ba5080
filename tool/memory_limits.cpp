/*
 * Caps the C library's arenas by thread count and words out-of-memory errors with the
 * address-space note.
 */
#include "tool/memory_limits.h"

#include <malloc.h>

#include <algorithm>

#include "refhost/address_space.h"

namespace facetta_tool {

namespace {

constexpr int kThreadsPerArena = 16;

}  // namespace

void KeepAllocatorArenasFew(int threads) {
  // Up to 31 threads get one arena; 64 get four.
  mallopt(M_ARENA_MAX, std::max(1, threads / kThreadsPerArena));
}

ToolError OutOfMemory(const std::string& file, const std::string& doing) {
  return ToolError(ExitCode::kOutOfMemory,
                   file + ": out of memory " + doing + refhost::AddressSpaceLimitNote());
}

}  // namespace facetta_tool
