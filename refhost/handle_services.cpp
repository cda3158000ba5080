// Handles: a host-owned pointer to a zeroed block. The pointer and the host
// that counted it live together, so a handle released during another host's
// call (or outside any) still leaves every count right.
#include <cstdlib>
#include <new>

#include "refhost/host_services.h"

namespace facetta::refhost {

namespace {

// Larger requests are refused, as a real host's handle allocator would.
constexpr int64_t kMaxHandleBytes = int64_t{1} << 30;

struct HandleSlot {
  void* block;        // first, so the slot's address is the Handle
  EffectHost* owner;  // the host that counts it, or null
};

}  // namespace

Handle HostServices::NewHandle(int64_t byteCount) {
  if (byteCount < 0 || byteCount > kMaxHandleBytes) return nullptr;
  // At least one byte, so that the block of an empty handle is still distinct.
  void* block = std::calloc(static_cast<std::size_t>(byteCount > 0 ? byteCount : 1), 1);
  if (!block) return nullptr;
  auto* slot = new (std::nothrow) HandleSlot{block, CallingHost()};
  if (!slot) {
    std::free(block);
    return nullptr;
  }
  if (slot->owner) ++slot->owner->liveHandles_;
  return &slot->block;
}

void HostServices::DisposeHandle(Handle handle) {
  if (!handle) return;
  auto* slot = reinterpret_cast<HandleSlot*>(handle);
  if (slot->owner) --slot->owner->liveHandles_;
  std::free(slot->block);
  delete slot;
}

}  // namespace facetta::refhost
