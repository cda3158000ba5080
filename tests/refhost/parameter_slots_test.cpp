/*
 * Checks the table that ties each user parameter's index and type to its field in ParamValues.
 * Values are followed both ways: from a definition's default into ParamValues through SetDefault,
 * and from there into a host record through PutValue. The tests also cover the valid range a
 * definition declares and the reading of its name.
 */
#include "refhost/parameter_slots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace facetta::refhost {
namespace {

ParamDefRecord Definition(int32_t type) {
  ParamDefRecord definition;
  // Zeroing the whole record first leaves the union and the name at zero, so a test sets just the
  // fields it is about.
  std::memset(&definition, 0, sizeof definition);
  definition.paramType = type;
  return definition;
}

TEST(ParameterSlots, OneForEveryUserParameterInOrder) {
  // The input layer takes an index but has no slot, hence one fewer than ParamCount.
  ASSERT_EQ(std::size(kParameterSlots), static_cast<std::size_t>(ParamCount - 1));
  for (int32_t index = ParamEdgeThickness; index < ParamCount; ++index) {
    const ParameterSlot* slot = SlotAt(index);
    ASSERT_NE(slot, nullptr) << index;
    EXPECT_EQ(slot->index, index);
    // A colour goes to a Pixel8, every other type to a Fixed.
    EXPECT_EQ(slot->color != nullptr, slot->type == ParamTypeColor) << index;
    EXPECT_EQ(slot->fixed != nullptr, slot->type != ParamTypeColor) << index;
  }
  // The input and indexes off either end give null, so a caller has to check before dereferencing.
  EXPECT_EQ(SlotAt(ParamInput), nullptr);
  EXPECT_EQ(SlotAt(ParamCount), nullptr);
  EXPECT_EQ(SlotAt(-1), nullptr);
}

TEST(ParameterSlots, DefaultsAndValuesReachTheirOwnFields) {
  ParamDefRecord slider = Definition(ParamTypeFixedSlider);
  slider.u.slider.defaultValue = 0x1999;
  slider.u.slider.validMin = -4;
  slider.u.slider.validMax = 0x8000;
  ParamDefRecord angle = Definition(ParamTypeAngle);
  angle.u.angle.defaultValue = -60 * 65536;
  ParamDefRecord color = Definition(ParamTypeColor);
  // The order is alpha, red, green, blue. Four different values make a swapped channel show up
  // below.
  color.u.color.defaultValue = Pixel8{200, 1, 2, 3};

  EXPECT_EQ(FixedDefault(slider), 0x1999);
  EXPECT_EQ(FixedDefault(angle), -60 * 65536);
  ASSERT_TRUE(ValidRange(slider).has_value());
  EXPECT_EQ(ValidRange(slider)->low, -4);
  EXPECT_EQ(ValidRange(slider)->high, 0x8000);
  // Of the three types here, the slider alone has a range.
  EXPECT_FALSE(ValidRange(angle).has_value());
  EXPECT_FALSE(ValidRange(color).has_value());

  ParamValues values;
  SetDefault(*SlotAt(ParamEdgeThickness), slider, values);
  SetDefault(*SlotAt(ParamLightAngle), angle, values);
  SetDefault(*SlotAt(ParamLightColor), color, values);
  // Set directly, not through SetDefault, so its check below rests on PutValue alone.
  values.lightIntensity = 0x6666;
  EXPECT_EQ(values.edgeThickness, 0x1999);
  EXPECT_EQ(values.lightAngle, -60 * 65536);
  EXPECT_EQ(values.lightColor.alpha, 200);
  EXPECT_EQ(values.lightColor.blue, 3);

  ParamDefRecord records[ParamCount];
  std::memset(records, 0, sizeof records);
  // These records are zeroed and carry no paramType of their own, so the slot has to tell which
  // union member receives the value.
  for (const ParameterSlot& slot : kParameterSlots) PutValue(slot, values, records[slot.index]);
  EXPECT_EQ(records[ParamEdgeThickness].u.slider.value, 0x1999);
  EXPECT_EQ(records[ParamLightAngle].u.angle.value, -60 * 65536);
  EXPECT_EQ(records[ParamLightColor].u.color.value.red, 1);
  EXPECT_EQ(records[ParamLightColor].u.color.value.alpha, 200);
  EXPECT_EQ(records[ParamLightIntensity].u.slider.value, 0x6666);
}

TEST(ParameterSlots, NameStopsAtTheFieldsEnd) {
  ParamDefRecord definition = Definition(ParamTypeAngle);
  // Twelve bytes are the eleven characters and their NUL.
  std::memcpy(definition.name, "Light Angle", 12);
  EXPECT_EQ(DefinitionName(definition), "Light Angle");
  // With the field full there is no NUL to stop at, so the length has to be bounded by the field's
  // size.
  std::memset(definition.name, 'x', sizeof definition.name);
  EXPECT_EQ(DefinitionName(definition), std::string(sizeof definition.name, 'x'));
}

}  // namespace
}  // namespace facetta::refhost
