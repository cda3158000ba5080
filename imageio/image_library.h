// What only the image library does: every format but the native ones, read
// and written, and what its writers hold. It lives in a module of its own,
// loaded the first time a run needs it, so that a run on native formats
// never maps the library or the few hundred libraries it brings.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imageio/image_description.h"
#include "imageio/pixel_source.h"
#include "imageio/sample_type.h"

namespace facetta::imageio {

// What a format's writer does.
struct WriterTraits {
  std::string formatName;
  bool writesFile = true;  // false for formats that make no file (null, term)
  bool alpha = false;
  bool origin = false;
  bool negativeOrigin = false;
  bool displayWindow = false;
  // Whether a file of the format holds several images: pages or parts
  // (severalImages), frames in time with their timing (animation).
  bool severalImages = false;
  bool animation = false;
};

// A frame to be written: its description, final in size, channels, type and
// metadata, and its rows in that type.
struct EncodableFrame {
  ImageDescription description;
  // Rows [firstRow, endRow), packed, interleaved, of description.type.
  std::function<void(int firstRow, int endRow, std::byte* rows)> fillRows;
};

// Writes the frames of an animation into one file one after another, each
// as it comes, so that no more than one need be held at once. A frame's
// metadata gives its delay (FramesPerSecond, see frame_timing.h), the first
// frame's how often the animation plays. Throws an ImageError naming the
// output.
class AnimationWriter {
 public:
  virtual ~AnimationWriter() = default;
  virtual void Add(const EncodableFrame& frame) = 0;
  // Ends the file, once every frame announced is added.
  virtual void Finish() = 0;
};

class ImageLibrary {
 public:
  virtual ~ImageLibrary() = default;
  // Null, with `error` set, for a file the library does not read. The
  // reader hands straight colour where a format lets it choose. An
  // out-of-memory ImageError when no descriptor could be had to open it.
  virtual std::unique_ptr<PixelSource> Open(const std::string& path, std::string& error) = 0;
  // Whether the library's null format would answer for `path`, making up
  // an image for a name that reads no file.
  virtual bool NamesNullFormat(const std::string& path) = 0;
  // The writer for a path's extension or a format's name; none when no
  // format is known.
  virtual std::optional<WriterTraits> Writer(const std::string& pathOrFormat) = 0;
  virtual std::string ExtensionFor(const std::string& formatName) = 0;
  // The types `formatName` stores, learnt by trying its writer on
  // `scratchPath`; empty when it takes every type and converts. A write
  // ImageError naming `shownName` when no descriptor could be had to try.
  virtual std::vector<SampleType> HeldTypes(const std::string& formatName,
                                            const std::string& scratchPath,
                                            const std::string& shownName) = 0;
  // Writes `images` as `formatName` at `path`, in order, each a strip of
  // rows at a time: one image, or the pages, parts or frames of a format
  // whose writer holds several. Throws an ImageError naming `shownName`, and
  // lets through what the images' fillRows throw (a stop).
  virtual void Encode(std::span<const EncodableFrame> images, const std::string& formatName,
                      const std::string& path, const std::string& shownName) = 0;
  // A writer of `frames` frames of an animation as `formatName` at `path`,
  // for a format whose WriterTraits say it holds one.
  virtual std::unique_ptr<AnimationWriter> WriteAnimation(const std::string& formatName,
                                                          const std::string& path,
                                                          const std::string& shownName,
                                                          int frames) = 0;
  // How many threads a format's own decoding and encoding may use (an
  // EXR's blocks): the run's, none beyond the caller's for 1.
  virtual void UseThreads(int threads) = 0;
  virtual void ToDoubles(SampleType type, const void* samples, double* values,
                         std::size_t count) = 0;
  virtual void FromDoubles(const double* values, SampleType type, void* samples,
                           std::size_t count) = 0;
};

// The image library, loaded on the first call. Throws an ImageError when
// the module cannot be found or loaded (out of memory when the address
// space left is too small for it or no descriptor could be had).
ImageLibrary& TheImageLibrary();

// The threads the run has, for the library once it is loaded (see
// ImageLibrary::UseThreads); before it is, for when it is.
void SetImageLibraryThreads(int threads);

// Where else to look for the image library's module, first: for a host that
// is no program of its own (a Python module), whose process's executable
// says nothing of where it is installed.
void AddImageLibraryFolder(const std::string& folder);

// The name the module's entry point has.
inline constexpr char kImageLibraryEntry[] = "FacettaImageLibrary";

}  // namespace facetta::imageio
