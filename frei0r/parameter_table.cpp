#include "frei0r/parameter_table.h"

#include "refhost/fixed_text.h"

namespace facetta::frei0r {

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

Frei0rParameter ParameterFrom(refhost::DeclaredParameter declared) {
  Frei0rParameter parameter;
  static_cast<refhost::DeclaredParameter&>(parameter) = std::move(declared);
  const ParamDefRecord& definition = parameter.definition;
  // Every type a render takes has its frei0r counterpart.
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
      parameter.explanation =
          "the light's colour: red, green and blue each 0..1 for 0..255, default red " +
          ChannelText(color.red) + ", green " + ChannelText(color.green) + ", blue " +
          ChannelText(color.blue);
      break;
    }
  }
  return parameter;
}

}  // namespace

std::vector<Frei0rParameter> ParametersFromDefinitions(
    const std::vector<ParamDefRecord>& definitions) {
  std::vector<Frei0rParameter> parameters;
  for (refhost::DeclaredParameter& declared : refhost::ReadDeclaredParameters(definitions)) {
    parameters.push_back(ParameterFrom(std::move(declared)));
  }
  return parameters;
}

}  // namespace facetta::frei0r
