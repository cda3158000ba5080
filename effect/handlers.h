// The command handlers that FilterMain dispatches to. Each returns a code and
// throws nothing.
#pragma once

#include "host/host_interface.h"

namespace facetta {

int32_t DefineParams(HostInRecord* in, HostOutRecord* out);
int32_t RenderFrame(HostInRecord* in, ParamDefRecord** params, WorldRecord* output);

}  // namespace facetta
