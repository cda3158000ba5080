// PNG outputs through the tool's own encoder: the frame's rows filtered and
// deflated in bands across the pool, with what the frame's attributes say of the pixels
// (colour profile or sRGB, gamma, resolution, text) in the file's chunks.
// Every write's result is checked and the file is flushed before it is
// renamed, which catches a write cut short (a full disk, a file-size limit)
// without reading the file back.
#pragma once

#include <string>

#include "tool/image_encoder.h"

namespace facetta_tool {

// A FrameEncoder for "png".
void EncodePng(const EncodableFrame& frame, const std::string& formatName, const std::string& path,
               const std::string& shownName);

// The chunks that say what OpenImageIO's attributes of `spec` say, under
// the keywords OpenImageIO's own PNG reader maps back to them.
PngMetadata PngMetadataOf(const OIIO::ImageSpec& spec);

}  // namespace facetta_tool
