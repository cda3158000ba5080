// What the adapter's tests render: a frame with an opaque box inside a clear
// margin, partial alpha and channels that differ from pixel to pixel, and the
// frame the plug-in makes of it when refhost drives it directly, as
// `facetta render` does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "refhost/effect_host.h"
#include "refhost/image.h"

namespace frei0r_test {

// Different seeds move the box and change every colour.
facetta::refhost::Image PatternImage(int32_t width, int32_t height, int seed);

// From a session of the built plug-in kept for the whole test program.
const std::vector<ParamDefRecord>& PluginDefinitions();
facetta::refhost::ParamValues PluginDefaults();
facetta::refhost::Image HostRender(const facetta::refhost::Image& input,
                                   const facetta::refhost::ParamValues& values);

// frei0r's RGBA8888: rows packed, bytes red, green, blue, alpha.
std::vector<uint8_t> RgbaBytes(const facetta::refhost::Image& image);

// Empty when both frames hold the same bytes; otherwise the first pixel that
// differs, both ways, for a failure message that can be read.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            int32_t width);

}  // namespace frei0r_test
