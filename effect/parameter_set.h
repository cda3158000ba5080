// CmdDefineParams and the ranges it declares, which the render command holds
// the values it reads within.
#pragma once

#include "host/host_interface.h"

namespace facetta {

inline constexpr Fixed kMaxEdgeThickness = 0x8000;    // 0.5 of the box's smaller side
inline constexpr Fixed kMaxLightIntensity = 0x10000;  // 1.0

// Declares the four parameters behind the host's input layer.
int32_t DefineParams(HostInRecord* in, HostOutRecord* out, ParamDefRecord** params,
                     WorldRecord* output);

}  // namespace facetta
