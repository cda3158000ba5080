/*
 * Turns the plug-in's parameter definitions into command-line options, and the texts given for
 * them into the values of a render. One table ties each parameter index to its type, its member of
 * ParamValues and its help words. ReadEffectParameters checks the definitions against that table,
 * and the other functions find their row through the index it stored, so they expect an
 * EffectParameter that came from it. A bad option text and a plug-in that does not fit both end in
 * a ToolError, with different exit codes.
 */
#include "refhost/tool/effect_parameters.h"

#include <cctype>
#include <cstring>

#include "refhost/tool/tool_error.h"
#include "refhost/tool/user_units.h"

namespace facetta_tool {

namespace {

// Where each place of the parameter array lands in the values a render takes.
struct ValueSlot {
  int32_t index;
  int32_t type;
  // Each row sets one of the two member pointers and leaves the other null: `color` for
  // ParamTypeColor, `fixed` for the other types. SetParameterValue picks by type, and going
  // through the null one would be undefined.
  Fixed refhost::ParamValues::*fixed;
  Pixel8 refhost::ParamValues::*color;
  const char* typeText;
  const char* valueName;
};

// Rows stand in index order without gaps, starting at ParamEdgeThickness, because SlotOf finds a
// row by subtraction, not by search.
constexpr ValueSlot kValueSlots[] = {
    {ParamEdgeThickness, ParamTypeFixedSlider, &refhost::ParamValues::edgeThickness, nullptr,
     "fixed slider", "NUMBER"},
    {ParamLightAngle, ParamTypeAngle, &refhost::ParamValues::lightAngle, nullptr, "angle",
     "DEGREES"},
    {ParamLightColor, ParamTypeColor, nullptr, &refhost::ParamValues::lightColor, "colour",
     "COLOR"},
    {ParamLightIntensity, ParamTypeFixedSlider, &refhost::ParamValues::lightIntensity, nullptr,
     "fixed slider", "NUMBER"},
};

const ValueSlot& SlotOf(const EffectParameter& parameter) {
  return kValueSlots[parameter.index - ParamEdgeThickness];
}

const char kColorSyntax[] = "RRGGBB, #RRGGBB or R,G,B with 0 to 255 each";

[[noreturn]] void RefuseValue(const EffectParameter& parameter, std::string_view text,
                              const std::string& why) {
  throw ToolError(ExitCode::kUsage, "--" + parameter.option + " " + std::string(text) + ": " + why);
}

}  // namespace

std::string OptionNameFor(std::string_view displayName, int32_t index) {
  std::string option;
  for (const char c : displayName) {
    // The cast matters where char is signed: bytes above 127 would be negative, which isalnum and
    // tolower do not accept.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      option += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!option.empty() && option.back() != '-') {
      // A run of other characters gives one hyphen, and none at the start: "Light  Angle (deg)"
      // becomes "light-angle-deg" once the trailing hyphen is dropped.
      option += '-';
    }
  }
  while (!option.empty() && option.back() == '-') option.pop_back();
  // A name without a letter or digit still needs an option, so at index 3 it becomes
  // "parameter-3".
  return option.empty() ? "parameter-" + std::to_string(index) : option;
}

std::vector<EffectParameter> ReadEffectParameters(const std::vector<ParamDefRecord>& definitions) {
  // Checked before the loop, which indexes `definitions` without a bounds check of its own.
  if (definitions.size() != std::size(kValueSlots)) {
    throw ToolError(ExitCode::kPluginFailure,
                    "the plug-in defined " + std::to_string(definitions.size()) +
                        " parameters; a render takes " + std::to_string(std::size(kValueSlots)));
  }
  std::vector<EffectParameter> parameters;
  for (const ValueSlot& slot : kValueSlots) {
    EffectParameter parameter;
    parameter.index = slot.index;
    // Element 0 holds the parameter with index 1, hence the subtraction.
    parameter.definition = definitions[static_cast<std::size_t>(slot.index - 1)];
    // The length is capped at the field's size, so a name that fills it without a terminator is
    // not read past its end.
    parameter.name.assign(parameter.definition.name,
                          strnlen(parameter.definition.name, sizeof parameter.definition.name));
    parameter.option = OptionNameFor(parameter.name, slot.index);
    // The type decides which part of definition.u is read later, so a mismatch has to stop here.
    if (parameter.definition.paramType != slot.type) {
      throw ToolError(ExitCode::kPluginFailure,
                      "the plug-in defined parameter " + std::to_string(slot.index) + " (" +
                          parameter.name + ") with type " +
                          std::to_string(parameter.definition.paramType) +
                          ", where a render takes type " + std::to_string(slot.type));
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

void SetParameterValue(const EffectParameter& parameter, std::string_view text,
                       refhost::ParamValues& values) {
  const ValueSlot& slot = SlotOf(parameter);
  if (slot.type == ParamTypeColor) {
    const auto color = ParseColor(text);
    if (!color) RefuseValue(parameter, text, std::string("not a colour (") + kColorSyntax + ")");
    // RefuseValue throws before this point, so a refused text leaves `values` as it was.
    values.*slot.color = *color;
    return;
  }
  const auto number = ParseNumber(text);
  if (!number) RefuseValue(parameter, text, "not a number");
  // A slider is compared as Fixed, in the units of its limits, so a number just past a limit
  // passes if its Fixed value is the limit itself. An angle is compared in degrees, as typed.
  const auto fixed = NearestFixed(*number);
  // The slider's valid range is checked on the value the plug-in will get.
  const bool inRange = slot.type == ParamTypeAngle
                           ? *number >= -kLargestAngleDegrees && *number <= kLargestAngleDegrees
                           : fixed && *fixed >= parameter.definition.u.slider.validMin &&
                                 *fixed <= parameter.definition.u.slider.validMax;
  if (!inRange) RefuseValue(parameter, text, "outside the valid range " + RangeText(parameter));
  values.*slot.fixed = *fixed;
}

std::string TypeText(const EffectParameter& parameter) { return SlotOf(parameter).typeText; }

std::string ValueName(const EffectParameter& parameter) { return SlotOf(parameter).valueName; }

std::string DefaultText(const EffectParameter& parameter) {
  const ParamDefRecord& definition = parameter.definition;
  switch (definition.paramType) {
    case ParamTypeFixedSlider:
      return FixedText(definition.u.slider.defaultValue);
    case ParamTypeAngle:
      return FixedText(definition.u.angle.defaultValue) + " degrees";
    case ParamTypeColor:
      return ColorText(definition.u.color.defaultValue);
  }
  // Not reached for a parameter from ReadEffectParameters, which lets through only the three types
  // above.
  return "";
}

// SetParameterValue quotes this text when it refuses a number, so the limits here must stay the
// ones it checks: the plug-in's own for a slider, kLargestAngleDegrees either way for an angle.
std::string RangeText(const EffectParameter& parameter) {
  const ParamDefRecord& definition = parameter.definition;
  switch (definition.paramType) {
    case ParamTypeFixedSlider:
      return FixedText(definition.u.slider.validMin) + " to " +
             FixedText(definition.u.slider.validMax);
    case ParamTypeAngle:
      return std::to_string(-kLargestAngleDegrees) + " to " + std::to_string(kLargestAngleDegrees) +
             " degrees";
    case ParamTypeColor:
      return kColorSyntax;
  }
  return "";
}

}  // namespace facetta_tool
