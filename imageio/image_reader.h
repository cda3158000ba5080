// An input file read for the effect: opened and checked before any pixel is
// decoded, then decoded in strips of rows, so that a file whose data runs
// short fails before its whole frame is allocated and an interruption stops
// a read between two strips.
#pragma once

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageio/alpha_convention.h"
#include "imageio/pixel_channels.h"
#include "imageio/png/png_row_decoder.h"
#include "refhost/image.h"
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
  FullDepthPixels(OIIO::TypeDesc type, int channels, int width);

  bool empty() const { return strips_.empty(); }
  OIIO::TypeDesc type() const { return type_; }
  std::size_t rowBytes() const { return rowBytes_; }
  // Room for the next `rows` rows, below those already added.
  std::byte* AddStrip(int rows);
  const std::byte* row(int y) const;
  void Clear();

 private:
  struct Strip {
    int firstRow;
    std::vector<std::byte> bytes;
  };
  OIIO::TypeDesc type_;
  std::size_t rowBytes_ = 0;
  std::vector<Strip> strips_;
};

// What a file holds, as the effect and the writer need it.
struct SourceImage {
  OIIO::ImageSpec spec;  // size, type, channels and metadata as the file has them
  std::string formatName;
  ChannelRoles roles;
  AlphaConvention convention = AlphaConvention::kStraight;
  // Empty when `pixels` holds the file's values exactly (8-bit straight).
  FullDepthPixels fullDepth;
  // Straight 8-bit colour: the frame the effect reads, extent (0, 0, w, h).
  refhost::Image pixels;
};

class ImageReader {
 public:
  // Opens `path` and checks its header; `shownName` is what messages call
  // it. Throws an input ImageError for a file that is not a readable image,
  // is empty, too large, deep, or has channels other than grey, RGB and alpha.
  ImageReader(const std::string& path, const std::string& shownName);
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  const OIIO::ImageSpec& spec() const;
  // The most memory the frame takes from decoding until it is written.
  std::size_t MemoryNeeded() const;
  // Decodes every pixel, converting the rows on `pool` when there is one; the
  // ImageSpec it returns has the text a PNG keeps after its pixels too.
  // Throws an input ImageError when the data is cut short or damaged, and an
  // interruption ImageError when the run is stopped.
  SourceImage Read(util::ThreadPool* pool = nullptr);
  // Decodes every pixel into one strip's room and keeps none: whether the
  // file is whole. An interruption still throws.
  bool DecodesWhole();

 private:
  bool KeepsFullDepth() const;
  // Every row, strip by strip, into the room `destination` gives for each,
  // telling `delivered` the rows of each strip once they are in; throws an
  // input ImageError for the first strip that cannot be read. With a pool
  // of several threads, the tool's own PNG decoding runs in two stages.
  void DecodeStrips(OIIO::TypeDesc type, std::size_t rowBytes,
                    const std::function<std::byte*(int rows)>& destination,
                    const std::function<void(int firstRow, int endRow)>& delivered = {},
                    util::ThreadPool* pool = nullptr);
  void DecodePngStrips(std::size_t rowBytes, const std::function<std::byte*(int rows)>& destination,
                       const std::function<void(int firstRow, int endRow)>& delivered,
                       util::ThreadPool& pool);
  [[noreturn]] void RefuseStrip(int firstRow, int endRow, const std::string& complaint) const;
  // Rows [ybegin, yend) of the file's own coordinates, all channels, in
  // `type`; strips come in order. False, or a non-empty complaint, when
  // they cannot be read.
  bool ReadStrip(int ybegin, int yend, OIIO::TypeDesc type, std::byte* strip,
                 std::string& complaint);
  // The same through the image library.
  bool ReadNativeOrConverted(int ybegin, int yend, OIIO::TypeDesc type, std::byte* strip);

  std::string path_;
  std::string shownName_;
  std::unique_ptr<OIIO::ImageInput> input_;
  // The pixels of a PNG the tool decodes itself; null for other files.
  std::unique_ptr<png::PngRowDecoder> pngRows_;
  ChannelRoles roles_;
  AlphaConvention convention_ = AlphaConvention::kStraight;
};

}  // namespace facetta::imageio
