// The least a pixel function can do for each of the effect's two passes, built
// as a module of its own so that the host reaches them through a pointer into
// another library, exactly as it reaches the effect's.
#include <cstdint>

#include "host/host_interface.h"

extern "C" {

// A bounds scan that never finds anything to move: one load of the alpha and
// one compare with the context's threshold, which no alpha exceeds (255), so
// the store is never made but cannot be optimised away.
__attribute__((visibility("default"))) int32_t FacettaFloorCompareAlpha(void* context, int32_t x,
                                                                        int32_t /*y*/,
                                                                        const Pixel8* /*source*/,
                                                                        Pixel8* destination) {
  auto& threshold = *static_cast<int32_t*>(context);
  if (destination->alpha > threshold) threshold = x;
  return 0;
}

// A shading pass that keeps every pixel: four bytes in, four bytes out.
__attribute__((visibility("default"))) int32_t FacettaFloorCopyPixel(void* /*context*/,
                                                                     int32_t /*x*/, int32_t /*y*/,
                                                                     const Pixel8* source,
                                                                     Pixel8* destination) {
  *destination = *source;
  return 0;
}
}
