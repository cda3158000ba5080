// NumPy arrays as the effect's frames: an H x W x 3 or H x W x 4 array of
// uint8, uint16, float16 or float32, in any layout of strides, read into
// the frame the effect renders and the values kept beside it, then the
// result composed into an array of the same shape and type by the rules a
// file written by the tool follows: alpha never changed, a pixel the effect
// left as it was keeps its own value, RGB stays RGB, and linear float data
// encoded as sRGB for the 8-bit effect.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <optional>

#include "imageio/alpha_convention.h"
#include "imageio/sample_type.h"
#include "imageio/working_space.h"
#include "refhost/effect_host.h"

namespace facetta::run {
class EffectSession;
}
namespace facetta::util {
class ThreadPool;
}

namespace facetta::python {

// Where an array's samples are, read while the interpreter's lock is not held.
struct ArrayFrame {
  std::byte* data = nullptr;
  int height = 0;
  int width = 0;
  int channels = 0;
  imageio::SampleType type = imageio::SampleType::kUInt8;
  std::ptrdiff_t strides[3] = {};  // bytes between rows, pixels and samples
};

// The frame of `array`; a facetta.UsageError naming `what` ("array", "out")
// for one of another type, shape or byte order, an empty one, one larger
// than the effect takes, and with `writable` one that cannot be written.
ArrayFrame FrameOf(const pybind11::array& array, const char* what, bool writable);

struct ArrayRendering {
  imageio::AlphaConvention convention = imageio::AlphaConvention::kStraight;
  std::optional<imageio::WorkingSpaceChoice> workingSpace;
};

// Renders `input` into `output`, of the same shape and type (the same
// array too), on `pool`; returns how many pixels the effect changed from a
// colour above 1, which its 8 bits clip. Runs without the interpreter's lock.
std::size_t RenderArrayFrame(run::EffectSession& session, const ArrayFrame& input,
                             const ArrayFrame& output, const refhost::ParamValues& values,
                             const ArrayRendering& rendering, util::ThreadPool& pool);

}  // namespace facetta::python
