/*
 * Moves parameter defaults and values between definitions, ParamValues and the records of a
 * render. A slot's member pointer picks the field of ParamValues, so SetDefault fills that field
 * from a definition and PutValue copies it into the record's union. No state is kept here.
 */
#include "refhost/parameter_slots.h"

#include <cstring>

namespace facetta::refhost {

const ParameterSlot* SlotAt(int32_t index) {
  for (const ParameterSlot& slot : kParameterSlots) {
    if (slot.index == index) return &slot;
  }
  return nullptr;
}

std::string DefinitionName(const ParamDefRecord& definition) {
  // The scan stops at the field's size, so a name that fills it without a terminating zero stays
  // in bounds.
  return std::string(definition.name, strnlen(definition.name, sizeof definition.name));
}

Fixed FixedDefault(const ParamDefRecord& definition) {
  switch (definition.paramType) {
    case ParamTypeFixedSlider:
      return definition.u.slider.defaultValue;
    case ParamTypeAngle:
      return definition.u.angle.defaultValue;
  }
  return 0;
}

std::optional<FixedRange> ValidRange(const ParamDefRecord& definition) {
  if (definition.paramType != ParamTypeFixedSlider) return {};
  return FixedRange{definition.u.slider.validMin, definition.u.slider.validMax};
}

void SetDefault(const ParameterSlot& slot, const ParamDefRecord& definition, ParamValues& values) {
  if (slot.type == ParamTypeColor) {
    values.*slot.color = definition.u.color.defaultValue;
  } else {
    // A definition that is neither slider nor angle would store 0 here.
    values.*slot.fixed = FixedDefault(definition);
  }
}

void PutValue(const ParameterSlot& slot, const ParamValues& values, ParamDefRecord& record) {
  switch (slot.type) {
    case ParamTypeFixedSlider:
      record.u.slider.value = values.*slot.fixed;
      break;
    case ParamTypeAngle:
      record.u.angle.value = values.*slot.fixed;
      break;
    case ParamTypeColor:
      record.u.color.value = values.*slot.color;
      break;
  }
}

}  // namespace facetta::refhost
