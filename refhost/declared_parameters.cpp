/*
 * Matches the definitions a plug-in sent to the slots of a render, checking their number first and
 * then each type, so that a caller gets either a complete list or a HostError.
 */
#include "refhost/declared_parameters.h"

#include <iterator>

#include "refhost/host_error.h"

namespace facetta::refhost {

std::vector<DeclaredParameter> ReadDeclaredParameters(
    const std::vector<ParamDefRecord>& definitions) {
  constexpr std::size_t kTaken = std::size(kParameterSlots);
  if (definitions.size() != kTaken) {
    throw HostError("the plug-in defined " + std::to_string(definitions.size()) +
                    " parameters; a render takes " + std::to_string(kTaken));
  }
  std::vector<DeclaredParameter> parameters;
  for (const ParameterSlot& slot : kParameterSlots) {
    DeclaredParameter parameter;
    parameter.index = slot.index;
    // Points into the slot table itself, which is why the loop binds by reference; a copy would be
    // gone after the iteration.
    parameter.slot = &slot;
    // The indexing relies on the count check above: slot 1 reads definitions[0].
    parameter.definition = definitions[static_cast<std::size_t>(slot.index - 1)];
    parameter.name = DefinitionName(parameter.definition);
    if (parameter.definition.paramType != slot.type) {
      throw HostError("the plug-in defined parameter " + std::to_string(slot.index) + " (" +
                      parameter.name + ") with type " +
                      std::to_string(parameter.definition.paramType) +
                      ", where a render takes type " + std::to_string(slot.type));
    }
    parameters.push_back(std::move(parameter));
  }
  return parameters;
}

}  // namespace facetta::refhost
