// The formats read and written without the image library, one row each:
// what the format is called and by which extensions, what its writer holds,
// its reader and writer. Generic reading and writing ask this table; a
// format it does not list goes to the image library.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imageio/image_description.h"
#include "imageio/image_library.h"
#include "imageio/pixel_source.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::imageio {

// Settings of one format, named as the image library names them:
// "png:compressionLevel".
using FormatSettings = std::map<std::string, int>;

struct NativeFormat {
  const char* name;                     // the image library's name for it
  std::vector<std::string> extensions;  // lower case, with the dot; the first is written
  std::vector<SampleType> heldTypes;    // shallowest first
  WriterTraits writer;
  // The setting that takes the format's compression level (null: none), and
  // the level's range and default.
  const char* compressionSetting;
  int leastCompression;
  int mostCompression;
  int defaultCompression;
  // A source for the file at `path` when it is of this format and this
  // reader takes all of it; null otherwise (null: the library reads them all).
  std::unique_ptr<PixelSource> (*open)(const std::string& path);
  // Adds what the file keeps that the image library's reader leaves out, once
  // the pixels are read, whichever reader read them.
  void (*addWhatTheLibraryLeaves)(const std::string& path, Metadata& metadata);
  // Whether the encoder below writes `frame` (null: every frame); the image
  // library writes the others.
  bool (*writesHere)(const EncodableFrame& frame);
  // Writes a frame of a held type at `compression`; throws an ImageError
  // naming `shownName`.
  void (*encode)(const EncodableFrame& frame, int compression, util::ThreadPool* pool,
                 const std::string& path, const std::string& shownName);
  // A writer of an animation of `frames` frames, for a format whose writer
  // holds one (null: none).
  std::unique_ptr<AnimationWriter> (*writeAnimation)(const std::string& path,
                                                     const std::string& shownName, int frames,
                                                     int compression, util::ThreadPool* pool);
};

// The compression level `settings` give `format`'s encoder, else its default.
int CompressionOf(const NativeFormat& format, const FormatSettings& settings);

// The row for a format's name, or for a path's or a name's extension; null
// for one the table does not list.
const NativeFormat* NativeFormatNamed(const std::string& name);
const NativeFormat* NativeFormatFor(const std::string& pathOrFormat);

// The row whose encoder writes `frame` as `formatName`; null when the image
// library writes it.
const NativeFormat* NativeEncoderFor(const std::string& formatName, const EncodableFrame& frame);

// A native format's reader where it reads all of the file at `path`, else
// the image library's; null, with the library's `error`, for a file neither
// reads.
std::unique_ptr<PixelSource> OpenSource(const std::string& path, std::string& error);

}  // namespace facetta::imageio
