// Samples of a file's type moved to doubles on the 0..1 scale and back.
#pragma once

#include <cstddef>

#include "imageio/sample_type.h"

namespace facetta::imageio {

// `count` samples of `type` to doubles on the 0..1 scale of integer types,
// and back, rounding and clamping as the image library does, so that a value
// a file held comes back as it was. 8 and 16 bits are converted here; other
// types by the image library.
void SamplesToDoubles(SampleType type, const void* samples, double* values, std::size_t count);
void DoublesToSamples(const double* values, SampleType type, void* samples, std::size_t count);

}  // namespace facetta::imageio
