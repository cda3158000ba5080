// The parameters a plug-in declared, as every host built on this library
// reads them: one rule for what a render can take, so that the tool, the
// frei0r filter and the preview refuse the same plug-ins the same way.
#pragma once

#include <string>
#include <vector>

#include "host/host_interface.h"
#include "refhost/parameter_slots.h"

namespace facetta::refhost {

struct DeclaredParameter {
  int32_t index = 0;  // place in the render's parameter array
  // Where a render takes its value; of the definition's type.
  const ParameterSlot* slot = nullptr;
  ParamDefRecord definition{};
  std::string name;  // the display name, without the padding of its field
};

// One per definition, in the order sent. A render takes exactly one
// definition per slot, each of its slot's type; anything else throws
// HostError naming the definition and what was wanted.
std::vector<DeclaredParameter> ReadDeclaredParameters(
    const std::vector<ParamDefRecord>& definitions);

}  // namespace facetta::refhost
