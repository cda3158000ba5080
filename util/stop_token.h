// The run's stop token: asked for once, by a signal handler or by code that
// abandons the run, and polled by long work (a frame being read or written
// asks between its strips), so that the work ends at its next strip. The
// reason is a positive number, the signal's where a signal asked.
#pragma once

#include <atomic>

namespace facetta::util {

class StopToken {
 public:
  // Async-signal-safe. The first request's reason stays; returns 0 when this
  // call was the first, else the reason already held.
  int Request(int reason);
  bool requested() const { return reason_.load() != 0; }
  // Takes the request back, for a host that goes on after a stopped run (a
  // Python session after a Ctrl-C), once nothing of that run is left working.
  void Clear() { reason_.store(0); }
  // 0 while no stop has been asked for.
  int reason() const { return reason_.load(); }

 private:
  std::atomic<int> reason_{0};
  static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
};

// The process's own token, which the tool's signal handlers set.
StopToken& ProcessStopToken();

}  // namespace facetta::util
