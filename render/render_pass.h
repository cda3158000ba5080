// The render of one frame: a bounds scan and a shading pass, both driven by
// the host's pixel iteration, from settings already decoded from the
// parameter records.
#pragma once

#include <cstdint>

#include "host/host_interface.h"

namespace facetta {

// The four user settings as the parameter records hold them. The render does
// its arithmetic exactly only within the declared ranges of the edge
// thickness (0 to 0.5) and the light intensity (0 to 1.0); the light angle
// may be any Fixed number of degrees.
struct BevelSettings {
  Fixed edgeThickness;
  Fixed lightAngle;
  Pixel8 lightColor;
  Fixed lightIntensity;
};

// Renders `input` into `output` through the services of `in`: a copy for an
// edge thickness of 0, a clear for a layer without an opaque box, the bevel
// otherwise. Returns the code of the last host service it called, or
// ErrLayerOutOfRange, before touching the output, for a layer beyond the
// 16 bits the box is kept in.
int32_t RenderBevel(HostInRecord* in, WorldRecord* input, WorldRecord* output,
                    const BevelSettings& settings);

}  // namespace facetta
