// Settings kept under a name, as the preview page saves them and as
// `facetta render --preset FILE` takes them: a JSON object
//   {"preset": "warm edge",
//    "parameters": {"edge-thickness": "0.2", "light-angle": "135",
//                   "light-color": "FFA040", "light-intensity": "0.7"}}
// whose parameters are keyed by option name, each value in the option's own
// user units (text as typed after the option, or a JSON number). A parameter
// the file leaves out keeps the value it had.
#pragma once

#include <string>
#include <vector>

#include "refhost/effect_host.h"
#include "tool/run/effect_parameters.h"

namespace facetta::run {

// Puts the file's values into `values`. Throws an input ToolError naming the
// file when it cannot be read, and a usage ToolError naming the file and the
// key or value for one that is not a preset of these parameters.
void ApplyPresetFile(const std::string& path, const std::vector<EffectParameter>& parameters,
                     refhost::ParamValues& values);

}  // namespace facetta::run
