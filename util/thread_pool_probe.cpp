// WorkersToStart, for both pools: threads and their room are asked of the
// system for real, since nothing else tells whether a limit on processes is
// near or how the address space left is cut up.
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "util/thread_pool.h"

namespace facetta::util {

namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

// Every thread waits until all are started, so that they are all there at once.
extern "C" void* WaitAtGate(void* argument) {
  Gate& gate = *static_cast<Gate*>(argument);
  std::unique_lock lock(gate.mutex);
  gate.opened.wait(lock, [&] { return gate.open; });
  return nullptr;
}

// The frames need the rest.
constexpr std::size_t kPoolShareOfAddressSpace = 4;

}  // namespace

int WorkersToStart(int wanted, std::size_t stackBytes, std::size_t roomBytes) {
  if (const std::optional<std::size_t> left = AddressSpaceLeft()) {
    const std::size_t affordable = *left / kPoolShareOfAddressSpace / (stackBytes + roomBytes);
    wanted = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)), affordable));
  }
  if (wanted <= 0) return 0;
  std::vector<pthread_t> started;
  std::vector<void*> rooms;
  try {
    started.reserve(static_cast<std::size_t>(wanted));
    rooms.reserve(static_cast<std::size_t>(wanted));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setstacksize(&attributes, stackBytes);
  Gate gate;
  for (int i = 0; i < wanted; ++i) {
    // Reserved, not touched: an address-space limit counts it all the same.
    void* room =
        mmap(nullptr, roomBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) break;
    pthread_t thread;
    if (pthread_create(&thread, &attributes, WaitAtGate, &gate) != 0) {
      munmap(room, roomBytes);
      break;
    }
    started.push_back(thread);
    rooms.push_back(room);
  }
  pthread_attr_destroy(&attributes);
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (const pthread_t thread : started) pthread_join(thread, nullptr);
  for (void* room : rooms) munmap(room, roomBytes);
  return static_cast<int>(started.size());
}

}  // namespace facetta::util
