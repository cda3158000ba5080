// How a file holds colour under alpha. The effect reads and writes straight
// colour; files hold either kind, and each is read and written in its own.
#pragma once

#include <string>

#include "imageio/image_description.h"

namespace facetta::imageio {

enum class AlphaConvention {
  kStraight,    // colour as seen, alpha beside it (PNG, TGA, DPX, ...)
  kAssociated,  // colour already multiplied by alpha (EXR, most TIFFs)
};

// The convention of the pixels an input opened with the unassociated-alpha
// hint hands over: straight where the reader says the file stores it so, or
// where the format has no rule of its own (nothing divided, nothing
// multiplied); associated for EXR, for TIFF that do not say straight and for
// TGA that say premultiplied.
AlphaConvention StoredConvention(const std::string& formatName,
                                 const ImageDescription& description);

// The convention an output of `formatName` is written in: EXR is associated
// by definition, TIFF keeps the input's (it holds both, and either copies
// exactly), every other format is straight.
AlphaConvention WrittenConvention(const std::string& formatName, AlphaConvention input);

// Tells the writer that the pixels it is handed are already in `convention`,
// so that it stores them as they are.
void MarkConvention(Metadata& metadata, AlphaConvention convention);

}  // namespace facetta::imageio
