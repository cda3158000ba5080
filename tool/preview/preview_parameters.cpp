/*
 * Carries the effect's parameters between the tool and the page: as JSON that describes each
 * control, as values read from a request's fields, and as form text that gives values back. The
 * three share the parameter's option as the key, and colours are written as RRGGBB in both
 * outgoing forms, so a field can be sent back as it was received.
 */
#include "tool/preview/preview_parameters.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "refhost/fixed_text.h"
#include "refhost/parameter_slots.h"
#include "tool/preview/bad_request.h"
#include "tool/run/tool_error.h"

namespace facetta::preview {

namespace {

using run::EffectParameter;
using Json = nlohmann::ordered_json;

// What the page's colour field shows and sends: RRGGBB, which the shell
// leaves alone where #RRGGBB would start a comment.
std::string ColorValueText(const Pixel8& color) {
  // Six digits and the terminator fit in the eight bytes; red 255, green 128, blue 0 gives
  // "FF8000".
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", color.red, color.green, color.blue);
  return text;
}

Json ParameterJson(const EffectParameter& parameter) {
  const ParamDefRecord& definition = parameter.definition;
  // Each inner pair starts with a string, so the library builds an object rather than an array;
  // ordered_json keeps its keys in the order added.
  Json json{{"option", parameter.option}, {"name", parameter.name}};
  switch (definition.paramType) {
    case ParamTypeFixedSlider: {
      const FixedSliderPayload& slider = definition.u.slider;
      // Dereferenced without a check, so ValidRange must yield a range for each slider definition.
      // low and high bound what is valid, while sliderLow and sliderHigh are the ends of the
      // control itself.
      const refhost::FixedRange valid = *refhost::ValidRange(definition);
      json["kind"] = "slider";
      json["default"] = refhost::FixedText(refhost::FixedDefault(definition));
      json["low"] = refhost::FixedText(valid.low);
      json["high"] = refhost::FixedText(valid.high);
      json["sliderLow"] = refhost::FixedText(slider.sliderMin);
      json["sliderHigh"] = refhost::FixedText(slider.sliderMax);
      // The braces make the compiler reject a precision type that int could not hold in full.
      json["decimals"] = int{slider.displayPrecision};
      // What the number is a fraction of, for the page to say it in units a
      // person reads: pixels of the frame's box, or a percentage.
      if (parameter.slot->index == ParamEdgeThickness) json["fractionOf"] = "box";
      if (parameter.slot->index == ParamLightIntensity) json["fractionOf"] = "full";
      break;
    }
    case ParamTypeAngle:
      json["kind"] = "angle";
      json["default"] = refhost::FixedText(refhost::FixedDefault(definition));
      // An angle's limits come from the tool's own constant, the same on both sides of zero, not
      // from the definition.
      json["low"] = std::to_string(-run::kLargestAngleDegrees);
      json["high"] = std::to_string(run::kLargestAngleDegrees);
      break;
    case ParamTypeColor:
      json["kind"] = "colour";
      json["default"] = ColorValueText(definition.u.color.defaultValue);
      break;
  }
  // Added for each kind, after the switch; a type with no case there would get this but no kind or
  // default.
  json["range"] = run::RangeText(parameter);
  return json;
}

}  // namespace

Json ParametersJson(const std::vector<EffectParameter>& parameters) {
  // An explicit array, so that an empty list is written as [] and not as null.
  Json json = Json::array();
  for (const EffectParameter& parameter : parameters) json.push_back(ParameterJson(parameter));
  return json;
}

run::FrameParameters TakeFrameParameters(FormFields& fields,
                                         const std::vector<EffectParameter>& parameters,
                                         const refhost::ParamValues& defaults) {
  // Starts from `defaults`, so a parameter the request leaves out keeps its default.
  run::FrameParameters values(parameters, defaults);
  for (const EffectParameter& parameter : parameters) {
    // Taking the field removes it, so a later Finish() on the same fields reports only names that
    // no parameter claimed. Values are set in the order of `parameters`, whatever the order in the
    // request.
    const std::optional<std::string> text = fields.Take(parameter.option);
    if (!text) continue;
    try {
      values.Set(parameter, *text);
    } catch (const run::ToolError& error) {
      // A value that Set refuses is the client's mistake here, so it leaves as BadRequest with the
      // same text instead of a ToolError.
      throw BadRequest(error.what());
    }
  }
  return values;
}

namespace {

// "option=text&..." for each parameter `which` picks, as the page's field
// writes the value; every text is plain in a form.
template <typename Which>
std::string FieldsOf(const std::vector<EffectParameter>& parameters,
                     const refhost::ParamValues& values, Which which) {
  std::string fields;
  for (const EffectParameter& parameter : parameters) {
    if (!which(parameter)) continue;
    if (!fields.empty()) fields += "&";
    // slot->color is a pointer to a member of ParamValues, null for a parameter that is not a
    // colour; `.*` reads that member from `values`. Nothing is percent-encoded here, so options
    // and texts must hold no '&', '=', '%' or '+'.
    fields += parameter.option + "=" +
              (parameter.slot->color ? ColorValueText(values.*parameter.slot->color)
                                     : run::ValueText(parameter, values));
  }
  return fields;
}

}  // namespace

// The colours alone, picked by their non-null slot member; with no colour among the parameters the
// result is empty.
std::string ColorFields(const std::vector<EffectParameter>& parameters,
                        const refhost::ParamValues& values) {
  return FieldsOf(parameters, values, [](const EffectParameter& parameter) {
    return parameter.slot->color != nullptr;
  });
}

std::string ValueFields(const std::vector<EffectParameter>& parameters,
                        const refhost::ParamValues& values) {
  return FieldsOf(parameters, values, [](const EffectParameter&) { return true; });
}

}  // namespace facetta::preview
