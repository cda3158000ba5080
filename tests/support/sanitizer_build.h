// Which sanitizer this build carries, for the checks that cannot hold under
// one: resident memory (freed blocks sit in quarantine) and address-space
// limits (the shadow memory takes terabytes of it). Asked as the tool asks.
#pragma once

#include "util/sanitizer_build.h"

namespace facetta::test {

#if defined(FACETTA_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(FACETTA_THREAD_SANITIZER)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace facetta::test
