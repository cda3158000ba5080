// What the 8-bit effect works on. It was made for picture values, encoded
// as an 8-bit file encodes them; linear light in floats, given to it as they
// stand, would be quantised in steps of 1/255 of light, banding in the
// shadows and lighting the edge darker than the sRGB picture's. So linear
// float data is encoded with the sRGB transfer function for the effect, and
// decoded again where the effect changed a pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imageio/image_description.h"

namespace facetta::imageio {

enum class WorkingSpace {
  kAsStored,  // the file's values, as 8-bit files hold them
  kSrgb,      // linear values encoded with the sRGB transfer function
};

// --working-space: "srgb" encodes linear float data, "linear" gives the
// effect the values as they stand; none takes the default for the file.
enum class WorkingSpaceChoice { kSrgb, kLinear };
std::optional<WorkingSpaceChoice> ParseWorkingSpace(const std::string& name);

// The working space of a file: sRGB for half, float and double data whose
// colour space is linear or unstated (EXR's, a float TIFF's), unless
// `choice` says linear; the values as stored for integer data, which is
// encoded already.
WorkingSpace WorkingSpaceOf(const ImageDescription& description,
                            std::optional<WorkingSpaceChoice> choice);

// The sRGB transfer function and its inverse, on 0..1; values outside are
// held to it.
double EncodeSrgb(double linear);
double DecodeSrgb(double encoded);

// The 8-bit step nearest to a value of 0..1; out of range values are held to
// it and NaN is 0.
uint8_t NearestStep(double value);

// The sRGB curve where only 8 bits are kept, without a power per sample: the step
// nearest EncodeSrgb(linear), as NearestStep rounds it, found among the
// linear values where each step begins; and DecodeSrgb of step / 255.
uint8_t EncodeSrgbStep(double linear);
double DecodeSrgbStep(uint8_t step);

}  // namespace facetta::imageio
