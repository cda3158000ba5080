#include "effect/render_command.h"

#include <algorithm>
#include <cstddef>

#include "effect/parameter_set.h"
#include "effect/record_bytes.h"
#include "render/render_pass.h"

namespace facetta {

int32_t RenderFrame(HostInRecord* in, HostOutRecord* /*out*/, ParamDefRecord** params,
                    WorldRecord* output) {
  // The host is meant to hold values within their declared ranges; outside
  // them they are clamped, so a negative thickness copies like 0.
  const BevelSettings settings{
      std::clamp(
          LoadAt<Fixed>(params[ParamEdgeThickness], offsetof(ParamDefRecord, u.slider.value)),
          Fixed{0}, kMaxEdgeThickness),
      LoadAt<Fixed>(params[ParamLightAngle], offsetof(ParamDefRecord, u.angle.value)),
      LoadAt<Pixel8>(params[ParamLightColor], offsetof(ParamDefRecord, u.color.value)),
      std::clamp(
          LoadAt<Fixed>(params[ParamLightIntensity], offsetof(ParamDefRecord, u.slider.value)),
          Fixed{0}, kMaxLightIntensity),
  };
  return RenderBevel(in, &params[ParamInput]->u.layer.world, output, settings);
}

}  // namespace facetta
