// Where each user parameter of a render lands in ParamValues, and what its
// definition declares: one table for every host built on this library, so
// that they agree on which definition sets which value.
#pragma once

#include <optional>
#include <string>

#include "host/host_interface.h"
#include "refhost/effect_host.h"

namespace facetta::refhost {

struct ParameterSlot {
  int32_t index;               // place in the render's parameter array
  int32_t type;                // the one definition type a render takes there
  Fixed ParamValues::*fixed;   // sliders and angles; null for a colour
  Pixel8 ParamValues::*color;  // a colour; null otherwise
};

// One per user parameter, in index order.
inline constexpr ParameterSlot kParameterSlots[] = {
    {ParamEdgeThickness, ParamTypeFixedSlider, &ParamValues::edgeThickness, nullptr},
    {ParamLightAngle, ParamTypeAngle, &ParamValues::lightAngle, nullptr},
    {ParamLightColor, ParamTypeColor, nullptr, &ParamValues::lightColor},
    {ParamLightIntensity, ParamTypeFixedSlider, &ParamValues::lightIntensity, nullptr},
};

// Null where a render takes no user value: the input layer, or past the end.
const ParameterSlot* SlotAt(int32_t index);

// Both ends included.
struct FixedRange {
  Fixed low = 0;
  Fixed high = 0;
};

// The display name, without the padding of its field.
std::string DefinitionName(const ParamDefRecord& definition);
// What a slider or an angle definition declares as its default.
Fixed FixedDefault(const ParamDefRecord& definition);
// The values a slider declares valid; an angle or a colour declares none.
std::optional<FixedRange> ValidRange(const ParamDefRecord& definition);

// The definition's default into the slot's value; the definition is of the slot's type.
void SetDefault(const ParameterSlot& slot, const ParamDefRecord& definition, ParamValues& values);
// The slot's value into `record`, where a render hands it to the effect.
void PutValue(const ParameterSlot& slot, const ParamValues& values, ParamDefRecord& record);

}  // namespace facetta::refhost
