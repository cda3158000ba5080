// The image library's description of an image and the tool's, one into the
// other, every attribute with its name, type and values.
#pragma once

#include <OpenImageIO/imageio.h>

#include "imageio/image_description.h"

namespace facetta::imageio::oiio {

OIIO::TypeDesc TypeOf(SampleType type);
SampleType SampleTypeOf(OIIO::TypeDesc type);

ImageDescription DescriptionOf(const OIIO::ImageSpec& spec);
OIIO::ImageSpec SpecOf(const ImageDescription& description);

}  // namespace facetta::imageio::oiio
