// Image files in and out of the plug-in's 8-bit worlds, natively or through
// the image library: whatever it reads comes in, read in its own alpha
// convention; the output's
// extension (or --format) names the format written, in the input's data type
// where the format holds it, in the format's own alpha convention, with the
// input's channels and metadata.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "imageio/image_reader.h"
#include "imageio/native_formats.h"
#include "imageio/sample_type.h"
#include "imageio/working_space.h"
#include "refhost/image.h"

namespace facetta::util {
class AtomicFile;
class ThreadPool;
}  // namespace facetta::util

namespace facetta::imageio {

// An input ImageError naming `path` when it is missing, a folder or unreadable.
void CheckReadable(const std::string& path);

// How outputs are written.
struct OutputSettings {
  // -d: the data type stored; none keeps the input's.
  std::optional<SampleType> dataFormat;
  // --format: the format of an output with no extension to say it ("-").
  std::string format;
  // Each format's own settings by their namespaced names
  // ("png:compressionLevel"); a format takes its defaults for the others.
  FormatSettings formatSettings;
  // --quality: the quality a lossy format's writer is given, 1 to 100; none
  // leaves it the input's where the file says it, else the writer's default.
  std::optional<int> quality;
  // --working-space: what the effect works on for linear float data.
  std::optional<WorkingSpaceChoice> workingSpace;
  // Where an encoder may split one frame across threads; null: the caller's.
  util::ThreadPool* pool = nullptr;
  // Who puts a finished output file in place: none, the writer before it
  // returns; else this takes the file, complete under its temporary name, to
  // flush it to disk and rename it (AtomicFile::Commit) on a thread of its
  // own, so that the writer's thread goes on to the next frame meanwhile.
  std::function<void(std::unique_ptr<util::AtomicFile> file)> commit;
};

// An output ImageError when `path` names no format that writes files, or
// `settings` a type or format that does not fit it.
void CheckOutputFormat(const std::string& path, const OutputSettings& settings = {});

// Writes what the effect made of `source` (`rendered`) to `path` ("-" is
// standard output) through a temporary file renamed into place when
// complete and read back whole. `beforeCommit` runs with the finished
// temporary file, just before the rename.
// Returns how many pixels the effect changed from a colour above 1, which it
// clipped to 1.
std::size_t WriteRenderedImage(
    const SourceImage& source, const refhost::Image& rendered, const std::string& path,
    const OutputSettings& settings,
    const std::function<void(const std::string& temporaryPath)>& beforeCommit = {});

// The image with extent (0, 0, width, height) as straight 8-bit colour; an
// input ImageError naming `path` when it is missing, unreadable, corrupt,
// empty or too large.
refhost::Image ReadImageFile(const std::string& path);

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size the header of `path` declares; none when it does not open as an image.
std::optional<ImageSize> DeclaredImageSize(const std::string& path);

// The size of `path` when all its pixels decode, read a strip at a time;
// none when it is missing, unreadable or cut short.
std::optional<ImageSize> WholeImageSize(const std::string& path);

// Writes `image` to `path` as 8-bit straight colour, with alpha wherever the
// format holds it.
void WriteImageFile(const refhost::Image& image, const std::string& path,
                    const std::function<void(const std::string& temporaryPath)>& beforeCommit = {});

}  // namespace facetta::imageio
