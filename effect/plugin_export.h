// The plug-in's exported surface: everything else is hidden (the build sets
// -fvisibility=hidden and a version script), so a host sees only these names.
#pragma once

#define FACETTA_EXPORT extern "C" __attribute__((visibility("default")))
