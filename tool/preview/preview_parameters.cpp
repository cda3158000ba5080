#include "tool/preview/preview_parameters.h"

#include <cstdio>

#include "refhost/fixed_text.h"
#include "refhost/parameter_slots.h"
#include "tool/preview/bad_request.h"
#include "tool/preview/json_text.h"
#include "tool/run/tool_error.h"

namespace facetta::preview {

namespace {

using run::EffectParameter;

std::string Field(const char* name, const std::string& text) {
  return std::string(",\"") + name + "\":" + JsonString(text);
}

// What the page's colour field shows and sends: RRGGBB, which the shell
// leaves alone where #RRGGBB would start a comment.
std::string ColorValueText(const Pixel8& color) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", color.red, color.green, color.blue);
  return text;
}

std::string ParameterJson(const EffectParameter& parameter) {
  const ParamDefRecord& definition = parameter.definition;
  std::string json = "{\"option\":" + JsonString(parameter.option) + Field("name", parameter.name);
  switch (definition.paramType) {
    case ParamTypeFixedSlider: {
      const FixedSliderPayload& slider = definition.u.slider;
      const refhost::FixedRange valid = *refhost::ValidRange(definition);
      json += Field("kind", "slider") +
              Field("default", refhost::FixedText(refhost::FixedDefault(definition))) +
              Field("low", refhost::FixedText(valid.low)) +
              Field("high", refhost::FixedText(valid.high)) +
              Field("sliderLow", refhost::FixedText(slider.sliderMin)) +
              Field("sliderHigh", refhost::FixedText(slider.sliderMax)) +
              ",\"decimals\":" + std::to_string(slider.displayPrecision);
      break;
    }
    case ParamTypeAngle:
      json += Field("kind", "angle") +
              Field("default", refhost::FixedText(refhost::FixedDefault(definition))) +
              Field("low", std::to_string(-run::kLargestAngleDegrees)) +
              Field("high", std::to_string(run::kLargestAngleDegrees));
      break;
    case ParamTypeColor:
      json += Field("kind", "colour") +
              Field("default", ColorValueText(definition.u.color.defaultValue));
      break;
  }
  return json + Field("range", run::RangeText(parameter)) + "}";
}

}  // namespace

std::string ParametersJson(const std::vector<EffectParameter>& parameters) {
  std::string json = "[";
  for (const EffectParameter& parameter : parameters) {
    if (json.size() > 1) json += ",";
    json += ParameterJson(parameter);
  }
  return json + "]";
}

refhost::ParamValues TakeParameterValues(FormFields& fields,
                                         const std::vector<EffectParameter>& parameters,
                                         const refhost::ParamValues& defaults) {
  refhost::ParamValues values = defaults;
  for (const EffectParameter& parameter : parameters) {
    const std::optional<std::string> text = fields.Take(parameter.option);
    if (!text) continue;
    try {
      run::SetParameterValue(parameter, *text, values);
    } catch (const run::ToolError& error) {
      throw BadRequest(error.what());
    }
  }
  return values;
}

}  // namespace facetta::preview
