// Image files as the plug-in's 8-bit worlds, through OpenImageIO: whatever it
// reads comes in, the output's extension names the format written. Alpha is
// taken and written as the file stores it (straight), never premultiplied.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "refhost/image.h"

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

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size the header of `path` declares; none when it does not open as an image.
std::optional<ImageSize> DeclaredImageSize(const std::string& path);

// The size of `path` when all its pixels decode; none when it is missing,
// unreadable or cut short.
std::optional<ImageSize> WholeImageSize(const std::string& path);

// An output ToolError when no format is known for the extension of `path`.
void CheckOutputFormat(const std::string& path);

// Writes `image` to `path` through a temporary file renamed into place when
// complete, with alpha wherever the format holds it. `beforeCommit` runs
// with the finished temporary file, just before the rename.
void WriteImageFile(const refhost::Image& image, const std::string& path,
                    const std::function<void(const std::string& temporaryPath)>& beforeCommit = {});

}  // namespace facetta_tool
