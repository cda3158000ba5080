// PNG outputs through the tool's own encoder, straight into the temporary
// file of an AtomicFile. Every write's result is checked and the file is
// flushed before it is renamed, which catches a write cut short (a full
// disk, a file-size limit) without reading the file back.
#pragma once

#include <string>

#include "tool/atomic_file.h"
#include "tool/png_encoder.h"

namespace refhost {
class ThreadPool;
}

namespace facetta_tool {

// Throws an output ToolError naming `path` when the file cannot be written
// or PNG cannot hold what it is given.
void WritePngFile(AtomicFile& file, const std::string& path, const PngPixels& pixels,
                  const PngMetadata& metadata, int compression, refhost::ThreadPool* pool);

}  // namespace facetta_tool
