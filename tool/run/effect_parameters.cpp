/*
 * Turns a plug-in's parameter definitions into command-line options, and the text given for an
 * option into a value the render takes. ReadEffectParameters must come first, since the other
 * functions work on the entries it builds. Text then goes through ReadUserValue, which checks it,
 * and PutUserValue, which stores it; SetParameterValue joins the two and turns a refusal into an
 * exception. An entry's slot tells which member of ParamValues to read or write, while its
 * definition supplies the default and the limits.
 */
#include "tool/run/effect_parameters.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "refhost/fixed_text.h"
#include "refhost/parameter_slots.h"
#include "tool/run/color_names.h"
#include "tool/run/nearest_name.h"
#include "tool/run/tool_error.h"
#include "tool/run/user_units.h"

namespace facetta::run {

namespace {

// Every declared parameter has its slot.
const refhost::ParameterSlot& SlotOf(const EffectParameter& parameter) { return *parameter.slot; }

// What the tool calls each type a render takes, in info and in --help.
struct TypeWords {
  // Compared with a slot's type to pick the row, so a type appears in one row.
  int32_t type;
  const char* typeText;
  const char* hostTypeText;
  const char* valueName;
};

constexpr TypeWords kTypeWords[] = {
    {ParamTypeFixedSlider, "number", "fixed slider", "NUMBER"},
    {ParamTypeAngle, "angle", "angle", "DEGREES"},
    {ParamTypeColor, "colour", "colour", "COLOR"},
};

const TypeWords& WordsFor(const EffectParameter& parameter) {
  const int32_t type = SlotOf(parameter).type;
  for (const TypeWords& words : kTypeWords) {
    if (words.type == type) return words;
  }
  return kTypeWords[0];  // not reached: every slot type is listed
}

// Shown both when a colour is refused and as a colour's range, so it has to keep matching what
// ParseColor accepts.
const char kColorSyntax[] =
    "RRGGBB, #RRGGBB, 0xRRGGBB, #RGB, R,G,B or rgb(R,G,B) with 0 to 255 each, or a CSS colour "
    "name such as orange";

// `why` is only the reason; the option and the text are put before it, as in "--light-angle abc:
// not a number".
[[noreturn]] void RefuseValue(const EffectParameter& parameter, std::string_view text,
                              const std::string& why) {
  throw ToolError(ExitCode::kUsage, "--" + parameter.option + " " + std::string(text) + ": " + why);
}

}  // namespace

// A run of other characters becomes one dash, and none is kept at either end: "Edge (px) Width"
// gives "edge-px-width". A name with no letter or digit, such as "(%)" at index 3, gives
// "parameter-3". The casts to unsigned char matter because isalnum and tolower are undefined for
// negative values.
std::string OptionNameFor(std::string_view displayName, int32_t index) {
  std::string option;
  for (const char c : displayName) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      option += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!option.empty() && option.back() != '-') {
      option += '-';
    }
  }
  while (!option.empty() && option.back() == '-') option.pop_back();
  return option.empty() ? "parameter-" + std::to_string(index) : option;
}

std::vector<EffectParameter> ReadEffectParameters(const std::vector<ParamDefRecord>& definitions,
                                                  const std::vector<std::string>& takenOptions) {
  // Starts with the tool's own options, so a parameter of the same name is the one that gets
  // renamed.
  std::set<std::string> taken(takenOptions.begin(), takenOptions.end());
  std::vector<EffectParameter> parameters;
  for (refhost::DeclaredParameter& declared : refhost::ReadDeclaredParameters(definitions)) {
    EffectParameter parameter{std::move(declared), {}};
    // With "light-angle" taken, the parameter at index 2 becomes "light-angle-2", and
    // "light-angle-2-2" if that is taken too. The name grows each time round and the set is
    // finite, so the loop ends.
    parameter.option = OptionNameFor(parameter.name, parameter.index);
    // A name met before keeps its first owner; this one gets its index.
    while (taken.contains(parameter.option))
      parameter.option += "-" + std::to_string(parameter.index);
    taken.insert(parameter.option);
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

// `problem` is written only on a refusal and does not name the option, which the caller adds.
std::optional<UserValue> ReadUserValue(const EffectParameter& parameter, std::string_view text,
                                       std::string& problem) {
  const refhost::ParameterSlot& slot = SlotOf(parameter);
  UserValue value;
  if (slot.type == ParamTypeColor) {
    const auto color = ParseColor(text);
    if (!color) {
      problem = std::string("not a colour (") + kColorSyntax + ")" +
                DidYouMean(ColorKey(text), ColorNames());
      return std::nullopt;
    }
    value.color = *color;
    return value;
  }
  const auto number = ParseNumber(text);
  if (!number) {
    problem = "not a number";
    return std::nullopt;
  }
  const auto fixed = refhost::NearestFixed(*number);
  // The slider's valid range is checked on the value the plug-in will get;
  // an angle declares none.
  const auto valid = refhost::ValidRange(parameter.definition);
  // A slider's number is rounded before it is compared: with an upper limit of 0.5, stored as
  // 32768, typing 0.500001 still rounds to 32768 and passes. A number with no Fixed form counts as
  // out of range. An angle is compared as typed.
  const bool inRange = valid ? fixed && *fixed >= valid->low && *fixed <= valid->high
                             : *number >= -kLargestAngleDegrees && *number <= kLargestAngleDegrees;
  if (!inRange) {
    problem = "outside the valid range " + RangeText(parameter);
    return std::nullopt;
  }
  // Kept as typed; rounding to Fixed waits until PutUserValue.
  value.number = *number;
  return value;
}

// Writes just the one member the slot points to, leaving the other parameters in `values` alone.
// It reports nothing: a number beyond the limits is moved to the nearer one.
void PutUserValue(const EffectParameter& parameter, const UserValue& value,
                  refhost::ParamValues& values) {
  const refhost::ParameterSlot& slot = SlotOf(parameter);
  if (slot.type == ParamTypeColor) {
    values.*slot.color = value.color;
    return;
  }
  const auto valid = refhost::ValidRange(parameter.definition);
  // Fixed counts 65536ths, so a stored limit of 32768 is 0.5 in the user's units. The clamp also
  // keeps the number within what Fixed can hold, which the unchecked dereference of NearestFixed
  // below depends on.
  const double low = valid ? valid->low / 65536.0 : -kLargestAngleDegrees;
  const double high = valid ? valid->high / 65536.0 : kLargestAngleDegrees;
  // In range the clamp changes nothing; NearestFixed of either end is the end.
  values.*slot.fixed = *refhost::NearestFixed(std::clamp(value.number, low, high));
}

// The check comes before the store, so `values` is unchanged when this throws.
void SetParameterValue(const EffectParameter& parameter, std::string_view text,
                       refhost::ParamValues& values) {
  std::string problem;
  const std::optional<UserValue> value = ReadUserValue(parameter, text, problem);
  if (!value) RefuseValue(parameter, text, problem);
  PutUserValue(parameter, *value, values);
}

std::string ValueText(const EffectParameter& parameter, const refhost::ParamValues& values) {
  const refhost::ParameterSlot& slot = SlotOf(parameter);
  return slot.type == ParamTypeColor ? ColorText(values.*slot.color)
                                     : refhost::FixedText(values.*slot.fixed);
}

std::string TypeText(const EffectParameter& parameter) { return WordsFor(parameter).typeText; }

std::string HostTypeText(const EffectParameter& parameter) {
  return WordsFor(parameter).hostTypeText;
}

std::string ValueName(const EffectParameter& parameter) { return WordsFor(parameter).valueName; }

std::string DefaultText(const EffectParameter& parameter) {
  const ParamDefRecord& definition = parameter.definition;
  switch (definition.paramType) {
    case ParamTypeFixedSlider:
      return refhost::FixedText(refhost::FixedDefault(definition));
    case ParamTypeAngle:
      return refhost::FixedText(refhost::FixedDefault(definition)) + " degrees";
    case ParamTypeColor:
      return ColorText(definition.u.color.defaultValue);
  }
  return "";
}

std::string RangeText(const EffectParameter& parameter) {
  const ParamDefRecord& definition = parameter.definition;
  switch (definition.paramType) {
    case ParamTypeFixedSlider: {
      // Relies on every fixed slider having a valid range; the optional is not tested here.
      const refhost::FixedRange valid = *refhost::ValidRange(definition);
      return refhost::FixedText(valid.low) + " to " + refhost::FixedText(valid.high);
    }
    case ParamTypeAngle:
      return std::to_string(-kLargestAngleDegrees) + " to " + std::to_string(kLargestAngleDegrees) +
             " degrees";
    case ParamTypeColor:
      return kColorSyntax;
  }
  return "";
}

}  // namespace facetta::run
