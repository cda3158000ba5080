// Settings kept under a name, as the preview page saves them and as
// `facetta render --preset FILE` takes them: a JSON object
//   {"preset": "warm edge",
//    "parameters": {"edge-thickness": "0.2", "light-angle": "135",
//                   "light-color": "FFA040", "light-intensity": "0.7"}}
// whose parameters are keyed by option name, each value in the option's own
// user units (text as typed after the option, or a JSON number): a constant,
// or keys that animate it ("1=-60;120=300"). A parameter the file leaves out
// keeps the value it had.
#pragma once

#include <string>
#include <vector>

#include "refhost/effect_host.h"
#include "tool/run/effect_parameters.h"
#include "tool/run/frame_parameters.h"

namespace facetta::run {

// Sets each of the file's values in `values`. Throws an input ToolError naming the
// file when it cannot be read, and a usage ToolError naming the file and the
// key or value for one that is not a preset of these parameters.
void ApplyPresetFile(const std::string& path, const std::vector<EffectParameter>& parameters,
                     FrameParameters& values);

}  // namespace facetta::run
