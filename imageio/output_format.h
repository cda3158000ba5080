// What an output is written as: the format its extension (or --format)
// names, refused when it writes no file, and the data type the format stores
// for the one asked for.
#pragma once

#include <string>

#include "imageio/image_library.h"
#include "imageio/sample_type.h"

namespace facetta::imageio {

// The writer for `pathOrFormat`: a path whose extension names the format,
// or a format's name or extension. An output ImageError naming `shownName`
// when no format is known, or when the format writes no file (null, term).
WriterTraits WriterFor(const std::string& pathOrFormat, const std::string& shownName);

// An extension a file of the format `formatName` has, with its dot.
std::string ExtensionFor(const std::string& formatName);

// The type an output of `formatName` stores: `wanted` where the format holds
// it; otherwise, for the file's own type (`chosen` false), the smallest the
// format holds that keeps every value, or else its deepest. A type chosen
// with -d that the format cannot hold is an output ImageError. `scratchPath`
// is a file the format may be tried on.
SampleType StoredType(const std::string& formatName, SampleType wanted, bool chosen,
                      const std::string& scratchPath, const std::string& shownName);

}  // namespace facetta::imageio
