// PNG as a native format: files read and written by the project's own codec,
// their metadata in the image library's names and types, as its PNG reader
// and writer give them, so that a PNG's metadata reaches any output alike.
#pragma once

#include <memory>
#include <string>

#include "imageio/image_description.h"
#include "imageio/image_library.h"
#include "imageio/pixel_source.h"
#include "imageio/png/png_encoder.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::imageio {

// The setting that takes PNG's compression level, 0 to 9.
inline constexpr char kPngCompressionSetting[] = "png:compressionLevel";

// A source for the PNG at `path` when the project's decoder reads all of it:
// 8 or 16 bits of grey, grey and alpha, RGB or RGBA, not interlaced, and no
// chunk before the pixels whose meaning the image library gives otherwise
// (a colour profile, Exif, XMP, a transparent colour, chunks it does not
// know). Null otherwise, and the image library reads it; an out-of-memory
// ImageError when no descriptor could be had to open it.
std::unique_ptr<PixelSource> OpenPng(const std::string& path);

// The chromaticities of a file, white point, red, green and blue as x, y
// pairs, as the image library names them for the formats that hold them.
inline constexpr char kChromaticities[] = "chromaticities";
inline constexpr AttributeType kChromaticitiesType{static_cast<uint8_t>(SampleType::kFloat), 1, 0,
                                                   8};

// A PNG's gAMA as the file has it (100000 times its gamma) and its sRGB
// rendering intent, which the image library's names do not hold exactly.
inline constexpr char kPngGamma[] = "png:gAMA";
inline constexpr char kPngSrgbIntent[] = "png:sRGBIntent";

// Adds what the image library's PNG reader leaves out of the file at `path`:
// the text chunks after the pixel data (some writers put their comments
// there), named as the library names the same keyword before the pixels,
// the chromaticities of a cHRM chunk, the exact gamma and the sRGB intent.
// An attribute `metadata` already has is kept.
void AddPngMetadataTheLibraryLeaves(const std::string& path, Metadata& metadata);

// Writes `frame` through the project's encoder at `compression`, bands
// deflated on `pool` (null: the calling thread). Throws an ImageError naming
// `shownName`.
void EncodePng(const EncodableFrame& frame, int compression, util::ThreadPool* pool,
               const std::string& path, const std::string& shownName);

// A writer of an animated PNG of `frames` frames at `path`, each written
// whole as it is added; throws as EncodePng.
std::unique_ptr<AnimationWriter> WriteApng(const std::string& path, const std::string& shownName,
                                           int frames, int compression, util::ThreadPool* pool);

// The chunks that say what `metadata` says; text under PNG's own keywords
// where it has one (Description, Author, Title, Creation Time), else under
// the attribute's name.
png::PngMetadata PngMetadataOf(const Metadata& metadata);

// The attribute a PNG text chunk's keyword stands for, the other way round.
std::string AttributeOfPngKeyword(const std::string& keyword);

}  // namespace facetta::imageio
