#include "frei0r/parameter_table.h"

#include "refhost/fixed_text.h"
#include "refhost/plugin_library.h"

namespace frei0r_adapter {

namespace {

constexpr int kMostDecimals = 6;

std::string UserText(Fixed value) { return refhost::DecimalText(value / 65536.0, kMostDecimals); }

// As frei0r sees a colour channel.
std::string ChannelText(uint8_t channel) { return refhost::DecimalText(channel / 255.0, 3); }

// The ends as exactly as one can work the mapping out from them; the default
// as the shortest decimal that stands for it exactly, as the command-line tool
// shows it.
std::string RangeExplanation(const FixedRange& range, Fixed defaultValue, const std::string& unit,
                             const std::string& rangeNote = "") {
  return "0..1 maps linearly onto " + UserText(range.low) + ".." + UserText(range.high) + unit +
         rangeNote + ", default " + refhost::FixedText(defaultValue) + unit;
}

Frei0rParameter ParameterFrom(const ParamDefRecord& definition, int32_t effectIndex) {
  Frei0rParameter parameter;
  parameter.name = refhost::DefinitionName(definition);
  parameter.slot = refhost::SlotAt(effectIndex);
  switch (definition.paramType) {
    case ParamTypeFixedSlider:
      parameter.range = *refhost::ValidRange(definition);
      parameter.defaultValue = refhost::FixedDefault(definition);
      parameter.explanation = RangeExplanation(parameter.range, parameter.defaultValue, "");
      break;
    case ParamTypeAngle:
      parameter.range = kAngleRange;
      parameter.defaultValue = refhost::FixedDefault(definition);
      parameter.explanation =
          RangeExplanation(parameter.range, parameter.defaultValue, " degrees", " (a full turn)");
      break;
    case ParamTypeColor: {
      const Pixel8& color = definition.u.color.defaultValue;
      parameter.type = F0R_PARAM_COLOR;
      parameter.defaultColor = color;
      parameter.explanation = "red, green and blue of the light, each 0..1 for 0..255, default " +
                              ChannelText(color.red) + "/" + ChannelText(color.green) + "/" +
                              ChannelText(color.blue);
      break;
    }
    default:
      throw refhost::HostError("parameter " + std::to_string(effectIndex) + " (" + parameter.name +
                               ") has type " + std::to_string(definition.paramType) +
                               ", which has no frei0r counterpart");
  }
  if (!parameter.slot || parameter.slot->type != definition.paramType) {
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
