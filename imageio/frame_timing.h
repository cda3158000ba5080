// How long each frame of an animation shows, as the image library names it
// for every format that holds frames: "FramesPerSecond", a rational, per
// frame (a GIF's delays differ from frame to frame), and how many times
// the animation plays.
#pragma once

#include <optional>
#include <utility>

#include "imageio/image_description.h"

namespace facetta::imageio {

inline constexpr char kFramesPerSecond[] = "FramesPerSecond";
inline constexpr char kLoopCount[] = "oiio:LoopCount";  // 0: forever
// Two ints, numerator and denominator, meant as a ratio.
inline constexpr AttributeType kRationalAttribute{static_cast<uint8_t>(SampleType::kInt32), 2, 7,
                                                  0};

Attribute FramesPerSecondAttribute(int numerator, int denominator);

// Numerator and denominator, both above 0; none when `metadata` has none.
std::optional<std::pair<int, int>> FramesPerSecondOf(const Metadata& metadata);

}  // namespace facetta::imageio
