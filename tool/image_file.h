// Image files as the plug-in's 8-bit worlds, through OpenImageIO: whatever it
// reads comes in, the output's extension names the format written. Alpha is
// taken and written as the file stores it (straight), never premultiplied.
#pragma once

#include <functional>
#include <string>

#include "refhost/image.h"
#include "tool/png_encoder.h"

namespace refhost {
class ThreadPool;
}

namespace facetta_tool {

// The render works in signed 16-bit coordinates and the extent's right and
// bottom, one past the last pixel, must fit too.
inline constexpr int kLargestImageSide = 32767;

// Keeps image reading and writing on the calling thread, so that the tool's
// one pool is all the parallelism there is.
void ConfigureImageLibrary();

// An input ToolError naming `path` when it is missing, a folder or unreadable.
void CheckReadable(const std::string& path);

// The image with extent (0, 0, width, height); an input ToolError naming
// `path` when it is missing, unreadable, corrupt, empty or too large.
refhost::Image ReadImageFile(const std::string& path);

// An output ToolError when no format is known for the extension of `path`.
void CheckOutputFormat(const std::string& path);

// The choices a format leaves to the writer.
struct OutputEncoding {
  int pngCompression = kDefaultPngCompression;
  // Where an encoder splits one image across threads; null: the caller's.
  refhost::ThreadPool* pool = nullptr;
};

// Writes `image` to `path` through a temporary file renamed into place when
// complete, with alpha wherever the format holds it. `beforeCommit` runs
// with the finished temporary file, just before the rename.
void WriteImageFile(const refhost::Image& image, const std::string& path,
                    const std::function<void(const std::string& temporaryPath)>& beforeCommit = {},
                    const OutputEncoding& encoding = {});

}  // namespace facetta_tool
