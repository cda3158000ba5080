#include "python/run_while_waiting.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "python/python_errors.h"
#include "tool/run/tool_error.h"
#include "util/stop_token.h"

namespace facetta::python {

namespace py = pybind11;

namespace {

// How often the waiting thread looks for a signal Python has noted: a
// Ctrl-C stops the run within this and the strip being read or written.
constexpr auto kSignalCheckInterval = std::chrono::milliseconds(50);

// Runs stopped together share the process's stop token, which is taken
// back once the last of them has ended.
std::mutex runsMutex;
int runsGoing = 0;

void RunStarted() {
  std::lock_guard lock(runsMutex);
  ++runsGoing;
}

void RunEnded() {
  std::lock_guard lock(runsMutex);
  if (--runsGoing == 0) util::ProcessStopToken().Clear();
}

struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, std::size_t>> ended;
  bool finished = false;
  std::exception_ptr failure;
};

}  // namespace

void RunWhilePythonWaits(const std::function<void(const FrameEnded& ended)>& work,
                         const py::object& progress) {
  Shared shared;
  RunStarted();
  std::thread worker([&] {
    try {
      work([&](std::size_t ended, std::size_t frames) {
        std::lock_guard lock(shared.mutex);
        shared.ended.emplace_back(ended, frames);
        shared.changed.notify_one();
      });
    } catch (...) {
      shared.failure = std::current_exception();
    }
    std::lock_guard lock(shared.mutex);
    shared.finished = true;
    shared.changed.notify_one();
  });

  // What Python raised meanwhile: the first, the rest dropped.
  std::optional<py::error_already_set> raised;
  const auto stopFor = [&](py::error_already_set&& error) {
    if (!raised) raised.emplace(std::move(error));
    util::ProcessStopToken().Request(SIGINT);
  };
  for (bool finished = false; !finished;) {
    std::deque<std::pair<std::size_t, std::size_t>> ended;
    {
      py::gil_scoped_release unlocked;
      std::unique_lock lock(shared.mutex);
      shared.changed.wait_for(lock, kSignalCheckInterval,
                              [&] { return shared.finished || !shared.ended.empty(); });
      ended.swap(shared.ended);
      finished = shared.finished;
    }
    for (const auto& [count, frames] : ended) {
      if (progress.is_none() || raised) break;
      try {
        progress(count, frames);
      } catch (py::error_already_set& error) {
        stopFor(std::move(error));
      }
    }
    if (!raised && PyErr_CheckSignals() != 0) stopFor(py::error_already_set());
  }
  worker.join();
  RunEnded();
  if (shared.failure) {
    // A run stopped for an exception of the callback's raises that; one
    // stopped by Ctrl-C raises the tool's line of what was kept; a failure
    // of its own goes first.
    const bool forCallback = raised && !raised->matches(PyExc_KeyboardInterrupt);
    try {
      std::rethrow_exception(shared.failure);
    } catch (const run::ToolError& error) {
      if (forCallback && StoppedBySignal(error.code())) throw std::move(*raised);
      throw;
    }
  }
  if (raised) throw std::move(*raised);
}

}  // namespace facetta::python
