// The frei0r API as this module declares it: the header has no C++ guards, and
// its functions are the only symbols the module exports (everything else is
// built hidden).
#pragma once

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop
