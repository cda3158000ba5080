// The effect's one piece of state between calls, in host memory behind the
// global handle.
#pragma once

#include "host/host_interface.h"

namespace facetta {

struct GlobalBlock {
  StringTableRef stringTableRef;
};
static_assert(sizeof(GlobalBlock) == 8);

// The block behind a handle, or null when there is none: a command that
// needs it arrived before global initialisation or after release.
inline GlobalBlock* BlockOf(Handle handle) {
  return handle && *handle ? static_cast<GlobalBlock*>(*handle) : nullptr;
}

}  // namespace facetta
