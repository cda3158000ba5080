#include "tool/run/memory_limits.h"

#include <malloc.h>

#include <algorithm>

#include "util/address_space.h"

namespace facetta::run {

namespace {

constexpr int kThreadsPerArena = 16;

}  // namespace

void KeepAllocatorArenasFew(int threads) {
  mallopt(M_ARENA_MAX, std::max(1, threads / kThreadsPerArena));
}

ToolError OutOfMemory(const std::string& file, const std::string& doing) {
  return ToolError(ExitCode::kOutOfMemory,
                   file + ": out of memory " + doing + util::AddressSpaceLimitNote());
}

}  // namespace facetta::run
