// The process's address space under a limit (ulimit -v, a container's or a
// farm node's): what is left of it, and the words that tell the user why
// memory ran out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace facetta::util {

// What the C library's allocator reserves for each arena it adds, as threads
// first allocate, up to eight arenas per core unless the process caps them.
inline constexpr std::size_t kAllocatorArenaBytes = std::size_t{64} << 20;

// Bytes of address space left under the limit; nullopt without a limit.
std::optional<std::size_t> AddressSpaceLeft();

// " (address space limited to 488 MiB)" under a limit, else "".
std::string AddressSpaceLimitNote();

}  // namespace facetta::util
