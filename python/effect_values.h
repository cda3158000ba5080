// The effect's parameters as a script gives them: keyword arguments named
// after the tool's options (edge_thickness for --edge-thickness), numbers in
// the tool's units, colours as "#RRGGBB", a colour name or an (R, G, B)
// tuple, each checked as the tool checks its option.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "refhost/effect_host.h"
#include "tool/run/effect_parameters.h"
#include "tool/run/frame_parameters.h"

namespace facetta::python {

// "edge_thickness": the keyword of a parameter.
std::string KeywordOf(const run::EffectParameter& parameter);

// `defaults` with the values of `given` in their place. Called with the
// interpreter's lock held; a TypeError for a keyword that names no
// parameter (`function` says whose), a facetta.UsageError naming the
// keyword, the value and what it may be for a value that cannot be one.
refhost::ParamValues ValuesOf(const std::vector<run::EffectParameter>& parameters,
                              refhost::ParamValues defaults, const pybind11::dict& given,
                              const std::string& function);

// The values of a run's frames: ValuesOf's constants, and each parameter
// given keys in the tool's text ("1=-60;240=300", see doc/tool.md) animated
// by them over the frames; a facetta.UsageError with the tool's line for
// keys it refuses.
run::FrameParameters FrameValuesOf(const std::vector<run::EffectParameter>& parameters,
                                   const refhost::ParamValues& defaults,
                                   const pybind11::dict& given, const std::string& function);

}  // namespace facetta::python
