// PNG outputs through the tool's own encoder: the frame's rows filtered and
// deflated in bands across the pool, with what the frame's attributes say of the pixels
// (colour profile or sRGB, gamma, resolution, text) in the file's chunks.
// Every write's result is checked and the file is flushed before it is
// renamed, which catches a write cut short (a full disk, a file-size limit)
// without reading the file back.
#pragma once

#include <array>
#include <string>

#include "imageio/image_encoder.h"

namespace facetta::imageio {

// The sample types the encoder stores, shallowest first.
inline constexpr std::array<OIIO::TypeDesc, 2> kPngSampleTypes{OIIO::TypeDesc::UINT8,
                                                               OIIO::TypeDesc::UINT16};

// A FrameEncoder for "png".
void EncodePng(const EncodableFrame& frame, const std::string& formatName, const std::string& path,
               const std::string& shownName);

// The chunks that say what OpenImageIO's attributes of `spec` say; text under
// PNG's own keywords where it has one (Description, Author, Title, Creation
// Time), else under the attribute's name.
png::PngMetadata PngMetadataOf(const OIIO::ImageSpec& spec);

// The attribute a PNG text chunk's keyword stands for, the other way round.
std::string AttributeOfPngKeyword(const std::string& keyword);

// Adds the text chunks after the pixel data of the PNG file at `path` to
// `spec`, named as the image library names the same keyword before the
// pixels; an attribute `spec` already has is kept. The image library's PNG
// reader stops at the pixels, and some writers put comments after them.
void AddTextAfterPixels(const std::string& path, OIIO::ImageSpec& spec);

}  // namespace facetta::imageio
