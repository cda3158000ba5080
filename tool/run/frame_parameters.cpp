/*
 * Keeps the constants and the keys of a run apart and combines them for a given frame. Set sorts
 * each option's text into one or the other, and At lays the keys over the constants. JsonAt and
 * AnimatedOptionsAt both print what At returns, so they show the values a render of that frame
 * gets.
 */
#include "tool/run/frame_parameters.h"

#include <algorithm>
#include <cmath>

#include "tool/run/user_units.h"

namespace facetta::run {

FrameParameters::FrameParameters(const std::vector<EffectParameter>& parameters,
                                 const refhost::ParamValues& constants)
    : parameters_(parameters), constants_(constants) {}

// Old keys have to go even when the new text is a constant, because At applies keys last and they
// would hide it.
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

// Works on a copy, so no frame's values carry over into another's.
refhost::ParamValues FrameParameters::At(int frame) const {
  refhost::ParamValues values = constants_;
  for (const ParameterKeys& keys : keys_) keys.Put(frame, values);
  return values;
}

bool FrameParameters::Animated(const EffectParameter& parameter) const {
  return std::any_of(keys_.begin(), keys_.end(), [&](const ParameterKeys& keys) {
    return keys.parameter().index == parameter.index;
  });
}

// Numbers go through the option's text rather than straight from Fixed: 6553 / 65536 is
// 0.0999908..., but its text, and so the JSON, says 0.09999.
nlohmann::ordered_json FrameParameters::JsonAt(int frame) const {
  using Json = nlohmann::ordered_json;
  const refhost::ParamValues values = At(frame);
  Json shown = Json::object();
  for (const EffectParameter& parameter : parameters_) {
    const std::string text = ValueText(parameter, values);
    if (parameter.slot->type == ParamTypeColor) {
      shown[parameter.option] = text;
      continue;
    }
    // Whole numbers as the option's text writes them: -60, not -60.0.
    const double number = ParseNumber(text).value_or(0.0);
    shown[parameter.option] =
        std::trunc(number) == number ? Json(static_cast<int64_t>(number)) : Json(number);
  }
  return shown;
}

// Empty when no parameter has keys; otherwise each option brings its own two leading spaces.
std::string FrameParameters::AnimatedOptionsAt(int frame) const {
  const refhost::ParamValues values = At(frame);
  std::string options;
  for (const EffectParameter& parameter : parameters_) {
    if (Animated(parameter))
      options += "  --" + parameter.option + "=" + ValueText(parameter, values);
  }
  return options;
}

int KeyFrameOf(const FrameJob& job) { return KeyFrameOf(job.frame); }

// Only a missing number becomes 1; frame 0 and negative frames stay as they are.
int KeyFrameOf(std::optional<int> frame) { return frame.value_or(1); }

}  // namespace facetta::run
