#include "refhost/world.h"

#include <cstring>

namespace facetta::refhost {

// The pointer and stride travel in the record's host bytes, so a copy of the
// record (as the input layer's parameter holds) reaches the same pixels.
static_assert(sizeof(WorldPixels) <= sizeof(WorldRecord::hostData));

void AttachPixels(WorldRecord& world, const HostRect& extent, Pixel8* origin,
                  std::ptrdiff_t rowBytes) {
  const WorldPixels pixels{origin, rowBytes};
  std::memset(world.hostData, 0, sizeof world.hostData);
  std::memcpy(world.hostData, &pixels, sizeof pixels);
  world.extent = extent;
}

WorldPixels PixelsOf(const WorldRecord& world) {
  WorldPixels pixels;
  std::memcpy(&pixels, world.hostData, sizeof pixels);
  return pixels;
}

}  // namespace facetta::refhost
