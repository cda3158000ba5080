// The bevel shading: BevelContext, everything one frame's shading needs,
// filled once per frame by the render pass and only read by the shading pass,
// and ShadeBevelPixel, the pixel function of that pass.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "render/bounds_scan.h"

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
  // What the kernel would otherwise redo per pixel, the same for the whole
  // frame; PrepareShading fills it from the fields above.
  int32_t bandCeiling;  // bevelWidth in whole pixels, rounded up
  int32_t bandFloor;    // and down
  // A side's key is its distance in the bits from 14 up and its rank (0
  // right, 1 left, 2 bottom, 3 top) in bits 12 and 13, so the smallest of the
  // four keys names the nearest side with ties broken as the shading breaks
  // them, and the rank bits are the byte offset of that side's litChannel
  // tables. Keys from xKey = x << 14 and yKey = y << 14: right
  // rightKeyOrigin - xKey, left xKey - leftKeyOrigin, bottom
  // bottomKeyOrigin - yKey, top yKey - topKeyOrigin.
  int32_t rightKeyOrigin;
  int32_t leftKeyOrigin;
  int32_t bottomKeyOrigin;
  int32_t topKeyOrigin;
  // Keys up to it are lit in full; above it a pixel is blended, copied or,
  // when the keys are not exact, shaded step by step.
  int32_t litKeyAbove;
  int32_t copyKeyAbove;        // keys above it are beyond the band: copied (none
                               // when the keys are not exact)
  int32_t blendKeyAbove;       // keys above it, up to copyKeyAbove, are blended
  uint32_t blendSourceWeight;  // the source's weight in a blend, 65536 - frac
  // Whether the nearest side always has the smallest key: so when, for every
  // output pixel, the nearer horizontal and the nearer vertical distance lie
  // within 16 bits, where reducing them changes nothing.
  bool keysExact;
  // The lit value of every channel byte under each side's light and the light
  // colour, already in its place in a pixel read as a little-endian word, so
  // a lit pixel is the source's alpha OR-ed with three entries:
  // litChannel[rank][channel][byte], channels red, green, blue (the fourth
  // keeps each side's tables a power of two apart).
  uint32_t litChannel[4][4][256];
  // The bounds scan's boxes, one per slot of threads, which the box above is
  // merged from once the scan is over.
  BoundsScan scan;
};

// Completes the context once the box, bevelWidth, faceLight and lightColor
// are set, before the shading pass over `outputExtent`. The extent and the box
// lie within 16 bits.
void PrepareShading(BevelContext& context, const HostRect& outputExtent);

int32_t ShadeBevelPixel(void* context, int32_t x, int32_t y, const Pixel8* source,
                        Pixel8* destination);

}  // namespace facetta
