#include "util/removed_at_signal.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace facetta::util {

// A name written and read with atomic characters: the handler may copy it on
// one thread while its owner replaces it on another, and the generation tells
// it that the copy is torn.
struct RemovedAtSignal::Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> holding{false};
  std::atomic<uint32_t> generation{0};  // odd while the name changes
  std::atomic<char> path[PATH_MAX];
  Slot* next = nullptr;  // fixed before the slot is published
};

namespace {

// Slots are kept for reuse, never freed: the handler may walk them at any time.
std::atomic<RemovedAtSignal::Slot*> slots{nullptr};

}  // namespace

void RemoveHeldFiles() {
  for (auto* slot = slots.load(); slot; slot = slot->next) {
    const uint32_t generation = slot->generation.load();
    if ((generation & 1u) != 0 || !slot->holding.load()) continue;
    char path[PATH_MAX];
    std::size_t length = 0;
    while (length + 1 < sizeof path && (path[length] = slot->path[length].load()) != '\0') {
      ++length;
    }
    path[length] = '\0';
    if (slot->generation.load() != generation || !slot->holding.load()) continue;
    unlink(path);
  }
}

RemovedAtSignal::RemovedAtSignal() {
  for (Slot* slot = slots.load(); slot; slot = slot->next) {
    bool free = false;
    if (slot->taken.compare_exchange_strong(free, true)) {
      slot_ = slot;
      return;
    }
  }
  slot_ = new Slot;
  slot_->taken = true;
  slot_->next = slots.load();
  while (!slots.compare_exchange_weak(slot_->next, slot_)) {
  }
}

RemovedAtSignal::~RemovedAtSignal() {
  Release();
  slot_->taken = false;
}

bool RemovedAtSignal::Hold(const std::string& path) {
  Release();
  if (path.size() >= PATH_MAX) return false;
  slot_->generation.fetch_add(1);
  for (std::size_t i = 0; i < path.size(); ++i) slot_->path[i].store(path[i]);
  slot_->path[path.size()].store('\0');
  slot_->generation.fetch_add(1);
  slot_->holding = true;
  return true;
}

void RemovedAtSignal::Release() { slot_->holding = false; }

}  // namespace facetta::util
