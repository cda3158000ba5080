/*
 * Runs one piece of work at a time for each tab, under a single mutex. A request records its
 * number as the newest, wakes older waiters so that they drop out, waits for the running work to
 * end, and runs its own with the mutex released.
 */
#include "tool/preview/newest_per_tab.h"

namespace facetta::preview {

bool NewestPerTab::RunIfNewest(const std::string& tab, uint64_t sequence,
                               const std::function<void()>& work) {
  std::unique_lock lock(mutex_);
  const auto entry = tabs_.try_emplace(tab).first;
  Tab& state = entry->second;
  ++state.requests;
  // Called with the mutex held. Waiting requests are counted too, so the entry behind `state`
  // outlives each request that still uses it.
  const auto leave = [&] {
    if (--state.requests == 0) tabs_.erase(entry);
    changed_.notify_all();
  };
  // A repeated number is dropped like an older one; as newest starts at 0, numbers must start at
  // 1.
  if (sequence <= state.newest) {
    leave();
    return false;
  }
  state.newest = sequence;
  changed_.notify_all();  // an older request still waiting gives up
  changed_.wait(lock, [&] { return !state.busy || state.newest != sequence; });
  if (state.newest != sequence) {
    leave();
    return false;
  }
  state.busy = true;
  lock.unlock();
  try {
    work();
  } catch (...) {
    // The lock is retaken before busy is cleared; without this path a throwing `work` would leave
    // the tab's later requests waiting forever.
    lock.lock();
    state.busy = false;
    leave();
    throw;
  }
  lock.lock();
  state.busy = false;
  leave();
  return true;
}

}  // namespace facetta::preview
