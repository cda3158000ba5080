// Where the reference host keeps a world's pixels: in the host-owned bytes of
// the WorldRecord, so a record copied into a parameter still reaches them.
#pragma once

#include <cstddef>

#include "host/host_interface.h"

namespace facetta::refhost {

struct WorldPixels {
  Pixel8* origin = nullptr;     // the pixel at (extent.left, extent.top)
  std::ptrdiff_t rowBytes = 0;  // distance between rows, at least width * 4
};

// Points `world` at pixels laid out row by row from `origin`.
void AttachPixels(WorldRecord& world, const HostRect& extent, Pixel8* origin,
                  std::ptrdiff_t rowBytes);
WorldPixels PixelsOf(const WorldRecord& world);

// The pixel at absolute (x, y); the caller keeps (x, y) inside the extent.
inline Pixel8* PixelAt(const WorldPixels& pixels, const HostRect& extent, int32_t x, int32_t y) {
  return reinterpret_cast<Pixel8*>(reinterpret_cast<unsigned char*>(pixels.origin) +
                                   static_cast<std::ptrdiff_t>(y - extent.top) * pixels.rowBytes) +
         (x - extent.left);
}

}  // namespace facetta::refhost
