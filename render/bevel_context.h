// Everything one frame's shading needs, filled once per frame by the render
// pass and only read by the shading pass.
#pragma once

#include <cstdint>

#include "host/host_interface.h"

namespace facetta {

// Faces of the box: indexes into faceLight.
enum Face : int32_t { FaceTop = 0, FaceLeft = 1, FaceBottom = 2, FaceRight = 3 };

struct BevelContext {
  // The opaque box; all four bounds inclusive, unlike a HostRect.
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
  int16_t boxWidth;   // right - left
  int16_t boxHeight;  // bottom - top
  Fixed bevelWidth;   // band width in pixels
  Fixed faceLight[4];
  Pixel8 lightColor;
  // bevelWidth in whole pixels, rounded up and down, so the kernel does not
  // redo per pixel what is the same for the whole frame.
  int32_t bandCeiling;
  int32_t bandFloor;
};

int32_t ShadeBevelPixel(void* context, int32_t x, int32_t y, const Pixel8* source,
                        Pixel8* destination);

}  // namespace facetta
