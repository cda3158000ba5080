// The effect's parameters on the page: described for the page to build its
// controls from, and read back from its requests in the same user units as
// render's options, with the same checks.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "refhost/effect_host.h"
#include "tool/preview/form_fields.h"
#include "tool/run/effect_parameters.h"
#include "tool/run/frame_parameters.h"

namespace facetta::preview {

// A JSON array, one object per parameter: its option name (which is also its
// field in requests and its key in the page's URL), display name, kind
// ("slider", "angle" or "colour"), default and range as render takes them.
nlohmann::ordered_json ParametersJson(const std::vector<run::EffectParameter>& parameters);

// `defaults` with each parameter's field set in its place, a constant or
// keys over the frames; throws BadRequest with render's own message for a
// value or a key it would refuse.
run::FrameParameters TakeFrameParameters(FormFields& fields,
                                         const std::vector<run::EffectParameter>& parameters,
                                         const refhost::ParamValues& defaults);

// Each colour among `values` as the page's colour field shows it, as form
// fields: "light-color=FFA500".
std::string ColorFields(const std::vector<run::EffectParameter>& parameters,
                        const refhost::ParamValues& values);
// Every parameter's value in `values` as the page's field shows it, as form
// fields: "edge-thickness=0.2&light-angle=-37.5&light-color=FFA500&...".
std::string ValueFields(const std::vector<run::EffectParameter>& parameters,
                        const refhost::ParamValues& values);

}  // namespace facetta::preview
