// An input file read for the effect: opened and checked before any pixel is
// decoded, then decoded in strips of rows, so that a file whose data runs
// short fails before its whole frame is allocated and an interruption stops
// a read between two strips.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/alpha_convention.h"
#include "imageio/image_description.h"
#include "imageio/pixel_channels.h"
#include "imageio/pixel_source.h"
#include "imageio/working_space.h"
#include "refhost/image.h"
#include "util/frame_memory.h"
#include "util/thread_pool.h"

namespace facetta::imageio {

// The render works in signed 16-bit coordinates and the extent's right and
// bottom, one past the last pixel, must fit too.
inline constexpr int kLargestImageSide = 32767;

// A file's pixels at their own depth and in their own channels, kept in the
// strips they were decoded in.
class FullDepthPixels {
 public:
  FullDepthPixels() = default;
  FullDepthPixels(SampleType type, int channels, int width);

  bool empty() const { return strips_.empty(); }
  SampleType type() const { return type_; }
  std::size_t rowBytes() const { return rowBytes_; }
  // Room for the next `rows` rows, below those already added.
  std::byte* AddStrip(int rows);
  const std::byte* row(int y) const;

 private:
  struct Strip {
    int firstRow;
    std::vector<std::byte, util::FrameAllocator<std::byte>> bytes;  // written whole before read
  };
  SampleType type_ = SampleType::kUInt8;
  std::size_t rowBytes_ = 0;
  std::vector<Strip> strips_;
};

// What a file holds, as the effect and the writer need it.
struct SourceImage {
  ImageDescription description;  // size, type, channels and metadata as the file has them
  std::string formatName;
  ChannelRoles roles;
  AlphaConvention convention = AlphaConvention::kStraight;
  // Empty when `pixels` holds the file's values exactly (8-bit straight).
  FullDepthPixels fullDepth;
  // Straight 8-bit colour: the frame the effect reads, extent (0, 0, w, h).
  refhost::Image pixels;
  // What the 8-bit colour encodes: the file's values, or its linear values
  // encoded as sRGB.
  WorkingSpace workingSpace = WorkingSpace::kAsStored;
};

// Whether pixels of `type` in `roles` and `convention` need their own
// values kept beside the 8-bit frame: all but straight 8-bit ones, which the
// frame holds exactly.
bool KeepsFullDepth(SampleType type, const ChannelRoles& roles, AlphaConvention convention);

// The straight 8-bit frame the effect reads of full-depth `values`, colour
// encoded as sRGB first in that working space.
refhost::Image StraightFrameOf(const FullDepthPixels& values, const ChannelRoles& roles,
                               AlphaConvention convention, WorkingSpace space, int width,
                               int height, util::ThreadPool* pool);

// The source of the file at `path`, native else the image library's; an
// input ImageError naming `shownName` when neither reads it.
std::unique_ptr<PixelSource> OpenImageSource(const std::string& path, const std::string& shownName);

// What the file at `path` holds, from its header: its pages, parts or
// frames. An input ImageError naming `shownName` when it is no readable image.
HeldImages HeldImagesOf(const std::string& path, const std::string& shownName);

// "2 images (0: "left" 64 x 48, 4 channels; 1: ...)": the pages or parts
// of `held`, each by its index, name, size and channels.
std::string HeldImagesText(const HeldImages& held);
// One of them: its name if it has one, size and channels.
std::string HeldImageText(const HeldImage& image);

// How messages name image `index` of a file holding `held`: a frame
// counted from 1 of the frames, a page or part by its index and name.
std::string ImageInFileName(const std::string& shownName, const HeldImages& held, int index);

class ImageReader {
 public:
  // Opens `path` and checks its header; `shownName` is what messages call
  // it. Throws an input ImageError for a file that is not a readable image,
  // holds several images (pages, parts or frames) and `image` says none, is
  // empty, too large, deep, or has channels other than grey, RGB and alpha.
  // With `image`, reads that image of the file (0 the first), in the order
  // held() lists them, and messages name it too.
  ImageReader(const std::string& path, const std::string& shownName,
              std::optional<int> image = std::nullopt);
  // The same on `source`, open on `path` (another reader's, from
  // TakeSource), moved forward to `image`: the frames of a movie read one
  // after another from one source rather than each sought from its start.
  ImageReader(std::unique_ptr<PixelSource> source, const std::string& path,
              const std::string& shownName, std::optional<int> image);
  // The source, standing at the image read, for the reader of a later one.
  std::unique_ptr<PixelSource> TakeSource() { return std::move(source_); }
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  const ImageDescription& description() const;
  std::string formatName() const { return source_->formatName(); }
  // What the file holds; the reader reads one of it.
  const HeldImages& held() const { return held_; }
  // What messages call the image read.
  const std::string& shownName() const { return shownName_; }
  // The header's metadata with what a format keeps elsewhere in the file
  // (a PNG's text after its pixels, its chromaticities), which Read adds too.
  Metadata FullMetadata() const;
  const ChannelRoles& roles() const { return roles_; }
  AlphaConvention convention() const { return convention_; }
  // The most memory the frame takes from decoding until it is written.
  std::size_t MemoryNeeded() const;
  // Decodes every pixel, converting the rows on `pool` when there is one; the
  // description it returns has the metadata a format keeps after its pixels
  // too. Throws an input ImageError when the data is cut short or damaged,
  // and a stopped one when the run is stopped.
  // `workingSpace` chooses what the 8-bit colour encodes (none: the file's
  // default, see working_space.h).
  SourceImage Read(util::ThreadPool* pool = nullptr,
                   std::optional<WorkingSpaceChoice> workingSpace = std::nullopt);
  // Decodes every pixel into one strip's room and keeps none: whether the
  // file is whole. A stop still throws.
  bool DecodesWhole();

 private:
  bool KeepsFullDepth() const;
  // Every row, strip by strip, into the room `destination` gives for each,
  // telling `delivered` the rows of each strip once they are in; throws an
  // input ImageError for the first strip that cannot be read. With a pool
  // of several threads, a source with two stages runs them at once.
  void DecodeStrips(SampleType type, std::size_t rowBytes,
                    const std::function<std::byte*(int rows)>& destination,
                    const std::function<void(int firstRow, int endRow)>& delivered = {},
                    util::ThreadPool* pool = nullptr);
  void DecodeStagedStrips(std::size_t rowBytes,
                          const std::function<std::byte*(int rows)>& destination,
                          const std::function<void(int firstRow, int endRow)>& delivered,
                          util::ThreadPool& pool);
  [[noreturn]] void RefuseStrip(int firstRow, int endRow, const std::string& complaint) const;

  std::string path_;
  std::string shownName_;
  std::unique_ptr<PixelSource> source_;
  HeldImages held_;
  ChannelRoles roles_;
  AlphaConvention convention_ = AlphaConvention::kStraight;
};

}  // namespace facetta::imageio
