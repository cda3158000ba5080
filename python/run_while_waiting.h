// A run of the tool's render from Python: the work goes on a thread of its
// own, without the interpreter's lock, while the calling thread waits for
// it, calls the script's progress callback for each frame that ends, and
// answers Ctrl-C as the tool answers SIGINT: no frame starts after it, the
// frames being read or written are abandoned and their temporary files
// removed, the frames already written stay, and the run raises
// facetta.Interrupted with the tool's line.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>

namespace facetta::python {

// What the work tells of each frame that ends: how many have, of how many.
using FrameEnded = std::function<void(std::size_t ended, std::size_t frames)>;

// Runs `work` to its end, called with the interpreter's lock held; `progress`
// (None for none) is called as progress(ended, frames) on the calling
// thread. Whatever `work` throws is thrown here; an exception raised by the
// callback, or by the signal handler, stops the run as Ctrl-C does and is
// raised once it has stopped, unless the run ended interrupted.
void RunWhilePythonWaits(const std::function<void(const FrameEnded& ended)>& work,
                         const pybind11::object& progress);

}  // namespace facetta::python
