// CmdRenderFrame: the parameter records decoded into the render's settings.
#pragma once

#include "host/host_interface.h"

namespace facetta {

int32_t RenderFrame(HostInRecord* in, HostOutRecord* out, ParamDefRecord** params,
                    WorldRecord* output);

}  // namespace facetta
