// The effect's parameters as the tool offers them: one option per definition
// the plug-in sent, named after its display name, in user units, with the
// plug-in's own default and valid range.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_interface.h"
#include "refhost/declared_parameters.h"
#include "refhost/effect_host.h"

namespace facetta::run {

struct EffectParameter : refhost::DeclaredParameter {
  std::string option;  // the long option, without its dashes
};

// Angles travel as Fixed degrees; this keeps the user's number inside one.
inline constexpr int kLargestAngleDegrees = 32767;

// "Edge Thickness" becomes "edge-thickness".
std::string OptionNameFor(std::string_view displayName, int32_t index);

// One parameter per definition, in order; throws refhost::HostError when the
// definitions are not what a render takes. Options are distinct from each
// other and from `takenOptions` (the tool's own): a name that is taken gets
// the parameter's index, "light-angle-2".
std::vector<EffectParameter> ReadEffectParameters(
    const std::vector<ParamDefRecord>& definitions,
    const std::vector<std::string>& takenOptions = {});

// Puts the value typed for `parameter` into `values`; throws a usage ToolError
// naming the option, the text and what it may be.
void SetParameterValue(const EffectParameter& parameter, std::string_view text,
                       refhost::ParamValues& values);

// A value of a parameter in the user's units, as its option takes it.
struct UserValue {
  double number = 0;  // a slider's value, an angle's degrees
  Pixel8 color{};     // a colour's
};

// `text` as a value of `parameter`, checked as SetParameterValue checks it;
// nullopt, with `problem` saying why, for one the plug-in would not take.
std::optional<UserValue> ReadUserValue(const EffectParameter& parameter, std::string_view text,
                                       std::string& problem);
// The plug-in's value nearest to `value`, within the parameter's range, into
// `values`: what the option given `value` puts there.
void PutUserValue(const EffectParameter& parameter, const UserValue& value,
                  refhost::ParamValues& values);
// The value of `parameter` in `values` as its option takes it back, exactly.
std::string ValueText(const EffectParameter& parameter, const refhost::ParamValues& values);

// What a person calls the type: number, angle, colour.
std::string TypeText(const EffectParameter& parameter);
// What the host's definition calls it: fixed slider, angle, colour.
std::string HostTypeText(const EffectParameter& parameter);
// What the option's value is called in --help: NUMBER, DEGREES, COLOR.
std::string ValueName(const EffectParameter& parameter);
std::string DefaultText(const EffectParameter& parameter);
// What a value may be, in user units: "0 to 0.5", "-32767 to 32767 degrees", ...
std::string RangeText(const EffectParameter& parameter);

}  // namespace facetta::run
