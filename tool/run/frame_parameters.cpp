#include "tool/run/frame_parameters.h"

#include <algorithm>

namespace facetta::run {

FrameParameters::FrameParameters(const std::vector<EffectParameter>& parameters,
                                 const refhost::ParamValues& constants)
    : parameters_(parameters), constants_(constants) {}

void FrameParameters::Set(const EffectParameter& parameter, std::string_view text) {
  // Given twice, the last counts, keys or not.
  std::erase_if(
      keys_, [&](const ParameterKeys& keys) { return keys.parameter().index == parameter.index; });
  if (IsKeyText(text)) {
    keys_.emplace_back(parameter, text);
  } else {
    SetParameterValue(parameter, text, constants_);
  }
}

refhost::ParamValues FrameParameters::At(int frame) const {
  refhost::ParamValues values = constants_;
  for (const ParameterKeys& keys : keys_) keys.Put(frame, values);
  return values;
}

std::vector<FrameParameters::Shown> FrameParameters::ShownAt(int frame) const {
  const refhost::ParamValues values = At(frame);
  std::vector<Shown> shown;
  for (const EffectParameter& parameter : parameters_) {
    const bool animated = std::any_of(keys_.begin(), keys_.end(), [&](const ParameterKeys& keys) {
      return keys.parameter().index == parameter.index;
    });
    shown.push_back({parameter.option, ValueText(parameter, values),
                     parameter.slot->type != ParamTypeColor, animated});
  }
  return shown;
}

int KeyFrameOf(const FrameJob& job) { return job.frame.value_or(1); }

}  // namespace facetta::run
