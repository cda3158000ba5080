#include "frei0r/parameter_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "refhost/plugin_library.h"

namespace frei0r_adapter {

namespace {

// An angle definition carries no display precision of its own.
constexpr int kAngleDecimals = 2;
constexpr int kMostDecimals = 6;

// At most `decimals` decimals, trailing zeros cut.
std::string NumberText(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, kMostDecimals), value);
  std::string shown = text;
  if (shown.find('.') != std::string::npos) {
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
  }
  return shown == "-0" ? "0" : shown;
}

std::string UserText(Fixed value, int decimals) { return NumberText(value / 65536.0, decimals); }

// As frei0r sees a colour channel.
std::string ChannelText(uint8_t channel) { return NumberText(channel / 255.0, 3); }

// The ends as exactly as one can work the mapping out from them; the default
// as the plug-in would display it.
std::string RangeExplanation(const FixedRange& range, Fixed defaultValue, int defaultDecimals,
                             const std::string& unit, const std::string& rangeNote = "") {
  return "0..1 maps linearly onto " + UserText(range.low, kMostDecimals) + ".." +
         UserText(range.high, kMostDecimals) + unit + rangeNote + ", default " +
         UserText(defaultValue, defaultDecimals) + unit;
}

std::string DefinitionName(const ParamDefRecord& definition) {
  return std::string(definition.name, strnlen(definition.name, sizeof definition.name));
}

Frei0rParameter ParameterFrom(const ParamDefRecord& definition, int32_t effectIndex) {
  Frei0rParameter parameter;
  parameter.name = DefinitionName(definition);
  parameter.effectIndex = effectIndex;
  refhost::ParamValues probe;
  bool carried = false;
  switch (definition.paramType) {
    case ParamTypeFixedSlider: {
      const FixedSliderPayload& slider = definition.u.slider;
      parameter.range = {slider.validMin, slider.validMax};
      parameter.defaultValue = slider.defaultValue;
      parameter.explanation =
          RangeExplanation(parameter.range, parameter.defaultValue, slider.displayPrecision, "");
      carried = FixedMember(probe, effectIndex) != nullptr;
      break;
    }
    case ParamTypeAngle:
      parameter.range = kAngleRange;
      parameter.defaultValue = definition.u.angle.defaultValue;
      parameter.explanation = RangeExplanation(parameter.range, parameter.defaultValue,
                                               kAngleDecimals, " degrees", " (a full turn)");
      carried = FixedMember(probe, effectIndex) != nullptr;
      break;
    case ParamTypeColor: {
      const Pixel8& color = definition.u.color.defaultValue;
      parameter.type = F0R_PARAM_COLOR;
      parameter.defaultColor = color;
      parameter.explanation = "red, green and blue of the light, each 0..1 for 0..255, default " +
                              ChannelText(color.red) + "/" + ChannelText(color.green) + "/" +
                              ChannelText(color.blue);
      carried = ColorMember(probe, effectIndex) != nullptr;
      break;
    }
    default:
      throw refhost::HostError("parameter " + std::to_string(effectIndex) + " (" + parameter.name +
                               ") has type " + std::to_string(definition.paramType) +
                               ", which has no frei0r counterpart");
  }
  if (!carried) {
    throw refhost::HostError("parameter " + std::to_string(effectIndex) + " (" + parameter.name +
                             ") is not of the type a render takes at that index");
  }
  return parameter;
}

}  // namespace

std::vector<Frei0rParameter> ParametersFromDefinitions(
    const std::vector<ParamDefRecord>& definitions) {
  std::vector<Frei0rParameter> parameters;
  for (std::size_t at = 0; at < definitions.size(); ++at) {
    parameters.push_back(ParameterFrom(definitions[at], static_cast<int32_t>(at) + 1));
  }
  return parameters;
}

}  // namespace frei0r_adapter
