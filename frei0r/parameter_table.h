// The effect's parameters as frei0r shows them, made from the definitions the
// plug-in sends: its names, types, ranges and defaults, nothing of our own.
#pragma once

#include <string>
#include <vector>

#include "frei0r/value_mapping.h"
#include "host/host_interface.h"
#include "refhost/declared_parameters.h"

namespace facetta::frei0r {

struct Frei0rParameter : refhost::DeclaredParameter {
  int type = F0R_PARAM_DOUBLE;  // F0R_PARAM_DOUBLE or F0R_PARAM_COLOR
  // Shown beside it: the range 0..1 maps onto and the default, in user units.
  std::string explanation;
  // Doubles: the range 0..1 maps onto and the default on it.
  FixedRange range;
  Fixed defaultValue = 0;
  // Colours: the default, whose alpha every colour set through frei0r keeps.
  Pixel8 defaultColor{};
};

// One entry per definition, in the order sent; frei0r's index i is the
// effect's parameter i + 1. Throws refhost::HostError for definitions that a
// render does not take.
std::vector<Frei0rParameter> ParametersFromDefinitions(
    const std::vector<ParamDefRecord>& definitions);

}  // namespace facetta::frei0r
